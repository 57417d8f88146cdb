// The team invitation dialog's flow: a code from a link, the clipboard or the field is
// previewed, then joined. Without a signed-in account the join follows the preview by
// itself; otherwise the user confirms.
import { invoke, normalizeError } from "../ipc/invoke";
import { createStore } from "../lib/store";
import type { Invite } from "../lib/types";
import { session, sessionStore } from "../stores/session";

export type InvitePhase = "closed" | "input" | "checking" | "preview" | "joining" | "failed";

export interface InviteState {
  phase: InvitePhase;
  code: string;
  preview: Invite | null;
  error: string | null;
}

const closed: InviteState = { phase: "closed", code: "", preview: null, error: null };

export const inviteStore = createStore<InviteState>({ ...closed });

// The program keeps no member name after joining; the invitation's preview had it, so the
// member view can greet by it. Keyed by the joined account.
const MEMBER_NAME_PREFIX = "zuvelo.member-name.";

function storage(): Storage | null {
  return typeof localStorage === "undefined" ? null : localStorage;
}

export function memberNameFor(accountId: number | undefined): string | null {
  if (accountId === undefined) return null;
  const name = storage()?.getItem(MEMBER_NAME_PREFIX + accountId);
  return name ? name : null;
}

let generation = 0;

// Opens the dialog with a code waiting from a link, if there is one.
async function takePending(): Promise<boolean> {
  let code: string | null;
  try {
    code = await invoke("invite_take");
  } catch {
    return false;
  }
  if (!code) return false;
  inviteStore.replace({ ...closed, phase: "input", code });
  await check(code);
  return true;
}

// Opened by hand: a code found on the clipboard goes into the field while it is empty.
async function openManual(): Promise<void> {
  const gen = ++generation;
  inviteStore.replace({ ...closed, phase: "input" });
  try {
    const found = await invoke("invite_from_clipboard");
    const now = inviteStore.get();
    if (gen === generation && found && now.phase === "input" && now.code === "") {
      inviteStore.set({ code: found });
    }
  } catch {
    // No clipboard, no offer.
  }
}

function setCode(code: string): void {
  // The user's own typing wins over a clipboard answer still on its way.
  generation++;
  inviteStore.set({ code, phase: "input", preview: null, error: null });
}

async function check(code = inviteStore.get().code): Promise<void> {
  const gen = ++generation;
  inviteStore.set({ code, phase: "checking", error: null, preview: null });
  try {
    const preview = await invoke("join_peek", { code });
    if (gen !== generation) return;
    inviteStore.set({ phase: "preview", preview });
    if (sessionStore.get().state.status !== "signed-in") await join();
  } catch (reason) {
    if (gen !== generation) return;
    inviteStore.set({ phase: "failed", error: normalizeError(reason).message });
  }
}

async function join(): Promise<boolean> {
  const gen = ++generation;
  const { code, preview } = inviteStore.get();
  inviteStore.set({ phase: "joining", error: null });
  try {
    const profile = await session.join(code);
    const name = preview?.name?.trim();
    if (name) storage()?.setItem(MEMBER_NAME_PREFIX + profile.id, name);
    if (gen === generation) inviteStore.replace({ ...closed });
    return true;
  } catch (reason) {
    if (gen === generation) inviteStore.set({ phase: "failed", error: normalizeError(reason).message });
    return false;
  }
}

function close(): void {
  generation++;
  inviteStore.replace({ ...closed });
}

export const invite = { takePending, openManual, setCode, check, join, close };
