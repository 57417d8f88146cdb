// Which screen the main window shows before (and instead of) the main layout.
import type { SessionState } from "../stores/session";
import type { Boot } from "../stores/updates";
import type { ProxyView } from "../lib/types";

export type GateScreen = "checking-updates" | "updating" | "checking-session" | "accounts" | "proxy" | "offline" | "sign-in" | "banned" | "app";

export interface GateInput {
  boot: Boot;
  proxy: ProxyView | null;
  // The user chose "Другой аккаунт" on the account choice.
  wantsNewAccount: boolean;
  session: SessionState;
}

export function decideGate({ boot, proxy, wantsNewAccount, session }: GateInput): GateScreen {
  if (boot === "checking") return "checking-updates";
  if (boot === "updating") return "updating";
  if (!proxy) return "checking-session";
  if (proxy.required) {
    const accounts = proxy.accounts ?? [];
    if (accounts.length > 0 && !proxy.signedIn && proxy.owner == null && !wantsNewAccount) {
      return "accounts";
    }
    return "proxy";
  }
  switch (session.status) {
    case "restoring":
      return "checking-session";
    case "offline":
      return "offline";
    case "signed-out":
      return "sign-in";
    case "banned":
      return "banned";
    case "signed-in":
      return "app";
  }
}

// The session is restored only once the proxy question is settled.
export function shouldRestore(input: GateInput): boolean {
  return input.boot === "ready" && input.proxy !== null && !input.proxy.required && input.session.status === "restoring";
}
