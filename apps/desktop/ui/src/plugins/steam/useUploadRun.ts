// Creating the planned lots: the program's answers per lot as they come, the waits the
// marketplace asks for, stopping and retrying the failed ones.
import { useEffect, useState } from "react";
import { invoke, listen } from "../../ipc/invoke";
import { waitLeft } from "../../lots/header";
import { lots as lotsStore } from "../../lots/store";
import type { EditorForm } from "../../lots/editor/model";
import { toast, toastFailure } from "../../ui/toast";
import { useBusy } from "../../ui/useBusy";
import type { SteamEntry, SteamSettings } from "./sections";
import { createLot, type CreateResult, type PlanAnswer } from "./upload";

export function useUploadRun({
  plan,
  entry,
  form,
  steam,
  sectionName,
  onStart,
  onDone,
}: {
  plan: PlanAnswer["plan"] | null;
  entry: SteamEntry | null;
  form: EditorForm | null;
  steam: SteamSettings;
  sectionName: string;
  onStart: () => void;
  onDone?: (nodeId: number) => void;
}) {
  const [results, setResults] = useState<Map<number, CreateResult>>(new Map());
  const [running, setRunning] = useState(false);
  const [stopped, setStopped] = useState(false);
  const [sent, setSent] = useState<number[]>([]);
  const [wait, setWait] = useState<{ seconds: number; at: number } | null>(null);
  const [now, setNow] = useState(Date.now());

  useEffect(() => {
    if (!running) return;
    const tick = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(tick);
  }, [running]);

  const runNow = async (only: number[] | null) => {
    if (!plan || !entry) return;
    const names = new Set((form?.controls ?? []).map((c) => c.name));
    const keys = only ?? plan.lots.map((_, i) => i);
    const lots = keys.map((i) => createLot(plan.lots[i]!, i, { ru: steam.paymentRu, en: steam.paymentEn }, names));
    onStart();
    setSent(keys);
    setResults((old) => {
      const next = new Map(old);
      for (const k of keys) next.delete(k);
      return next;
    });
    setStopped(false);
    setRunning(true);
    setNow(Date.now());
    // Listening before the call: the first results may come before a re-render.
    const offItem = listen<CreateResult>("accounts-item", (r) => setResults((old) => new Map(old).set(r.key, r)));
    const offWait = listen<number>("lots-wait", (seconds) => {
      setWait({ seconds: Number(seconds) || 0, at: Date.now() });
      setNow(Date.now());
    });
    try {
      const done = await invoke("accounts_create", {
        request: { nodeId: entry.nodeId, game: entry.game, section: entry.name, deactivateAfterSale: steam.deactivateAfterSale, lots },
      });
      const all = new Map(results);
      for (const r of done.results) all.set(r.key, r);
      setResults(all);
      setStopped(done.stopped);
      const ok = done.results.filter((r) => r.ok);
      const accounts = ok.reduce((n, r) => n + r.accounts, 0);
      if (ok.length) toast.success(`Выгружено аккаунтов: ${accounts}`, `${sectionName} · лотов ${ok.length}, все выключены`);
      if (ok.length < done.results.length) toast.warning("Часть лотов не создалась", "Их можно повторить");
      if (ok.length) {
        void lotsStore.refreshSection(entry.nodeId, { gameId: entry.gameId, game: entry.game, name: entry.name }).catch(() => undefined);
        onDone?.(entry.nodeId);
      }
    } catch (e) {
      toastFailure("Выгрузка прервалась", e);
      setStopped(true);
    } finally {
      offItem();
      offWait();
      setRunning(false);
      setWait(null);
    }
  };

  const [, runRun] = useBusy();
  const run = (only: number[] | null) => runRun(() => runNow(only));

  const failedCount = [...results.values()].filter((r) => !r.ok).length;
  const left = waitLeft(wait, now);
  const firstOffer = sent.map((k) => results.get(k)).find((r) => r?.ok && r.offerId)?.offerId ?? null;
  const retry = () => run(sent.filter((k) => results.get(k)?.ok === false));

  return { results, running, stopped, sent, run, retry, failedCount, left, firstOffer };
}

export type UploadRun = ReturnType<typeof useUploadRun>;
