// The notice feed, newest first.
import { invoke, listen } from "../ipc/invoke";
import { createStore, refCounted } from "../lib/store";
import type { Notice } from "../lib/types";

export const NOTICE_LIMIT = 100;

export const noticesStore = createStore<{ items: Notice[] }>({ items: [] });

async function load(): Promise<void> {
  try {
    const items = await invoke("notices_list");
    noticesStore.set({ items: Array.isArray(items) ? items.slice(0, NOTICE_LIMIT) : [] });
  } catch {
    noticesStore.set({ items: [] });
  }
}

export function addNotice(items: Notice[], notice: Notice): Notice[] {
  return [notice, ...items.filter((n) => n.id !== notice.id)].slice(0, NOTICE_LIMIT);
}

const watch = refCounted(() =>
  listen<Notice>("notice-added", (notice) => {
    if (notice && typeof notice === "object") {
      noticesStore.set((s) => ({ items: addNotice(s.items, notice) }));
    }
  }),
);

// Only when something is unread: everything is marked read at once, then the program told.
function markRead(): void {
  const items = noticesStore.get().items;
  if (!items.some((n) => !n.read)) return;
  noticesStore.set({ items: items.map((n) => (n.read ? n : { ...n, read: true })) });
  invoke("notices_read").catch(() => undefined);
}

function clear(): void {
  noticesStore.set({ items: [] });
  invoke("notices_clear").catch(() => undefined);
}

export const notices = { load, watch, markRead, clear };

export function unreadCount(items: Notice[]): number {
  return items.reduce((n, item) => n + (item.read ? 0 : 1), 0);
}
