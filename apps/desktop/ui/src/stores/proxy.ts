// The proxy status of the account, as the program reports it.
import { invoke, listen } from "../ipc/invoke";
import { createStore, refCounted } from "../lib/store";
import type { ProxyView } from "../lib/types";

export const proxyStore = createStore<{ view: ProxyView | null; checking: boolean }>({
  view: null,
  checking: false,
});

async function load(): Promise<ProxyView | null> {
  const view = await invoke("egress_status");
  proxyStore.set({ view });
  return view;
}

const watch = refCounted(() =>
  listen<ProxyView>("egress-changed", (payload) => {
    if (!payload || typeof payload !== "object") return;
    const before = proxyStore.get().view;
    // The event carries no list of known accounts; keep the last one and ask for a fresh.
    if (payload.accounts === undefined) {
      proxyStore.set({ view: { ...payload, accounts: before?.accounts ?? [] } });
      load().catch(() => undefined);
    } else {
      proxyStore.set({ view: payload });
    }
  }),
);

async function save(proxy: string): Promise<void> {
  await invoke("egress_save", { proxy });
  await load().catch(() => undefined);
}

async function useAccount(id: number): Promise<void> {
  await invoke("egress_use_account", { id });
  await load().catch(() => undefined);
}

async function release(): Promise<void> {
  await invoke("egress_release");
  await load().catch(() => undefined);
}

async function forget(id: number): Promise<void> {
  await invoke("egress_forget", { id });
  await load().catch(() => undefined);
}

async function recheck(): Promise<ProxyView | null> {
  proxyStore.set({ checking: true });
  try {
    await invoke("egress_recheck");
    return await load();
  } finally {
    proxyStore.set({ checking: false });
  }
}

export const proxy = { load, watch, save, useAccount, release, forget, recheck };

// The proxy is broken when one is required but none is connected, or the connected one
// failed or was blocked. A team member works through the owner's proxy and never is.
export type ProxyProblem = "none" | "missing" | "failed" | "blocked";

export function proxyProblem(view: ProxyView | null): ProxyProblem {
  if (!view || view.member) return "none";
  if (view.required && view.mode !== "proxy") return "missing";
  if (view.state === "failed") return "failed";
  if (view.state === "blocked") return "blocked";
  return "none";
}

export function resetProxyStore(): void {
  proxyStore.replace({ view: null, checking: false });
}
