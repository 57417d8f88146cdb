// The rental wizard's run: saves the choices into the creator record, updates the seller's
// own lots through their forms, creates the rest per section with the marketplace's waits,
// and binds each numbered lot to the rental at once.
import { useEffect, useState } from "react";
import { invoke, listen, normalizeError } from "../../ipc/invoke";
import { loadMyLots } from "../../settings/automation/parts";
import { toast } from "../../ui/toast";
import { useBusy } from "../../ui/useBusy";
import { savePluginSection } from "../parts/Sections";
import { updateOwnLot } from "../parts/updateLot";
import { type CreatorChoices, creatorWith, fillTemplate, rec, recs, tooLong, type WizardLot } from "./model";
import { type RentTexts, rentLotTexts, rentLotValues } from "./rentLotValues";

export interface Outcome {
  key: number;
  title: string;
  ok: boolean;
  offerId: number | null;
  searching?: boolean;
  message: string | null;
  field?: string | null;
  // An own lot updated through its form, and the section it is in.
  updated?: boolean;
  nodeId?: number;
}

export interface RunInput {
  lots: WizardLot[];
  // The seller's own lots that already sell a lot's game and term, by lot key.
  owns: ReadonlyMap<number, { id: number; nodeId: number }>;
  // The wizard's checks failed: nothing is made.
  blocked: boolean;
  // The run's choices, remembered in the creator record before anything is made.
  choices: () => CreatorChoices;
  descRu: string;
  descEn: string;
  active: boolean;
  nodeOf: (l: WizardLot) => number;
  fieldsOf: (nodeId: number) => Record<string, string>;
  rentOn: boolean;
}

