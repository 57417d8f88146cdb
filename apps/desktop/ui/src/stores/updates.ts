// Updates of the program: the check at start, the status, the download progress.
import { invoke, listen, normalizeError } from "../ipc/invoke";
import { createStore, refCounted } from "../lib/store";
import type { AvailableUpdate, UpdateProgress, UpdateStatus } from "../lib/types";

export type Boot = "checking" | "updating" | "ready";

export interface UpdatesState {
  boot: Boot;
  target: AvailableUpdate | null;
  status: UpdateStatus | null;
  progress: UpdateProgress | null;
  error: string | null;
  installing: boolean;
  // Versions the user put off until the next start.
  later: string[];
}

const initial: UpdatesState = {
  boot: "checking",
  target: null,
  status: null,
  progress: null,
  error: null,
  installing: false,
  later: [],
};

export const updatesStore = createStore<UpdatesState>({ ...initial });

export const STARTUP_WAIT_MS = 6000;

const watch = refCounted(() => {
  invoke("updates_status")
    .then((status) => updatesStore.set({ status }))
    .catch(() => undefined);
  const offStatus = listen<UpdateStatus>("update-status", (status) => {
    if (status && typeof status === "object") updatesStore.set({ status });
  });
  const offProgress = listen<UpdateProgress>("update-progress", (progress) => {
    if (progress && typeof progress === "object") updatesStore.set({ progress });
  });
  return () => {
    offStatus();
    offProgress();
  };
});

let started = false;
let releaseStartupWatch: (() => void) | null = null;

// Runs once per window: asks whether an update waits, for at most six seconds; a failure or
// the time-out count as none. A found update is installed at once.
async function startup(): Promise<void> {
  if (started) return;
  started = true;
  releaseStartupWatch = watch();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), STARTUP_WAIT_MS);
  });
  const found = await Promise.race([invoke("updates_startup").catch(() => null), timeout]);
  clearTimeout(timer);
  if (updatesStore.get().boot !== "checking") return;
  if (found && typeof found === "object" && typeof found.version === "string") {
    updatesStore.set({ boot: "updating", target: found });
    install().catch(() => undefined);
  } else {
    updatesStore.set({ boot: "ready" });
  }
}

// Starting without the update: the gate opens and nothing is retried.
function skip(): void {
  updatesStore.set({ boot: "ready", target: null });
}

async function check(): Promise<UpdateStatus> {
  const status = await invoke("updates_check");
  updatesStore.set({ status });
  return status;
}

async function install(): Promise<void> {
  // One installation at a time, whichever screen asked.
  if (updatesStore.get().installing) return;
  updatesStore.set({ installing: true, error: null, progress: null });
  try {
    await invoke("updates_install");
  } catch (reason) {
    updatesStore.set({ error: normalizeError(reason).message || "Обновление не установилось" });
    throw reason;
  } finally {
    updatesStore.set({ installing: false });
  }
}

function putOff(version: string): void {
  const later = updatesStore.get().later;
  if (!later.includes(version)) updatesStore.set({ later: [...later, version] });
}

export const updates = { startup, skip, watch, check, install, putOff };

export function resetUpdatesStore(): void {
  started = false;
  releaseStartupWatch?.();
  releaseStartupWatch = null;
  updatesStore.replace({ ...initial });
}
