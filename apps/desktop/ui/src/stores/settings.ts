// The settings store: the whole settings tree, changed optimistically and saved in order.
import { invoke, listen, normalizeError } from "../ipc/invoke";
import { createStore } from "../lib/store";
import type { Settings } from "../lib/types";
import { toast } from "../ui/toast";

export const settingsStore = createStore<{ settings: Settings | null; loading: boolean }>({
  settings: null,
  loading: false,
});

let confirmed: Settings | null = null;
let queue: Promise<unknown> = Promise.resolve();
let latest = 0;
let running = 0;
// Changes of the saves not answered yet, oldest first, and the pushes seen so far.
let pending: Array<{ seq: number; change: Change }> = [];
let pushes = 0;
// Fresh reads after a conflict: a save queued before one goes on the fresh tree.
let reloads = 0;

type Change = (draft: Settings) => Settings | void;

// The confirmed settings with the unanswered changes on top: what the page shows.
function withPending(base: Settings): Settings {
  return pending.reduce<Settings>((tree, { change }) => {
    const draft = copy(tree);
    return (change(draft) ?? draft) as Settings;
  }, base);
}

function applied(base: Settings, change: Change): Settings {
  const draft = copy(base);
  return (change(draft) ?? draft) as Settings;
}

function copy<T>(value: T): T {
  return typeof structuredClone === "function" ? structuredClone(value) : (JSON.parse(JSON.stringify(value)) as T);
}

async function load(): Promise<void> {
  settingsStore.set({ loading: true });
  try {
    const settings = await invoke("settings_get");
    confirmed = settings;
    if (running === 0) settingsStore.set({ settings });
  } catch (reason) {
    toast.error("Не удалось загрузить настройки", normalizeError(reason).message || undefined);
  } finally {
    settingsStore.set({ loading: false });
  }
}

// Applies the change to a copy, shows it at once and queues the save; saves run one after
// another. Reports whether this save was stored.
function save(change: Change): Promise<boolean> {
  const base = settingsStore.get().settings;
  if (!base) return Promise.resolve(false);
  const next = applied(base, change);
  settingsStore.set({ settings: next });
  const seq = ++latest;
  running += 1;
  pending.push({ seq, change });
  const reloadsBefore = reloads;
  const result = queue.then(async () => {
    // A push that lands while this save runs is newer than the copy it sends, and may be
    // newer than its answer too: pushes come in the order the program stored them.
    const pushesBefore = pushes;
    let sent = reloads !== reloadsBefore && confirmed ? applied(confirmed, change) : next;
    let ok = false;
    try {
      let answer: Settings;
      try {
        answer = await invoke("settings_save", { settings: sent });
      } catch (reason) {
        if (normalizeError(reason).kind !== "conflict") throw reason;
        // A command changed the settings after this copy was read (a lot deleted, the
        // currency switched): the change is made once more on a fresh read.
        const fresh = await invoke("settings_get");
        reloads += 1;
        confirmed = fresh;
        sent = applied(fresh, change);
        answer = await invoke("settings_save", { settings: sent });
      }
      if (pushes === pushesBefore) confirmed = answer;
      ok = true;
    } catch (reason) {
      toast.error("Настройка не сохранена", normalizeError(reason).message || undefined);
    } finally {
      running -= 1;
      pending = pending.filter((entry) => entry.seq !== seq);
      if (confirmed) settingsStore.set({ settings: withPending(confirmed) });
    }
    return ok;
  });
  queue = result;
  return result;
}

// A value pushed by the program becomes the confirmed one and is shown at once, with the
// changes of this window's unanswered saves kept on top of it.
function adopt(settings: Settings): void {
  confirmed = settings;
  pushes += 1;
  settingsStore.set({ settings: withPending(settings) });
}

export const settings = { load, save, adopt };

export function followSettingsEvents(): () => void {
  return listen<Settings>("settings-updated", (value) => {
    if (value && typeof value === "object") adopt(value);
  });
}

export function withdrawFeePercent(value: Settings | null): number {
  const fee = value?.withdraw?.feePercent;
  return typeof fee === "number" && Number.isFinite(fee) ? fee : 3;
}

export function resetSettingsStore(): void {
  confirmed = null;
  queue = Promise.resolve();
  latest = 0;
  running = 0;
  pending = [];
  pushes = 0;
  reloads = 0;
  settingsStore.replace({ settings: null, loading: false });
}
