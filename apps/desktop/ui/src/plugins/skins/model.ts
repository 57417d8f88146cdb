// The skins market's answers as the page reads them: a search's results, one item's quote,
// and an inventory's valuation. Every field is optional; what the server leaves out is
// shown as missing.
import { plural } from "../../home/rules";

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

export const SKINS_CURRENCY = "USD";

export interface SearchResult {
  name: string;
  price: number | null;
  offers: number | null;
}

export interface SearchAnswer {
  exact: boolean;
  results: SearchResult[];
}

// {items|groups: [name | {name, price, offers}], exact?}; without "exact" the results are
// exact when one of them holds every word of the query.
export function searchAnswer(answer: unknown, query: string): SearchAnswer {
  const a = rec(answer);
  const list = Array.isArray(answer) ? answer : Array.isArray(a.items) ? a.items : Array.isArray(a.groups) ? a.groups : [];
  const results = list
    .map((x): SearchResult | null => {
      if (typeof x === "string") return x.trim() ? { name: x.trim(), price: null, offers: null } : null;
      const r = rec(x);
      const name = str(r.name);
      return name ? { name, price: num(r.price ?? r.min ?? r.lowest), offers: num(r.offers ?? r.count) } : null;
    })
    .filter((x): x is SearchResult => x !== null);
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const exact = typeof a.exact === "boolean" ? a.exact : results.some((r) => words.every((w) => r.name.toLowerCase().includes(w)));
  return { exact, results };
}

export const offersWord = (n: number) => `${n} ${plural(n, "предложение", "предложения", "предложений")}`;

// "По 57 продажам за 30 дней": the count of sales and the period the average covers.
export function salesText(q: Pick<Quote, "sales" | "period">): string {
  const sales = q.sales === null ? "продажам" : `${q.sales} ${plural(q.sales, "продаже", "продажам", "продажам")}`;
  return `По ${sales}${q.period ? ` за ${q.period}` : ""}`;
}

export interface Quote {
  name: string;
  buyNow: number | null;
  offers: number | null;
  quickSale: number | null;
  orders: number | null;
  average: number | null;
  sales: number | null;
  period: string;
  median: number | null;
  lastSale: number | null;
  spread: number | null;
  listings: { price: number; count: number }[];
}

export function quoteOf(answer: unknown, name: string): Quote {
  const a = rec(answer);
  const buy = rec(a.buyOrder);
  const avg = rec(a.average);
  const listings = (Array.isArray(a.listings) ? a.listings : Array.isArray(a.offersList) ? a.offersList : [])
    .map((x) => ({ price: num(rec(x).price), count: num(rec(x).count) }))
    .filter((x): x is { price: number; count: number } => x.price !== null && x.count !== null);
  const buyNow = num(a.buyNow ?? a.price);
  const quickSale = num(a.quickSale ?? buy.price);
  const average = num(typeof a.average === "number" ? a.average : avg.price);
  const spread = num(a.spread) ?? (buyNow !== null && quickSale !== null && buyNow > 0 ? ((buyNow - quickSale) / buyNow) * 100 : null);
  return {
    name: str(a.name) || name,
    buyNow,
    offers: num(a.offers),
    quickSale,
    orders: num(a.orders ?? buy.count),
    average,
    sales: num(a.sales ?? avg.sales),
    period: str(a.period ?? avg.period),
    median: num(a.median ?? avg.median),
    lastSale: num(typeof a.lastSale === "number" ? a.lastSale : rec(a.lastSale).price),
    spread,
    listings,
  };
}

export interface ValuedItem {
  name: string;
  title: string;
  count: number;
  price: number | null;
}

export interface Valuation {
  name: string;
  count: number;
  total: number | null;
  updatedAt: number | null;
  items: ValuedItem[];
  missing: ValuedItem[];
}

const valued = (v: unknown): ValuedItem[] =>
  (Array.isArray(v) ? v : []).map((x) => {
    const r = rec(x);
    return { name: str(r.name), title: str(r.title) || str(r.name), count: num(r.count) ?? 1, price: num(r.price) };
  });

// The `skins_inventory` answer; priced items dearest first.
export function valuationOf(answer: unknown): Valuation {
  const a = rec(answer);
  const items = valued(a.items).sort((x, y) => (y.price ?? 0) * y.count - (x.price ?? 0) * x.count);
  return { name: str(a.name), count: num(a.count) ?? 0, total: num(a.total), updatedAt: num(a.updatedAt), items, missing: valued(a.missing) };
}

// ---- server answers, as the readers above take them ----

export type SkinsSearchEntry = {
  name?: string;
  price?: number | null;
  min?: number | null;
  lowest?: number | null;
  offers?: number | null;
  count?: number | null;
};
type SkinsSearchList = (string | SkinsSearchEntry)[];
export type SkinsSearchAnswer = SkinsSearchList | { items?: SkinsSearchList; groups?: SkinsSearchList; exact?: boolean };

type PriceCount = { price?: number | null; count?: number | null };
export type SkinsQuoteAnswer = {
  name?: string;
  buyNow?: number | null;
  price?: number | null;
  offers?: number | null;
  quickSale?: number | null;
  buyOrder?: PriceCount | null;
  orders?: number | null;
  average?: number | { price?: number | null; sales?: number | null; period?: string | null; median?: number | null } | null;
  sales?: number | null;
  period?: string | null;
  median?: number | null;
  lastSale?: number | { price?: number | null } | null;
  spread?: number | null;
  listings?: PriceCount[];
  offersList?: PriceCount[];
};

// A priced group of the inventory; what the market's answer holds, with Steam's title,
// icon and tradable count beside it.
export type InventoryValueItem = {
  name?: string;
  title?: string;
  icon?: string;
  tradable?: number;
  count?: number;
  price?: number | null;
};

export type InventoryValueAnswer = {
  avatar: string;
  count: number;
  items: InventoryValueItem[];
  missing: InventoryValueItem[];
  name: string;
  steamId: string;
  total: number | null;
  unsellable: number;
  updatedAt: number | null;
};
