// The checker store, shared by the checker page and the dock badge: the server's checker
// status and the finds not seen yet.
import { invoke, listen } from "../ipc/invoke";
import { createStore, refCounted } from "../lib/store";
import { onAccountReset } from "../stores/session";
import { toastFailure } from "../ui/toast";
import type { CheckerFind, CheckerStatus } from "./types";

export const STATUS_GAP_MS = 150;

export interface CheckerState {
  status: CheckerStatus | null;
  unseen: number;
  // The find whose purchase runs now.
  buying: number | null;
}

const counts = (find: { state?: unknown }) => find.state === "found" || find.state === "bought";

// Any answer becomes a status with lists and maps where the page reads them.
export function readStatus(value: unknown): CheckerStatus {
  const raw = (value && typeof value === "object" ? value : {}) as Partial<CheckerStatus>;
  const finds = Array.isArray(raw.finds) ? raw.finds.filter((f) => f && typeof f === "object" && f.id !== undefined) : [];
  const rules = raw.rules && typeof raw.rules === "object" && !Array.isArray(raw.rules) ? raw.rules : {};
  return { ...raw, finds, rules };
}

// Finds of `next` absent from `known` that count for the badge.
export function newFinds(known: Set<string> | null, next: CheckerFind[]): string[] {
  if (!known) return [];
  return next.filter((f) => counts(f) && !known.has(String(f.id))).map((f) => String(f.id));
}

export function createChecker() {
  const store = createStore<CheckerState>({ status: null, unseen: 0, buying: null });
  // Ids of the previous status; null until the first status sets the baseline.
  let known: Set<string> | null = null;
  // Ids already counted, so a find told by event and then listed is counted once.
  let counted = new Set<string>();
  let generation = 0;
  let asked = 0;
  let applied = 0;

  const raise = (ids: string[]) => {
    const fresh = ids.filter((id) => !counted.has(id));
    if (!fresh.length) return;
    for (const id of fresh) counted.add(id);
    store.set((s) => ({ unseen: s.unseen + fresh.length }));
  };

  // Only an answer newer than the one shown is taken.
  const apply = (value: unknown, seq: number, gen: number) => {
    if (gen !== generation || seq < applied) return;
    applied = seq;
    const status = readStatus(value);
    raise(newFinds(known, status.finds));
    known = new Set(status.finds.map((f) => String(f.id)));
    store.set({ status });
  };

  async function refresh(): Promise<void> {
    const seq = ++asked;
    const gen = generation;
    try {
      apply(await invoke("checker_status"), seq, gen);
    } catch {
      // The page keeps the last status; the next signal asks again.
    }
  }

  // At most one refresh per gap; a signal inside the gap is answered when it ends, so the
  // last signal of a burst is always followed by a refresh.
  let gapTimer: ReturnType<typeof setTimeout> | null = null;
  let pending = false;
  const signal = () => {
    if (gapTimer) {
      pending = true;
      return;
    }
    void refresh();
    gapTimer = setTimeout(function closeGap() {
      gapTimer = null;
      if (pending) {
        pending = false;
        signal();
      }
    }, STATUS_GAP_MS);
  };

  const watch = refCounted(() => {
    void refresh();
    const offs = [
      listen("checker-status", signal),
      listen<{ id: string | number; state: string }>("checker-find", (find) => {
        if (!find || find.id === undefined || !counts(find)) return;
        raise([String(find.id)]);
      }),
    ];
    return () => {
      offs.forEach((off) => off());
      if (gapTimer) clearTimeout(gapTimer);
      gapTimer = null;
      pending = false;
    };
  });

  async function buy(findId: number): Promise<boolean> {
    if (store.get().buying !== null) return false;
    store.set({ buying: findId });
    const seq = ++asked;
    const gen = generation;
    try {
      apply(await invoke("checker_buy", { findId }), seq, gen);
      return true;
    } catch (reason) {
      toastFailure("Не удалось купить", reason);
      void refresh();
      return false;
    } finally {
      if (gen === generation) store.set({ buying: null });
    }
  }

  let clearing = false;
  async function clear(): Promise<boolean> {
    if (clearing) return false;
    clearing = true;
    const seq = ++asked;
    const gen = generation;
    try {
      apply(await invoke("checker_clear"), seq, gen);
      store.set({ unseen: 0 });
      return true;
    } catch (reason) {
      toastFailure("Не удалось очистить", reason);
      return false;
    } finally {
      clearing = false;
    }
  }

  function seen(): void {
    store.set({ unseen: 0 });
  }

  function reset(): void {
    generation++;
    known = null;
    counted = new Set();
    store.replace({ status: null, unseen: 0, buying: null });
  }

  return { store, refresh, watch, buy, clear, seen, reset };
}

export const checker = createChecker();
onAccountReset(() => checker.reset());
