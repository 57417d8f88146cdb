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

function copy<T>(value: T): T {
  return typeof structuredClone === "function"
    ? structuredClone(value)
    : (JSON.parse(JSON.stringify(value)) as T);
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
function save(change: (draft: Settings) => Settings | void): Promise<boolean> {
  const base = settingsStore.get().settings;
  if (!base) return Promise.resolve(false);
  const draft = copy(base);
  const next = (change(draft) ?? draft) as Settings;
  settingsStore.set({ settings: next });
  const seq = ++latest;
  running += 1;
  const result = queue.then(async () => {
    try {
      const answer = await invoke("settings_save", { settings: next });
      const stored = answer && typeof answer === "object" ? answer : next;
      confirmed = stored;
      if (seq === latest) settingsStore.set({ settings: stored });
      return true;
    } catch (reason) {
      if (seq === latest) settingsStore.set({ settings: confirmed });
      toast.error("Настройка не сохранена", normalizeError(reason).message || undefined);
      return false;
    } finally {
      running -= 1;
    }
  });
  queue = result;
  return result;
}

// A value pushed by the program becomes the confirmed one; it is shown only while no save
// of this window is in flight, so an optimistic change is not overwritten.
function adopt(settings: Settings): void {
  confirmed = settings;
  if (running === 0) settingsStore.set({ settings });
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
  settingsStore.replace({ settings: null, loading: false });
}
