// Pure money rules of the finance page. Sums are kept in integer cents so totals of
// thousands of rows never drift.
import { currencySign, formatMoney } from "../lib/format";

export type TxStatus = "completed" | "waiting" | "cancelled";

export interface Transaction {
  id: number;
  timestamp: number; // unix seconds
  dateText: string;
  title: string;
  kind: string; // "order", "payment", "withdraw", others
  status: TxStatus | string;
  amount: number;
  currency: string;
  details?: string | null;
  method?: number | null;
}

export interface OrderInfo {
  status: string; // "unpaid", "paid", "closed", "refunded", "partially_refunded"
  amount?: number | null;
  role: string; // "seller", "buyer", "unknown"
}

export interface Money {
  amount: number;
  currency: string;
}

export interface FinanceSnapshot {
  transactions: Transaction[];
  orders: Record<string, OrderInfo>;
  balances: { accounts: Money[]; inDeals: Money | null };
  fetchedAt: number; // unix seconds
  coveredSince: number | null;
  tookMs?: number | null;
}

export type Category = "sale" | "purchase" | "refund" | "payment" | "withdraw" | "other";

export const cents = (amount: number): number => Math.round(amount * 100);

// The order number after "#" in the title, else the row's own id.
export function orderKey(row: Transaction): string {
  const title = row.title;
  const at = title.indexOf("#");
  if (at >= 0) {
    let end = at + 1;
    while (end < title.length && isWordCode(title.charCodeAt(end))) end++;
    if (end > at + 1) return title.slice(at + 1, end);
  }
  return String(row.id);
}

const isWordCode = (c: number) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122);

export interface Classified {
  row: Transaction;
  category: Category;
  order: string | null;
  role: "seller" | "buyer" | null;
}

// Classifies every row; order rows get the role of their whole group.
export function classify(snapshot: Pick<FinanceSnapshot, "transactions" | "orders">): Classified[] {
  const rows = snapshot.transactions;
  const keys: (string | null)[] = new Array(rows.length);
  const earliest = new Map<string, Transaction>();
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    if (row.kind !== "order") {
      keys[i] = null;
      continue;
    }
    const key = orderKey(row);
    keys[i] = key;
    const first = earliest.get(key);
    if (!first || row.timestamp < first.timestamp || (row.timestamp === first.timestamp && row.id < first.id)) {
      earliest.set(key, row);
    }
  }
  const roles = new Map<string, "seller" | "buyer">();
  for (const [key, first] of earliest) {
    const known = snapshot.orders[key]?.role;
    roles.set(key, known === "seller" || known === "buyer" ? known : first.amount >= 0 ? "seller" : "buyer");
  }
  const out: Classified[] = new Array(rows.length);
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    const key = keys[i];
    if (key !== null) {
      const role = roles.get(key)!;
      const own = role === "seller" ? row.amount >= 0 : row.amount < 0;
      out[i] = { row, order: key, role, category: own ? (role === "seller" ? "sale" : "purchase") : "refund" };
      continue;
    }
    let category: Category = "other";
    if (row.kind === "payment") category = "payment";
    // A positive withdrawal row is the money of a cancelled withdrawal coming back.
    else if (row.kind === "withdraw" && row.amount < 0) category = "withdraw";
    out[i] = { row, order: null, role: null, category };
  }
  return out;
}

export function statusWord(item: Classified, orders: Record<string, OrderInfo>): string | null {
  const { row } = item;
  if (row.kind === "order") {
    const status = item.order ? orders[item.order]?.status : undefined;
    if (status === "partially_refunded") return "Частичный возврат";
    if (status === "refunded" || row.status === "cancelled") return "Возврат";
    if (row.status === "waiting" || status === "paid") return "Оплачен";
    if (status === "unpaid") return "Не оплачен";
    if (status === "closed") return "Закрыт";
    return null;
  }
  if (row.status === "cancelled") return "Отменено";
  if (row.status === "waiting") return "В обработке";
  return null;
}

