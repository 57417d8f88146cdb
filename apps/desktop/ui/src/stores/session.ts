// The sign-in store: which account the window works for, and how it gets there.
import { BANNED_SIGNAL, SESSION_LOST_SIGNAL, invoke, normalizeError, onSignal } from "../ipc/invoke";
import type { AppError, Profile } from "../lib/types";
import { createStore } from "../lib/store";

export const SESSION_EXPIRED = "Сессия Zuvelo истекла, войдите заново";
export const BANNED_DEFAULT = "Zuvelo заблокировал аккаунт";

export type SessionState =
  | { status: "restoring" }
  | { status: "signed-in"; profile: Profile }
  | { status: "signed-out"; notice: string | null }
  | { status: "offline"; error: AppError }
  | { status: "banned"; message: string; profile: Profile | null; at: number };

export const sessionStore = createStore<{ state: SessionState }>({ state: { status: "restoring" } });

const get = () => sessionStore.get().state;
const put = (state: SessionState) => {
  const before = get();
  sessionStore.set({ state });
  if (before.status === "signed-in" && state.status !== "signed-in") runResetHooks();
};

// Stores holding one account's data register here; they are emptied whenever the window
// stops working for the signed-in account, so nothing of it is shown to another.
const resetHooks = new Set<() => void>();
export function onAccountReset(hook: () => void): () => void {
  resetHooks.add(hook);
  return () => resetHooks.delete(hook);
}
// Also run when the account's currency changes, so nothing is shown in the old one.
export function resetAccountData(): void {
  runResetHooks();
}

function runResetHooks() {
  for (const hook of [...resetHooks]) {
    try {
      hook();
    } catch {
      // A store that fails to reset must not stop the others.
    }
  }
}

export function currentProfile(): Profile | null {
  const state = get();
  if (state.status === "signed-in") return state.profile;
  if (state.status === "banned") return state.profile;
  return null;
}

function signedIn(profile: Profile): Profile {
  put({ status: "signed-in", profile });
  return profile;
}

async function restore(): Promise<void> {
  put({ status: "restoring" });
  try {
    const profile = await invoke("auth_restore");
    if (profile) signedIn(profile);
    else put({ status: "signed-out", notice: null });
  } catch (reason) {
    const error = normalizeError(reason);
    if (error.kind === "banned") {
      put({ status: "banned", message: error.message || BANNED_DEFAULT, profile: null, at: Date.now() });
    } else if (error.kind === "network") {
      put({ status: "offline", error });
    } else if (error.kind === "unauthorized") {
      put({ status: "signed-out", notice: SESSION_EXPIRED });
    } else {
      put({ status: "signed-out", notice: error.message || null });
    }
  }
}

async function loginWithKey(key: string): Promise<Profile> {
  return signedIn(await invoke("auth_login_with_key", { key: key.trim() }));
}

async function join(code: string): Promise<Profile> {
  return signedIn(await invoke("auth_join", { code }));
}

async function loginWithBrowser(): Promise<Profile> {
  return signedIn(await invoke("auth_login_with_browser"));
}

async function cancelBrowser(): Promise<void> {
  await invoke("auth_cancel_browser");
}

async function logout(): Promise<void> {
  await invoke("auth_logout");
  put({ status: "signed-out", notice: null });
}

let refreshing: Promise<void> | null = null;

function refresh(): Promise<void> {
  if (refreshing) return refreshing;
  const started = get();
  const startedId = started.status === "signed-in" ? started.profile.id : null;
  const run = (async () => {
    try {
      const profile = await invoke("auth_refresh");
      const now = get();
      // A sign-out or another account while the refresh ran makes its answer void.
      if (now.status === "signed-in" && now.profile.id === startedId && profile?.id === startedId) {
        put({ status: "signed-in", profile });
      }
    } catch (reason) {
      const error = normalizeError(reason);
      if (error.kind === "revoked") put({ status: "signed-out", notice: error.message || null });
      else if (error.kind === "banned") markBanned(error.message);
      else if (error.kind === "unauthorized") put({ status: "signed-out", notice: SESSION_EXPIRED });
      else throw error;
    }
  })();
  refreshing = run;
  const clear = () => {
    if (refreshing === run) refreshing = null;
  };
  run.then(clear, clear);
  return run;
}

function markBanned(message: string): void {
  const state = get();
  if (state.status === "banned") return;
  const text = message || BANNED_DEFAULT;
  put({ status: "banned", message: text, profile: currentProfile(), at: Date.now() });
  invoke("ban_report", { note: text }).catch(() => undefined);
}

// Answers whether the account is still banned.
async function recheckBan(): Promise<boolean> {
  const { banned } = await invoke("ban_recheck");
  if (banned) return true;
  const state = get();
  const kept = state.status === "banned" ? state.profile : null;
  if (kept) {
    signedIn(kept);
    refresh().catch(() => undefined);
  } else {
    await restore();
  }
  return false;
}

function setProfile(profile: Profile): void {
  if (get().status === "signed-in") put({ status: "signed-in", profile });
}

export const session = {
  restore,
  loginWithKey,
  join,
  loginWithBrowser,
  cancelBrowser,
  logout,
  refresh,
  markBanned,
  recheckBan,
  setProfile,
  isRefreshing: () => refreshing !== null,
};

// Follows the command module's window signals; returns the function that stops it.
export function followSessionSignals(): () => void {
  const offBanned = onSignal(BANNED_SIGNAL, (message) => markBanned(message || BANNED_DEFAULT));
  const offLost = onSignal(SESSION_LOST_SIGNAL, () => {
    if (get().status !== "signed-in" || refreshing) return;
    refresh().catch(() => undefined);
  });
  return () => {
    offBanned();
    offLost();
  };
}

// For tests: back to the state of a freshly loaded window.
export function resetSessionStore(): void {
  refreshing = null;
  sessionStore.replace({ state: { status: "restoring" } });
}
