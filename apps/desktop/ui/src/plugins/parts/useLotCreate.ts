// The lot wizard's run: missing English descriptions translated, own lots updated through
// their form, the rest created per section with the marketplace's waits, and every
// numbered lot bound to the plugin at once.
import { useEffect, useState } from "react";
import { invoke, listen, normalizeError } from "../../ipc/invoke";
import { toast } from "../../ui/toast";
import { useBusy } from "../../ui/useBusy";
import { savePluginSection } from "./Sections";
import { updateOwnLot } from "./updateLot";
import { creationPlan, newLotValues, updatedPairs, type WizardPricing, type WizardRow } from "./wizard";
import type { WizardSetup } from "./wizardSetup";

export interface Outcome {
  key: number;
  title: string;
  ok: boolean;
  offerId: number | null;
  message: string | null;
}

export interface CreateInput {
  setup: WizardSetup;
  chosen: WizardRow[];
  nodes: Record<string, number | null>;
  pricing: WizardPricing | undefined;
  active: boolean;
  // A check failed or is still running: nothing is made.
  blocked: boolean;
}

export function useLotCreate({ setup, chosen, nodes, pricing, active, blocked }: CreateInput) {
  const [running, setRunning] = useState(false);
  const [done, setDone] = useState(0);
  const [wait, setWait] = useState<{ seconds: number; at: number } | null>(null);
  const [now, setNow] = useState(Date.now());
  const [results, setResults] = useState<Outcome[] | null>(null);
  // The marketplace asked to wait for longer than the creation waits: some lots were left.
  const [stopped, setStopped] = useState(false);
  const [translating, setTranslating] = useState<string | null>(null);

  useEffect(() => {
    if (!wait) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [wait]);

  const createNow = async () => {
    if (running || blocked) return;
    setRunning(true);
    setDone(0);
    const out: Outcome[] = [];
    const offs = [
      listen<Outcome>("lots-create-item", (row) => {
        if (row && typeof row === "object") setDone((n) => n + 1);
      }),
      listen<number>("lots-wait", (seconds) => setWait({ seconds: Number(seconds) || 0, at: Date.now() })),
    ];
    try {
      // Missing English descriptions are translated first.
      const ready = await Promise.all(
        chosen.map(async (r) => {
          if (r.descriptionEn.trim() || !r.description.trim()) return r;
          setTranslating(r.item.name);
          try {
            return { ...r, descriptionEn: await invoke("translate_text", { text: r.description }) };
          } catch {
            return r;
          }
        }),
      );
      setTranslating(null);
      const plan = creationPlan(ready, nodes);
      for (const row of plan.update) {
        const saved = await updateOwnLot(row.existing!, (form) => updatedPairs(form, row, pricing));
        out.push({ key: row.key, title: row.title, ok: saved.ok, offerId: row.existing!.offerId, message: saved.message });
        setDone((n) => n + 1);
      }
      for (const batch of plan.create) {
        try {
          const answer = await invoke("lots_create", {
            request: { nodeId: batch.nodeId, lots: batch.rows.map((r) => ({ key: r.key, title: r.title, values: newLotValues(r, pricing, active) })) },
          });
          const list = answer.results;
          if (answer.stopped) setStopped(true);
          for (const r of batch.rows) {
            const got = list.find((x) => x.key === r.key);
            out.push({ key: r.key, title: r.title, ok: got?.ok === true, offerId: got?.offerId ?? null, message: got?.message ?? (got ? null : "Не создан") });
          }
        } catch (e) {
          const message = normalizeError(e).message;
          for (const r of batch.rows) out.push({ key: r.key, title: r.title, ok: false, offerId: null, message });
        }
      }
      // Lots with a number are bound at once.
      const byKey = new Map(ready.map((r) => [r.key, r]));
      const bindable = out.filter((o) => o.ok && o.offerId);
      if (bindable.length) {
        await savePluginSection(setup.id, (section) => {
          const keep = (Array.isArray(section.lots) ? section.lots : []).filter((l: { lotId?: unknown }) => !bindable.some((b) => b.offerId === l?.lotId));
          return {
            lots: [...keep, ...bindable.map((b) => ({ lotId: b.offerId, title: b.title, ...setup.binding(byKey.get(b.key)!.item, byKey.get(b.key)) }))],
          };
        });
        // Own lots that were updated keep their own state; only new ones follow the switch.
        const created = bindable.some((b) => !plan.update.some((u) => u.key === b.key));
        toast.success(
          `Лотов готово и привязано: ${bindable.length}`,
          created && active ? "Они уже на Zuvelo" : created ? "Лоты созданы выключенными" : undefined,
        );
      }
      setResults(out);
    } finally {
      offs.forEach((off) => off());
      setWait(null);
      setTranslating(null);
      setRunning(false);
    }
  };

  const [, runCreate] = useBusy();

  const create = () => runCreate(() => createNow());

  return { create, running, done, wait, now, results, stopped, translating };
}