export type PerCurrency = Record<string, number>;
export interface Bucket {
  done: PerCurrency;
  pending: PerCurrency;
  refunds: PerCurrency;
  count: number;
}
export type BucketName = "earned" | "spent" | "deposited" | "withdrawn" | "other";
export type Totals = Record<BucketName, Bucket>;

const emptyBucket = (): Bucket => ({ done: {}, pending: {}, refunds: {}, count: 0 });
const add = (to: PerCurrency, currency: string, value: number) => {
  to[currency] = (to[currency] ?? 0) + value;
};

// Totals of the rows at or after `since` (unix seconds; null for all time).
export function periodTotals(items: Classified[], since: number | null): Totals {
  const totals: Totals = {
    earned: emptyBucket(),
    spent: emptyBucket(),
    deposited: emptyBucket(),
    withdrawn: emptyBucket(),
    other: emptyBucket(),
  };
  const inPeriod = (at: number) => since === null || at >= since;
  // One pass learns each order group's first own row and whether a refund completed; the
  // second adds the rows, so a large history needs no per-group arrays.
  const groups = new Map<string, { first: number; refunded: boolean; counted: boolean }>();
  for (const item of items) {
    const { row } = item;
    if (item.order !== null) {
      let group = groups.get(item.order);
      if (!group) groups.set(item.order, (group = { first: Infinity, refunded: false, counted: false }));
      if (item.category !== "refund") {
        if (row.timestamp < group.first) group.first = row.timestamp;
      } else if (row.status === "completed") group.refunded = true;
      continue;
    }
    if (row.status === "cancelled") continue;
    if (row.kind === "withdraw" && item.category !== "withdraw") continue;
    if (!inPeriod(row.timestamp)) continue;
    const bucket = item.category === "payment" ? totals.deposited : item.category === "withdraw" ? totals.withdrawn : totals.other;
    const value = item.category === "other" ? cents(row.amount) : Math.abs(cents(row.amount));
    if (row.status === "waiting") add(bucket.pending, row.currency, value);
    else {
      add(bucket.done, row.currency, value);
      bucket.count += 1;
    }
  }
  for (const item of items) {
    if (item.order === null) continue;
    const group = groups.get(item.order)!;
    // The group counts in the period of its first own row; a group of refunds alone never.
    if (group.first === Infinity || !inPeriod(group.first)) continue;
    const { row } = item;
    const bucket = item.role === "seller" ? totals.earned : totals.spent;
    const value = Math.abs(cents(row.amount));
    if (item.category === "refund") {
      if (row.status !== "completed") continue;
      add(bucket.done, row.currency, -value);
      add(bucket.refunds, row.currency, value);
    } else if (row.status === "waiting") add(bucket.pending, row.currency, value);
    else if (row.status === "completed" || (row.status === "cancelled" && group.refunded)) {
      add(bucket.done, row.currency, value);
      if (!group.counted) {
        group.counted = true;
        bucket.count += 1;
      }
    }
  }
  return totals;
}

export const currencySymbol = (currency: string): string => currencySign(currency);

// "+ 1 234,50 ₽" style: no decimals for whole amounts, else two.
export function formatCents(value: number, currency: string, signed = false): string {
  return formatMoney(value / 100, currency, { cents: true, signed });
}

export const formatAmount = (amount: number, currency: string, signed = false) => formatCents(cents(amount), currency, signed);

// What the card really paid for a deposit by payment method.
const FEE_FACTORS: Record<number, number> = { 7: 1 / 0.94, 42: 1 / 0.94, 43: 1 / 0.94, 21: 1 / 0.982, 41: 1 / 0.97 };

export function depositFee(amount: number, method: number | null | undefined): { paidCents: number; feePercent: number } | null {
  const factor = method == null ? undefined : FEE_FACTORS[method];
  if (!factor) return null;
  const tenThousandths = Math.round(amount * factor * 10000);
  return {
    paidCents: Math.ceil(tenThousandths / 100),
    feePercent: Math.round((1 - 1 / factor) * 10000) / 100,
  };
}

export const dateWord = (at: Date): string => `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, "0")}-${String(at.getDate()).padStart(2, "0")}`;

