// The dashboard: recent sales and reviews, the server's counters, and the orders the seller
// has not seen yet. Shared by the home page and the dock badge.
import { invoke, listen, normalizeError } from "../ipc/invoke";
import { formatMoney } from "../lib/format";
import { createStore, refCounted } from "../lib/store";
import { createPoller, documentVisibility, type Visibility } from "../lib/poller";
import { onAccountReset } from "../stores/session";
import { toast, toastFailure } from "../ui/toast";

export interface Sale {
  id: string;
  title?: string | null;
  buyer?: string | null;
  amount?: number | null;
  currency?: string | null;
  status: string;
  date?: number | null;
  dateText?: string | null;
}

export interface Review {
  orderId?: string | null;
  author?: string | null;
  stars?: number | null;
  text?: string | null;
  reply?: string | null;
  date?: number | null;
  dateText?: string | null;
}

export interface Dashboard {
  sales: Sale[];
  reviews: { rating?: { stars?: number | null; count?: number | null } | null; reviews?: Review[] } | null;
  reviewsError?: string | null;
  fetchedAt?: number | null;
}

// `dashboard_load`'s answer as the program writes it; the page reads it as a Dashboard.
export interface SaleRow {
  id: string;
  date?: number | null;
  dateText: string;
  title: string;
  category: string;
  amount: number;
  currency: string;
  buyer: string;
  buyerId?: number | null;
  buyerOnline: boolean;
  status: string;
}
export interface ReviewRow {
  orderId?: string | null;
  stars?: number | null;
  author?: string | null;
  authorId?: number | null;
  date?: number | null;
  dateText: string;
  text: string;
  detail: string;
  reply?: string | null;
}
export interface DashboardAnswer {
  sales: SaleRow[];
  reviews: {
    rating?: { stars?: number | null; count: number; shares: number[] } | null;
    reviews: ReviewRow[];
    next?: string | null;
  } | null;
  reviewsError?: string | null;
  fetchedAt: number;
}

export interface Counters {
  sales: number | null;
  unread: number | null;
}

export interface DashboardState {
  data: Dashboard | null;
  loading: boolean;
  error: string | null;
  unseen: string[];
  counters: Counters | null;
}

interface NewOrder {
  id: string | number;
  title: string;
  amount: string | number;
  currency: string;
}

export const RELOAD_MS = 180_000;

const EMPTY: DashboardState = { data: null, loading: false, error: null, unseen: [], counters: null };

export function createDashboard(visibility: Visibility = documentVisibility) {
  const store = createStore<DashboardState>({ ...EMPTY });
  // Bumped by reset: an answer for the previous account is dropped.
  let generation = 0;
  let running: Promise<void> | null = null;
  let runningGen = -1;
  // One further load asked for while one runs; true when any of those asked to refresh.
  let queued: boolean | null = null;
  // Sale ids of the previous answer; null until the first answer sets the baseline.
  let known: Set<string> | null = null;

  const addUnseen = (ids: string[]) => {
    if (!ids.length) return;
    store.set((s) => ({ unseen: [...new Set([...s.unseen, ...ids])] }));
  };

  const once = async (refresh: boolean, gen: number) => {
    store.set({ loading: true });
    try {
      const answer: Dashboard | null = await invoke("dashboard_load", { refresh });
      if (gen !== generation) return;
      const data: Dashboard = { ...answer, sales: Array.isArray(answer?.sales) ? answer!.sales : [], reviews: answer?.reviews ?? null };
      const ids = data.sales.map((s) => String(s.id));
      if (known) addUnseen(ids.filter((id) => !known!.has(id)));
      known = new Set(ids);
      store.set({ data, error: null });
    } catch (reason) {
      if (gen === generation) store.set({ error: normalizeError(reason).message || "Заказы и отзывы не загрузились" });
    } finally {
      if (gen === generation) store.set({ loading: false });
    }
  };

  function load(refresh = false): Promise<void> {
    // A load still running for the previous account does not hold up the new one.
    if (running && runningGen === generation) {
      queued = queued === true || refresh;
      return running;
    }
    const gen = generation;
    runningGen = gen;
    const run = (async () => {
      let next: boolean | null = refresh;
      while (next !== null && gen === generation) {
        queued = null;
        await once(next, gen);
        next = gen === generation ? queued : null;
      }
    })();
    running = run;
    const done = () => {
      if (running === run) running = null;
    };
    run.then(done, done);
    return run;
  }

  const poller = createPoller(() => load(false), visibility);

  const watch = refCounted(() => {
    const offs = [
      listen("orders-updated", () => void load(false)),
      listen<Counters>("counters-updated", (c) => {
        if (c && typeof c === "object") store.set({ counters: { sales: c.sales ?? null, unread: c.unread ?? null } });
      }),
      listen<NewOrder[]>("orders-new", (orders) => {
        if (!Array.isArray(orders)) return;
        addUnseen(orders.map((o) => String(o.id)));
        for (const o of orders.slice(0, 3)) {
          toast.info("Новый заказ", `#${o.id} · ${o.title} · ${formatMoney(Number(o.amount), o.currency)}`, {
            duration: 10000,
            action: {
              label: "Открыть",
              run: () => void invoke("open_zuvelo", { path: `orders/${o.id}/` }).catch((e) => toastFailure("Не получилось", e)),
            },
          });
        }
        void load(false);
      }),
      // The first subscriber loads at once, then every 180 s while the window is visible.
      poller.subscribe(RELOAD_MS),
    ];
    return () => offs.forEach((off) => off());
  });

  const markSeen = () => store.set({ unseen: [] });

  const reset = () => {
    generation += 1;
    queued = null;
    known = null;
    store.replace({ ...EMPTY });
  };

  return { store, load, watch, markSeen, reset };
}

export const dashboard = createDashboard();
export const dashboardStore = dashboard.store;

onAccountReset(dashboard.reset);
