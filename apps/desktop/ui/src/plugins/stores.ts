// The status stores of the plugins with a server side, their catalogue caches and the
// skins key. The plugins page polls the statuses while it is shown; other pages (the lots
// page's stock badges, the lot editor's panels) read the same stores instead of asking
// the program themselves.
import { useEffect } from "react";
import { invoke, normalizeError } from "../ipc/invoke";
import type { CommandName } from "../ipc/commands";
import { PAGE_POLL_MS, createPoller, type Poller } from "../lib/poller";
import { createStore, useStore, type Store } from "../lib/store";
import type { AppError } from "../lib/types";
import type { RentBalance } from "./rent/types";
import { onAccountReset } from "../stores/session";
import type { PluginId } from "./registry";
import type { SkinsKeyState } from "./status";

export interface StatusState {
  view: Record<string, unknown> | null;
  statusError: AppError | null;
  // Consecutive failed loads; kept only by the stores that count them.
  failures?: number;
}

export interface StatusStore {
  store: Store<StatusState>;
  refresh(): Promise<void>;
  apply(view: unknown): void;
  poller: Poller;
  reset(): void;
}

// One status command per store; a refresh asked for while one runs joins it, and an
// answer that arrives after a reset is dropped.
export function createStatusStore(
  command: CommandName,
  onView?: (view: Record<string, unknown>) => void,
  options: { countFailures?: boolean } = {},
): StatusStore {
  const empty = (): StatusState => (options.countFailures ? { view: null, statusError: null, failures: 0 } : { view: null, statusError: null });
  const store = createStore<StatusState>(empty());
  let running: Promise<void> | null = null;
  let generation = 0;
  const apply = (view: unknown) => {
    if (!view || typeof view !== "object") return;
    const rec = view as Record<string, unknown>;
    store.set(options.countFailures ? { view: rec, statusError: null, failures: 0 } : { view: rec, statusError: null });
    onView?.(rec);
  };
  const refresh = () => {
    if (running) return running;
    const gen = generation;
    running = (invoke as (name: CommandName) => Promise<unknown>)(command)
      .then((view) => {
        if (gen === generation) apply(view);
      })
      .catch((reason) => {
        // The last view stays; the error says why it is old.
        if (gen === generation)
          store.set(
            options.countFailures
              ? { statusError: normalizeError(reason), failures: (store.get().failures ?? 0) + 1 }
              : { statusError: normalizeError(reason) },
          );
      })
      .finally(() => {
        running = null;
      });
    return running;
  };
  return {
    store,
    refresh,
    apply,
    poller: createPoller(refresh),
    reset() {
      generation += 1;
      running = null;
      store.replace(empty());
    },
  };
}

export interface CacheState<T> {
  data: T | null;
  loadedAt: number | null;
  error: AppError | null;
  loading: boolean;
}

export interface Cache<T> {
  store: Store<CacheState<T>>;
  // The kept data while younger than the age, else a new load; `force` always loads.
  get(force?: boolean): Promise<T | null>;
  // Data that arrived another way (an answer that carries it), kept as a fresh load.
  put(data: T): void;
  reset(): void;
}

export function createCache<T>(load: (fresh: boolean) => Promise<T>, maxAgeMs: number, now: () => number = () => Date.now()): Cache<T> {
  const store = createStore<CacheState<T>>({ data: null, loadedAt: null, error: null, loading: false });
  let running: Promise<T | null> | null = null;
  let generation = 0;
  return {
    store,
    get(force = false) {
      const s = store.get();
      if (!force && s.data !== null && s.loadedAt !== null && now() - s.loadedAt < maxAgeMs) return Promise.resolve(s.data);
      if (running && !force) return running;
      const gen = ++generation;
      store.set({ loading: true });
      const run = load(force)
        .then((data) => {
          if (gen === generation) store.set({ data, loadedAt: now(), error: null, loading: false });
          return data;
        })
        .catch((reason) => {
          if (gen === generation) store.set({ error: normalizeError(reason), loading: false });
          return store.get().data;
        })
        .finally(() => {
          if (running === run) running = null;
        });
      running = run;
      return run;
    },
    put(data) {
      generation += 1;
      running = null;
      store.replace({ data, loadedAt: now(), error: null, loading: false });
    },
    reset() {
      generation += 1;
      running = null;
      store.replace({ data: null, loadedAt: null, error: null, loading: false });
    },
  };
}

