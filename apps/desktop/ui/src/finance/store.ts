// The money history of the signed-in account, shared by the finance and home pages.
import { errorMessage, invoke, listen } from "../ipc/invoke";
import { createStore } from "../lib/store";
import { onAccountReset, sessionStore } from "../stores/session";
import type { FinanceSnapshot } from "./rules";

export const FRESH_MS = 60_000;

export type FinanceStage = "transactions" | "orders" | "rate_limited";

export interface FinanceState {
  snapshot: FinanceSnapshot | null;
  loading: boolean;
  progress: number;
  stage: FinanceStage;
  error: string | null;
}

const initial = (): FinanceState => ({ snapshot: null, loading: false, progress: 0, stage: "transactions", error: null });

export const financeStore = createStore<FinanceState>(initial());

// undefined: nothing asked yet; null: all time.
let wanted: number | null | undefined;
let running = false;
let generation = 0;

export function covers(snapshot: FinanceSnapshot | null, since: number | null): boolean {
  if (!snapshot) return false;
  if (snapshot.coveredSince === null) return true;
  return since !== null && since >= snapshot.coveredSince;
}

function fresh(snapshot: FinanceSnapshot): boolean {
  return Date.now() - snapshot.fetchedAt * 1000 < FRESH_MS;
}

export async function ensure(since: number | null, force = false): Promise<void> {
  wanted = since;
  if (running) return;
  running = true;
  const gen = generation;
  try {
    let start = since;
    let forced = force;
    for (;;) {
      await loadOnce(gen, start, forced);
      if (gen !== generation) return;
      // A start asked for while this load ran is loaded now, unless already covered.
      if (wanted === undefined || wanted === start || covers(financeStore.get().snapshot, wanted)) return;
      start = wanted;
      forced = false;
    }
  } finally {
    if (gen === generation) running = false;
  }
}

async function loadOnce(gen: number, since: number | null, force: boolean): Promise<void> {
  if (!financeStore.get().snapshot) {
    try {
      const cached = await invoke("finance_cached");
      if (gen !== generation) return;
      if (cached && !financeStore.get().snapshot) financeStore.set({ snapshot: cached });
    } catch {
      // No cache: the load below fills the page.
    }
  }
  const shown = financeStore.get().snapshot;
  if (!force && shown && fresh(shown) && covers(shown, since)) return;
  financeStore.set({ loading: true, progress: 0, stage: "transactions", error: null });
  const offProgress = listen<{ loaded: number; stage: FinanceStage }>("finance-progress", (payload) => {
    if (gen === generation) financeStore.set({ progress: payload.loaded, stage: payload.stage });
  });
  const offPartial = listen<FinanceSnapshot>("finance-partial", (snapshot) => {
    if (gen === generation) financeStore.set({ snapshot });
  });
  try {
    const snapshot = await invoke("finance_load", { since });
    if (gen === generation) financeStore.set({ snapshot, loading: false });
  } catch (reason) {
    if (gen === generation) financeStore.set({ loading: false, error: errorMessage(reason) });
  } finally {
    offProgress();
    offPartial();
  }
}

export function resetFinance(): void {
  generation += 1;
  running = false;
  financeStore.replace(initial());
  const again = wanted;
  if (again !== undefined && sessionStore.get().state.status === "signed-in") void ensure(again);
  else wanted = undefined;
}

onAccountReset(resetFinance);