// Local dates from (days − 1) days before today to today; no days means all time.
export function exportRange(days: number | null, now: Date): { from: string; to: string } {
  if (days === null) return { from: "", to: "" };
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - (days - 1));
  return { from: dateWord(start), to: dateWord(now) };
}

// Russian plural: one, few, many.
export function plural(count: number, one: string, few: string, many: string): string {
  const n = Math.abs(count) % 100;
  const last = n % 10;
  if (n > 10 && n < 20) return many;
  if (last === 1) return one;
  if (last >= 2 && last <= 4) return few;
  return many;
}

// Start of a period in unix seconds; null for all time.
export type PeriodId = "today" | "7" | "30" | "90" | "all";
export const PERIODS: { id: PeriodId; label: string }[] = [
  { id: "today", label: "Сегодня" },
  { id: "7", label: "7 дней" },
  { id: "30", label: "30 дней" },
  { id: "90", label: "90 дней" },
  { id: "all", label: "Всё время" },
];
export function periodStart(id: PeriodId, now: Date): number | null {
  if (id === "all") return null;
  if (id === "today") return Math.floor(new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime() / 1000);
  return Math.floor(now.getTime() / 1000) - Number(id) * 86400;
}

// Lower case, "ё" as "е", letters and digits only.
export function normalizeTitle(text: string): string {
  return text
    .toLowerCase()
    .replace(/ё/g, "е")
    .replace(/[^\p{L}\p{N}]/gu, "");
}

export interface Asset {
  id: string;
  title: string;
  names?: string[];
  at: number; // unix seconds when recorded
}
export interface Sale {
  id: number;
  title: string;
  timestamp: number;
  currency: string;
  refunded: boolean;
}

// Each asset to a later sale of it: exact titles first, then a long enough name that is the
// sale's title or its beginning. A sale is used once.
export function matchGoods(assets: Asset[], sales: Sale[], currency: string): Map<string, Sale> {
  const usable = sales
    .filter((sale) => !sale.refunded && sale.currency === currency)
    .map((sale) => ({ sale, norm: normalizeTitle(sale.title) }))
    .sort((a, b) => a.sale.timestamp - b.sale.timestamp);
  const used = new Set<number>();
  const found = new Map<string, Sale>();
  const pick = (asset: Asset, fits: (norm: string) => boolean) => {
    const hit = usable.find(({ sale, norm }) => !used.has(sale.id) && sale.timestamp >= asset.at - 60 && fits(norm));
    if (!hit) return;
    used.add(hit.sale.id);
    found.set(asset.id, hit.sale);
  };
  for (const asset of assets) {
    const exact = normalizeTitle(asset.title);
    if (exact) pick(asset, (norm) => norm === exact);
  }
  for (const asset of assets) {
    if (found.has(asset.id)) continue;
    const names = [asset.title, ...(asset.names ?? [])].map(normalizeTitle).filter((name) => name.length >= 10);
    if (names.length) pick(asset, (norm) => names.some((name) => norm.startsWith(name)));
  }
  return found;
}

// Sales of the history ready for goods matching.
export function salesOf(items: Classified[], orders: Record<string, OrderInfo>): Sale[] {
  const refunded = new Set(items.filter((item) => item.category === "refund" && item.row.status === "completed").map((item) => item.order));
  return items
    .filter((item) => item.category === "sale" && item.row.status !== "cancelled")
    .map((item) => ({
      id: item.row.id,
      title: item.row.details || item.row.title,
      timestamp: item.row.timestamp,
      currency: item.row.currency,
      refunded: refunded.has(item.order) || orders[item.order ?? ""]?.status === "refunded",
    }));
}

// Splits an amount by shares in whole cents; the last partner takes what is left so the
// parts add up exactly.
export function splitByShares(totalCents: number, shares: number[]): number[] {
  const parts: number[] = [];
  let given = 0;
  shares.forEach((share, index) => {
    if (index === shares.length - 1) parts.push(totalCents - given);
    else {
      const part = Math.round((totalCents * share) / 100);
      parts.push(part);
      given += part;
    }
  });
  return parts;
}