const MINUTE = 60_000;

export const rentProducts = createCache(async () => {
  const list = await invoke("rent_products");
  return Array.isArray(list) ? list : [];
}, 5 * MINUTE);
// The rental supplier's balance, read again by "Обновить баланс".
export type { RentBalance } from "./rent/types";
export const rentBalance = createCache<RentBalance | null>(() => invoke("rent_balance"), 5 * MINUTE);
export const smmServices = createCache((fresh) => invoke("smm_services", { fresh }), 10 * MINUTE);
export const tradeInventory = createCache((fresh) => invoke("trade_inventory", { fresh }), MINUTE);

// A status that says the supplier is gone drops what was loaded through it.
export const statusStores = {
  telegram: createStatusStore("telegram_status"),
  rent: createStatusStore(
    "rent_status",
    (view) => {
      // A status without a key (null, or false from older servers) drops what it gave.
      if (!view.key) {
        rentProducts.reset();
        rentBalance.reset();
      }
    },
    { countFailures: true },
  ),
  vodozivu: createStatusStore("trade_status", (view) => {
    if (view.connected === false) tradeInventory.reset();
  }),
  smm: createStatusStore("smm_status", (view) => {
    if (view.connected === false) smmServices.reset();
  }),
  topup: createStatusStore("topup_status"),
  fox: createStatusStore("fox_status"),
} satisfies Partial<Record<PluginId, StatusStore>>;

export type StatusPlugin = keyof typeof statusStores;

export function statusStoreOf(id: PluginId): StatusStore | null {
  return (statusStores as Partial<Record<PluginId, StatusStore>>)[id] ?? null;
}

// The skins key: loaded once per visit of the plugins page.
export const skinsKeyStore = createStore<{ key: SkinsKeyState | null; error: AppError | null }>({ key: null, error: null });
let skinsGeneration = 0;
export async function loadSkinsKey(): Promise<void> {
  const gen = ++skinsGeneration;
  try {
    const key = await invoke("skins_key");
    if (gen === skinsGeneration) skinsKeyStore.set({ key: { key: key?.key === true, hint: key?.hint ?? null }, error: null });
  } catch (reason) {
    if (gen === skinsGeneration) skinsKeyStore.set({ error: normalizeError(reason) });
  }
}

// While the plugins page is shown: every status polled at the page interval, the key once.
export function watchPluginStatuses(): () => void {
  const releases = Object.values(statusStores).map((s) => s.poller.subscribe(PAGE_POLL_MS));
  void loadSkinsKey();
  return () => releases.forEach((release) => release());
}

// A page outside the plugins page that reads one status: loaded once when none is kept.
export function useStatusView(id: StatusPlugin, active = true): StatusState {
  const s = statusStores[id];
  const state = useStore(s.store, (x) => x);
  useEffect(() => {
    if (active && !s.store.get().view) void s.refresh();
  }, [active, s]);
  return state;
}

export function useCache<T>(cache: Cache<T>, active = true): CacheState<T> {
  const state = useStore(cache.store, (x) => x);
  useEffect(() => {
    if (active) void cache.get();
  }, [active, cache]);
  return state;
}

export function resetPluginStores(): void {
  for (const s of Object.values(statusStores)) s.reset();
  rentProducts.reset();
  rentBalance.reset();
  smmServices.reset();
  tradeInventory.reset();
  skinsGeneration += 1;
  skinsKeyStore.replace({ key: null, error: null });
}

onAccountReset(resetPluginStores);
