// The guided tour of the main window.
import { createStore } from "../lib/store";

export type TourMode = "welcome" | "replay";

export const tourStore = createStore<{ open: TourMode | null }>({ open: null });

export const tour = {
  begin: (mode: TourMode) => tourStore.set({ open: mode }),
  end: () => tourStore.set({ open: null }),
};

const SEEN_PREFIX = "tour-seen:";

// A storage that cannot be read counts as seen, so the tour never nags.
export function tourSeen(userId: number | string, storage: Storage | null = safeStorage()): boolean {
  try {
    if (!storage) return true;
    return storage.getItem(SEEN_PREFIX + userId) === "1";
  } catch {
    return true;
  }
}

export function markTourSeen(userId: number | string, storage: Storage | null = safeStorage()): void {
  try {
    storage?.setItem(SEEN_PREFIX + userId, "1");
  } catch {
    // Counted as seen anyway.
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}