export function useRentCreate({ lots, owns, blocked, choices, descRu, descEn, active, nodeOf, fieldsOf, rentOn }: RunInput) {
  const [missing, setMissing] = useState<string[]>([]);
  const [running, setRunning] = useState(false);
  const [stopped, setStopped] = useState(false);
  const [phase, setPhase] = useState<string | null>(null);
  const [results, setResults] = useState<Outcome[] | null>(null);
  const [wait, setWait] = useState<{ seconds: number; at: number } | null>(null);
  const [now, setNow] = useState(Date.now());

  useEffect(() => {
    if (!wait) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [wait]);

  // Each distinct Russian description once; one that does not translate leaves the form's own.
  const translateDescriptions = async (going: WizardLot[]): Promise<Map<string, string>> => {
    const out = new Map<string, string>();
    if (descEn.trim() || !descRu.trim()) return out;
    let failure: string | null = null;
    for (const l of going) {
      const ru = fillTemplate(descRu, l.game.name, l.hours);
      if (out.has(ru) || failure) continue;
      setPhase(`Переводим описание «${l.title}» на английский`);
      try {
        out.set(ru, await invoke("translate_text", { text: ru }));
      } catch (e) {
        failure = normalizeError(e).message;
      }
    }
    if (failure) toast.warning("Описание на английском не перевелось", failure);
    return out;
  };

  const createNow = async (only?: Outcome[]) => {
    if (running || blocked) return;
    setRunning(true);
    setStopped(false);
    setMissing([]);
    const going = lots.filter((l) => !tooLong(l) && (!only || only.some((o) => o.key === l.key)));
    // The choices are saved first; no lot is made unless that save went through.
    const saved = await savePluginSection("rent", (s) => ({ creator: creatorWith(rec(s.creator), choices()) }));
    if (!saved) {
      setRunning(false);
      return;
    }
    const done: Outcome[] = [...(results ?? []).filter((r) => r.ok && !(only ?? []).some((o) => o.key === r.key))];
    setResults(done.slice());
    const offs = [
      listen<Outcome>("lots-create-item", (row) => {
        if (row && typeof row === "object") setResults((r) => [...(r ?? []).filter((x) => x.key !== row.key), row]);
      }),
      listen<number>("lots-wait", (seconds) => setWait({ seconds: Number(seconds) || 0, at: Date.now() })),
    ];
    const texts: RentTexts = { descRu, descEn, translated: await translateDescriptions(going) };
    const byNode = new Map<number, WizardLot[]>();
    for (const l of going.filter((x) => !owns.has(x.key))) byNode.set(nodeOf(l), [...(byNode.get(nodeOf(l)) ?? []), l]);
    let sectionNo = 0;
    const missingNames = new Set<string>();
    try {
      // Own lots first, each through its own form with the wizard's texts and price.
      for (const l of going.filter((x) => owns.has(x.key))) {
        const lot = owns.get(l.key)!;
        const saved = await updateOwnLot({ offerId: lot.id, nodeId: lot.nodeId }, rentLotTexts(l, texts));
        done.push({ key: l.key, title: l.title, ok: saved.ok, offerId: lot.id, message: saved.message, updated: true, nodeId: lot.nodeId });
        setResults(done.slice());
      }
      for (const [nodeId, batch] of byNode) {
        sectionNo += 1;
        setPhase(`Загружаем параметры разделов: ${sectionNo - 1} из ${byNode.size}`);
        try {
          const answer = await invoke("lots_create", {
            request: { nodeId, lots: batch.map((l) => ({ key: l.key, title: l.title, values: rentLotValues(l, texts, fieldsOf(nodeId), active) })) },
          });
          const rows: Outcome[] = answer.results;
          for (const l of batch) {
            const got = rows.find((r) => r.key === l.key) ?? { key: l.key, title: l.title, ok: false, offerId: null, message: "Не создан" };
            if (!got.ok && got.field) missingNames.add(got.field);
            done.push({ ...got, title: l.title });
          }
        } catch (e) {
          if (normalizeError(e).kind === "cancelled") {
            setStopped(true);
            break;
          }
          for (const l of batch) done.push({ key: l.key, title: l.title, ok: false, offerId: null, message: normalizeError(e).message });
        }
      }
      // Each numbered lot is bound at once.
      const made = done.filter((o) => o.ok && o.offerId);
      const byKey = new Map(lots.map((l) => [l.key, l]));
      if (made.length)
        await savePluginSection("rent", (s) => ({
          lots: [
            ...recs(s.lots).filter((l) => !made.some((m) => m.offerId === l.lotId)),
            ...made.map((m) => {
              const l = byKey.get(m.key)!;
              return { lotId: m.offerId, nodeId: m.nodeId ?? nodeOf(l), title: l.title, productId: l.game.id, product: l.game.name, hours: l.hours };
            }),
          ],
        }));
      const created = done.filter((o) => o.ok && !o.updated).length;
      const updated = done.filter((o) => o.ok && o.updated).length;
      if (created) {
        const unbound = done.filter((o) => o.ok && !o.updated && !o.offerId).length;
        toast.success(
          `Создано лотов аренды: ${created}`,
          unbound ? `Привязано ${created - unbound}, ещё ${unbound} привяжите вручную` : "Все привязаны к аренде",
        );
        // A later run from this window finds the new lots by their bindings.
        void loadMyLots();
      }
      if (updated) toast.success(`Обновлено и привязано ваших лотов: ${updated}`);
      if (done.some((o) => !o.ok)) toast.warning("Часть лотов не создалась", "Их можно повторить");
      if ((created || updated) && !rentOn)
        toast.warning("Аренда выключена", "Лоты созданы, но заказы по ним сервер обрабатывать не будет, пока аренда выключена", {
          action: { label: "Включить аренду", run: () => void savePluginSection("rent", () => ({ enabled: true })) },
        });
      setMissing([...missingNames]);
      setResults(done);
    } finally {
      offs.forEach((off) => off());
      setPhase(null);
      setWait(null);
      setRunning(false);
    }
  };

  const [, runCreate] = useBusy();

  const create = (only?: Outcome[]) => runCreate(() => createNow(only));

  return { create, running, stopped, phase, results, setResults, missing, wait, now };
}
