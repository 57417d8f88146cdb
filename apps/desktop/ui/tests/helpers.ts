import { fakeBridge, type FakeBridge } from "../src/ipc/transport";
import { setTransport } from "../src/ipc/invoke";

export function useBridge(handlers: Record<string, (args: any) => unknown> = {}, label = "main"): FakeBridge {
  const bridge = fakeBridge(handlers, label);
  setTransport(bridge);
  return bridge;
}

export const reject = (kind: string, message: string) => () => {
  throw { kind, message };
};

// Lets queued promise callbacks run.
export async function flush(times = 10): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}

export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const profile = (id = 7, username = "seller") => ({
  id,
  username,
  avatarUrl: null,
  balance: "100 ₽",
  currency: "₽",
  activeSales: 2,
  unreadChats: 1,
});
