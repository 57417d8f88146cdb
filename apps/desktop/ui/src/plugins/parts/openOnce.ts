// Opens a page in the browser from a plugin page. The browser takes a moment to come up, so
// a second press of the same link while it opens (or right after) would open a second
// tab: it is ignored.
import { invoke } from "../../ipc/invoke";
import { toastFailure } from "../../ui/toast";

export const OPEN_HOLD_MS = 1500;

const held = new Map<string, { running: boolean; until: number }>();

// `key` names the page; `open` asks the program to open it.
export function openOnceWith(key: string, open: () => Promise<unknown>, failure = "Не получилось"): void {
  const now = Date.now();
  const hold = held.get(key);
  if (hold && (hold.running || now < hold.until)) return;
  const entry = { running: true, until: 0 };
  held.set(key, entry);
  open().then(
    () => {
      entry.running = false;
      entry.until = Date.now() + OPEN_HOLD_MS;
    },
    (e) => {
      held.delete(key);
      toastFailure(failure, e);
    },
  );
}

// A marketplace page.
export const openOnce = (path: string, failure?: string) => openOnceWith(`zuvelo:${path}`, () => invoke("open_zuvelo", { path }), failure);

export const openOrder = (orderId: string | number) => openOnce(`orders/${orderId}/`);

// Tests start from a clean slate.
export function forgetOpens(): void {
  held.clear();
}
