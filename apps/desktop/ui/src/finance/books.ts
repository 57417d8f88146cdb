// The server's books of the automated deals, and the profit the page computes from them.
import { invoke } from "../ipc/invoke";
import { createStore } from "../lib/store";
import type { Books, Deal, Wallet } from "../lib/types";
import { onAccountReset } from "../stores/session";
import { cents } from "./rules";

export type { Books, Deal, Wallet } from "../lib/types";

export const CATEGORY_INFO: Record<string, { title: string; note: string }> = {
  telegram: { title: "Telegram: звёзды и Premium", note: "Оплата Fragment в TON, пересчёт по вашему курсу TON из настроек плагина" },
  gifts: { title: "Подарки и NFT", note: "Звёзды по вашей цене звезды, для NFT себестоимость и передача, факт списания не записывается" },
  rent: { title: "Аренда Steam", note: "Списания DORade по заказу, включая продления" },
  smm: { title: "Накрутка Twiboost", note: "Сумма заказов Twiboost по этой выдаче" },
  steam: { title: "Скины CS2 из Steam", note: "Закупка скинов плагином не записывается, поэтому эти продажи в прибыль не входят" },
  topup: { title: "Пополнение и карты", note: "Списание поставщика в долларах по курсу из настроек плагина" },
  ai: { title: "Нейросети и подписки", note: "Точное списание у поставщика в рублях" },
  unknown: { title: "Закупка неизвестна", note: "Ручные сделки и заказы до того, как плагин начал их записывать" },
};

export const COST_WORDS: Record<string, string> = { exact: "точная закупка", rate: "закупка по вашему курсу" };
export const DEAL_STATES: Record<string, string> = { done: "Выдан", deal: "В сделке", check: "Проверить", refund: "Возврат", wait: "ждём" };

export interface CategoryProfit {
  id: string;
  orders: number;
  saleCents: number;
  profitCents: number;
  costCents: number;
  deals: Deal[];
}
export interface Profit {
  orders: number;
  refunds: number;
  pendingCents: number;
  saleCents: number;
  costCents: number;
  profitCents: number;
  unknownCost: number;
  days: { day: string; profitCents: number }[];
  categories: CategoryProfit[];
}

const dayOf = (at: number) => {
  const d = new Date(at * 1000);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

// Profit of the deals in [from, to): refunds and tests are left out, a sale with an unknown
// cost is counted apart instead of as pure profit.
export function profitOf(books: Books, from: number | null, to: number | null = null): Profit {
  const out: Profit = { orders: 0, refunds: 0, pendingCents: 0, saleCents: 0, costCents: 0, profitCents: 0, unknownCost: 0, days: [], categories: [] };
  const days = new Map<string, number>();
  const categories = new Map<string, CategoryProfit>();
  for (const deal of books.deals) {
    if (deal.test || (from !== null && deal.at < from) || (to !== null && deal.at >= to)) continue;
    const id = deal.cost === null || deal.costKind === "unknown" ? "unknown" : CATEGORY_INFO[deal.plugin] ? deal.plugin : "unknown";
    let category = categories.get(id);
    if (!category) categories.set(id, (category = { id, orders: 0, saleCents: 0, profitCents: 0, costCents: 0, deals: [] }));
    category.deals.push(deal);
    if (deal.status === "refund") {
      out.refunds += 1;
      continue;
    }
    if (deal.status === "deal" || deal.status === "wait") {
      out.pendingCents += cents(deal.sale);
      continue;
    }
    out.orders += 1;
    category.orders += 1;
    const sale = cents(deal.sale);
    category.saleCents += sale;
    if (id === "unknown" || deal.plugin === "steam") {
      out.unknownCost += 1;
      continue;
    }
    const cost = cents(deal.cost ?? 0);
    out.saleCents += sale;
    out.costCents += cost;
    category.costCents += cost;
    category.profitCents += sale - cost;
    days.set(dayOf(deal.at), (days.get(dayOf(deal.at)) ?? 0) + sale - cost);
  }
  out.profitCents = out.saleCents - out.costCents;
  out.days = [...days].sort(([a], [b]) => (a < b ? -1 : 1)).map(([day, profitCents]) => ({ day, profitCents }));
  out.categories = [...categories.values()].sort((a, b) => b.profitCents - a.profitCents);
  return out;
}

export const booksStore = createStore<{ books: Books | null; error: string | null; loading: boolean }>({ books: null, error: null, loading: false });
let asked = 0;

// Only the answer of the latest call is kept: a slow poll never overwrites a newer refresh.
export async function loadBooks(from: number | null, force = false): Promise<void> {
  const mine = ++asked;
  booksStore.set({ loading: true });
  try {
    const books = await invoke("books_view", { from, force });
    if (mine === asked) booksStore.set({ books: books ?? { deals: [], wallets: [], days: [] }, error: null, loading: false });
  } catch (reason) {
    if (mine === asked) booksStore.set({ error: (reason as { message?: string })?.message ?? String(reason), loading: false });
  }
}

onAccountReset(() => {
  asked++;
  booksStore.replace({ books: null, error: null, loading: false });
});

const walletsTotal = (wallets: Record<string, number> | Wallet[], keys: Set<string> | null): number =>
  (Array.isArray(wallets) ? wallets.map((w) => [w.key, w.rub] as const) : Object.entries(wallets)).reduce(
    (sum, [key, rub]) => (keys === null || keys.has(key) ? sum + cents(Number(rub) || 0) : sum),
    0,
  );

// How the business's wallets moved over the week: today's balances against the last daily
// record at least seven days old; null when the books hold no such day yet.
export function weekChange(books: Books, now: Date, keys: string[] | null = null): number | null {
  const only = keys ? new Set(keys) : null;
  const weekAgo = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 7);
  const limit = dayOf(Math.floor(weekAgo.getTime() / 1000));
  let base: Books["days"][number] | null = null;
  for (const day of books.days ?? []) if (day.day <= limit && (!base || day.day > base.day)) base = day;
  if (!base) return null;
  return walletsTotal(books.wallets, only) - walletsTotal(base.wallets, only);
}

// The business's wallets on the day of `at` (the last daily record up to it), in cents;
// null when the books hold no day that early.
export function walletsOn(books: Books, at: number, keys: string[] | null = null): number | null {
  const only = keys && keys.length ? new Set(keys) : null;
  const limit = dayOf(at);
  let base: Books["days"][number] | null = null;
  for (const day of books.days ?? []) if (day.day <= limit && (!base || day.day > base.day)) base = day;
  return base ? walletsTotal(base.wallets, only) : null;
}

// A category's lots by profit: the best earners and those losing money.
export function lotsByProfit(deals: Deal[], top = 3): { best: { title: string; profitCents: number }[]; worst: { title: string; profitCents: number }[] } {
  const byTitle = new Map<string, number>();
  for (const d of deals) {
    if (d.test || d.cost === null || d.status === "refund" || d.status === "deal" || d.status === "wait") continue;
    byTitle.set(d.title, (byTitle.get(d.title) ?? 0) + cents(d.sale) - cents(d.cost));
  }
  const all = [...byTitle].map(([title, profitCents]) => ({ title, profitCents }));
  return {
    best: all
      .filter((l) => l.profitCents > 0)
      .sort((a, b) => b.profitCents - a.profitCents)
      .slice(0, top),
    worst: all
      .filter((l) => l.profitCents < 0)
      .sort((a, b) => a.profitCents - b.profitCents)
      .slice(0, top),
  };
}
