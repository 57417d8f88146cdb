// One poller per refresh function: runs it at the smallest interval its subscribers ask for,
// never twice at once, not while the window is hidden, and at once when the window shows
// again or a subscriber asks for a shorter interval.
export const DEFAULT_POLL_MS = 5000;
export const PAGE_POLL_MS = 30000;

export interface Visibility {
  hidden(): boolean;
  onChange(listener: () => void): () => void;
}

export const documentVisibility: Visibility = {
  hidden: () => typeof document !== "undefined" && document.visibilityState === "hidden",
  onChange(listener) {
    if (typeof document === "undefined") return () => undefined;
    document.addEventListener("visibilitychange", listener);
    return () => document.removeEventListener("visibilitychange", listener);
  },
};

export interface Poller {
  subscribe(intervalMs?: number): () => void;
  readonly interval: number | null;
}

export function createPoller(run: () => Promise<unknown> | unknown, visibility: Visibility = documentVisibility): Poller {
  const intervals = new Map<number, number>();
  let nextKey = 1;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let current: number | null = null;
  let busy = false;
  let offVisibility: (() => void) | null = null;

  const smallest = () => (intervals.size ? Math.min(...intervals.values()) : null);

  const schedule = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (current === null) return;
    timer = setTimeout(tick, current);
  };

  const fire = async () => {
    if (busy || visibility.hidden()) return;
    busy = true;
    try {
      await run();
    } catch {
      // A failing run waits for the next one.
    } finally {
      busy = false;
    }
  };

  const tick = () => {
    void fire();
    schedule();
  };

  const onVisible = () => {
    if (!visibility.hidden() && current !== null) {
      void fire();
      schedule();
    }
  };

  return {
    get interval() {
      return current;
    },
    subscribe(intervalMs = DEFAULT_POLL_MS) {
      const key = nextKey++;
      const before = current;
      intervals.set(key, intervalMs);
      current = smallest();
      if (!offVisibility) offVisibility = visibility.onChange(onVisible);
      if (before === null || (current !== null && current < before)) {
        void fire();
        schedule();
      }
      return () => {
        if (!intervals.delete(key)) return;
        current = smallest();
        if (current === null) {
          if (timer) clearTimeout(timer);
          timer = null;
          offVisibility?.();
          offVisibility = null;
        } else {
          schedule();
        }
      };
    },
  };
}
