import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, vi } from "vitest";
import { fakeBridge, type FakeBridge } from "../src/ipc/transport";
import { setTransport } from "../src/ipc/invoke";

export function installBridge(handlers: Record<string, (args: any) => unknown> = {}, label = "main"): FakeBridge {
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
  activePurchases: 0,
  unreadChats: 1,
});

// A fresh React root in the page for each test. Call it after the file's own hooks: after
// hooks run last-registered first, so the tree unmounts before the stores are reset.
export function domHost(): { readonly host: HTMLDivElement; readonly root: Root; remount(): void } {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  const dom = {
    // A fresh tree in the same place, as after a reload.
    remount() {
      act(() => dom.root.unmount());
      dom.root = createRoot(dom.host);
    },
  } as { host: HTMLDivElement; root: Root; remount(): void };
  beforeEach(() => {
    dom.host = document.createElement("div");
    document.body.appendChild(dom.host);
    dom.root = createRoot(dom.host);
  });
  afterEach(() => {
    act(() => dom.root.unmount());
    dom.host.remove();
    // Dialogs and toasts portal into the body.
    document.body.innerHTML = "";
    vi.useRealTimers();
  });
  return dom;
}
