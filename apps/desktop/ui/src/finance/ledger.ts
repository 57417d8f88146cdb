// The partners' ledger kept on the program's server. A change is made on a copy and sent as
// the difference, so two partners editing at once only clash on what both touched.
import { errorMessage, invoke, listen, normalizeError } from "../ipc/invoke";
import { createStore } from "../lib/store";
import type { Entry, Ledger, LedgerAnswer, Partner } from "../lib/types";
import { onAccountReset } from "../stores/session";
import { cents, depositFee, formatCents, splitByShares, type Asset, type Classified } from "./rules";

export type { Entry, EntryType, Ledger, Partner } from "../lib/types";

export const ledgerCurrency = (ledger: Pick<Ledger, "currency"> | null | undefined): string => ledger?.currency || "rub";

export type LedgerOp =
  | { op: "partners"; partners: Partner[] }
  | { op: "include"; include: string[] }
  | { op: "terms"; terms: Ledger["terms"] }
  | { op: "remove"; id: string }
  | { op: "update"; entry: Entry }
  | { op: "add"; entry: Entry }
  | { op: "start" | "reset" | "begin" | "bump" | "close" | "reopen"; [key: string]: unknown };

export const CHUNK = 40;
export const NOTE_MAX = 200;

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export function diffLedger(before: Ledger, after: Ledger): LedgerOp[] {
  const ops: LedgerOp[] = [];
  if (!same(before.partners, after.partners)) ops.push({ op: "partners", partners: after.partners });
  if (!same(before.include, after.include)) ops.push({ op: "include", include: after.include });
  if (before.terms !== after.terms) ops.push({ op: "terms", terms: after.terms });
  const old = new Map(before.entries.map((e) => [e.id, e]));
  const now = new Map(after.entries.map((e) => [e.id, e]));
  for (const id of old.keys()) if (!now.has(id)) ops.push({ op: "remove", id });
  for (const entry of after.entries) {
    const was = old.get(entry.id);
    if (!was) ops.push({ op: "add", entry });
    else if (!same(was, entry)) ops.push({ op: "update", entry });
  }
  return ops;
}

// The same change on another copy: what already landed there is not repeated.
export function applyOps(ledger: Ledger, ops: LedgerOp[]): Ledger {
  const next: Ledger = structuredClone(ledger);
  for (const op of ops) {
    if (op.op === "partners") next.partners = op.partners as Partner[];
    else if (op.op === "include") next.include = op.include as string[];
    else if (op.op === "terms") next.terms = op.terms as Ledger["terms"];
    else if (op.op === "remove") next.entries = next.entries.filter((e) => e.id !== op.id);
    else if (op.op === "add" || op.op === "update") {
      const entry = op.entry as Entry;
      const at = next.entries.findIndex((e) => e.id === entry.id);
      if (at >= 0) next.entries[at] = entry;
      else next.entries.push(entry);
    }
  }
  return next;
}

export function chunks<T>(items: T[], size = CHUNK): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

export function newId(): string {
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
}

// Partners: at least two, every name filled, every share above 0, shares summing to 100.
export function partnersValid(partners: { name: string; share: number }[]): boolean {
  if (partners.length < 2) return false;
  if (partners.some((p) => !p.name.trim() || !(p.share > 0))) return false;
  // Compared in hundredths so 3 × 33.33 passes despite float error.
  return Math.abs(Math.round(partners.reduce((sum, p) => sum + p.share, 0) * 100) - 10000) <= 1;
}

interface LedgerState {
  ledger: Ledger | null;
  loaded: boolean;
  error: string | null;
  saving: boolean;
}
export const ledgerStore = createStore<LedgerState>({ ledger: null, loaded: false, error: null, saving: false });

let loads = 0;

function asLedger(answer: LedgerAnswer): Ledger | null {
  if (!answer || typeof answer !== "object") return null;
  const value = ("ledger" in answer ? answer.ledger : null) ?? answer;
  return value && typeof value === "object" && Array.isArray((value as Ledger).partners) ? (value as Ledger) : null;
}

// Only the newest load's answer is shown.
export async function loadLedger(): Promise<Ledger | null> {
  const mine = ++loads;
  try {
    const ledger = asLedger(await invoke("ledger_get"));
    if (mine === loads) ledgerStore.set({ ledger, loaded: true, error: null });
    return ledger;
  } catch (reason) {
    if (mine === loads) ledgerStore.set({ loaded: true, error: errorMessage(reason) });
    throw reason;
  }
}

async function send(base: Ledger, ops: LedgerOp[]): Promise<Ledger> {
  let ledger = base;
  for (const part of chunks(ops)) {
    const answer = asLedger(await invoke("ledger_save", { ops: part }));
    ledger = answer ?? applyOps(ledger, part);
    ledgerStore.set({ ledger });
  }
  return ledger;
}

// Sends a change made by `edit` on a copy. After a conflict the ledger is reloaded and the
// same operations are applied to it once more; chunks that already landed are in the
// reloaded copy, so only what is missing goes out again.
export function saveLedger(edit: (copy: Ledger) => void | Ledger): Promise<Ledger> {
  return inTurn(() => {
    const base = ledgerStore.get().ledger;
    if (!base) throw new Error("Расчёт ещё не загружен");
    const copy = structuredClone(base);
    const ops = diffLedger(base, edit(copy) ?? copy);
    return sendNow(ops, base);
  });
}

export function sendOps(ops: LedgerOp[], base?: Ledger | null): Promise<Ledger> {
  return inTurn(() => sendNow(ops, base === undefined ? ledgerStore.get().ledger : base));
}

// One save at a time: a change asked for while another is on its way is worked out on the
// ledger that one leaves, so nothing goes out twice or against a stale copy.
let turn: Promise<unknown> = Promise.resolve();
function inTurn<T>(work: () => Promise<T>): Promise<T> {
  const mine = turn.then(work, work);
  turn = mine.catch(() => undefined);
  return mine;
}

async function sendNow(ops: LedgerOp[], base: Ledger | null): Promise<Ledger> {
  if (!base) throw new Error("Расчёт ещё не загружен");
  if (!ops.length) return base;
  ledgerStore.set({ saving: true });
  try {
    try {
      return await send(base, ops);
    } catch (reason) {
      if (normalizeError(reason).kind !== "conflict") {
        await loadLedger().catch(() => undefined);
        throw reason;
      }
    }
    loads++;
    const fresh = asLedger(await invoke("ledger_get"));
    if (!fresh) throw new Error("Расчёт не загрузился");
    ledgerStore.set({ ledger: fresh });
    const plain = ops.filter((op) => ["partners", "include", "terms", "remove", "update", "add"].includes(op.op));
    const again = plain.length === ops.length ? diffLedger(fresh, applyOps(fresh, ops)) : ops;
    try {
      return await send(fresh, again);
    } catch (reason) {
      await loadLedger().catch(() => undefined);
      throw reason;
    }
  } finally {
    ledgerStore.set({ saving: false });
  }
}

let offChanged: (() => void) | null = null;
export function watchLedger(): () => void {
  offChanged?.();
  const off = listen("ledger-changed", () => void loadLedger().catch(() => undefined));
  offChanged = off;
  void loadLedger().catch(() => undefined);
  return () => {
    off();
    if (offChanged === off) offChanged = null;
  };
}

export function resetLedger(): void {
  loads++;
  ledgerStore.replace({ ledger: null, loaded: false, error: null, saving: false });
}
onAccountReset(resetLedger);

export type UnsortedLabel = "Вывод с Zuvelo" | "Пополнение Zuvelo" | "Покупка на Zuvelo" | "Отменённая операция" | "Возврат за покупку";

export interface Unsorted {
  key: string; // "tx:<id>", the ref the marking entry carries
  label: UnsortedLabel;
  row: Classified;
  amount: number; // what the entry records
  entry?: Entry; // the recorded entry a cancelled operation or a refund concerns
}

// Marketplace money the server cannot place by itself: withdrawals, deposits and purchases
// since the ledger's start that no entry refers to yet, recorded operations the marketplace
// cancelled since, and refunds of recorded purchases. A purchase whose refunds cover it
// within half a cent needs nothing.
export function needsSorting(items: Classified[], entries: Entry[], since: number): Unsorted[] {
  const byRef = new Map<string, Entry>();
  for (const e of entries) if (e.ref) byRef.set(e.ref, e);
  const refunded = new Map<string, number>();
  const recordedPurchase = new Map<string, Entry>();
  for (const item of items) {
    if (item.role !== "buyer" || !item.order) continue;
    if (item.category === "refund" && item.row.status === "completed") {
      refunded.set(item.order, (refunded.get(item.order) ?? 0) + Math.abs(cents(item.row.amount)));
    } else if (item.category === "purchase") {
      const recorded = byRef.get(`tx:${item.row.id}`);
      if (recorded) recordedPurchase.set(item.order, recorded);
    }
  }
  const out: Unsorted[] = [];
  for (const item of items) {
    const { row } = item;
    const key = `tx:${row.id}`;
    const recorded = byRef.get(key);
    if (recorded) {
      // Money that never moved: the entry has to go.
      if (row.status === "cancelled" && recorded.type !== "sale")
        out.push({ key, label: "Отменённая операция", row: item, amount: recorded.amount, entry: recorded });
      continue;
    }
    if (row.timestamp < since || row.status !== "completed") continue;
    if (item.category === "withdraw") out.push({ key, label: "Вывод с Zuvelo", row: item, amount: Math.abs(row.amount) });
    else if (item.category === "payment") {
      const fee = depositFee(row.amount, row.method);
      out.push({ key, label: "Пополнение Zuvelo", row: item, amount: fee ? fee.paidCents / 100 : row.amount });
    } else if (item.category === "purchase") {
      const back = refunded.get(item.order ?? "") ?? 0;
      if (Math.abs(cents(row.amount)) - back <= 0) continue;
      out.push({ key, label: "Покупка на Zuvelo", row: item, amount: Math.abs(row.amount) });
    } else if (item.category === "refund" && item.role === "buyer") {
      const purchase = recordedPurchase.get(item.order ?? "");
      if (purchase) out.push({ key, label: "Возврат за покупку", row: item, amount: Math.abs(row.amount), entry: purchase });
    }
  }
  return out;
}

// What removing an entry does to the profit, in the words the seller reads after it.
export function removalEffect(entry: Entry): string {
  const sum = formatCents(cents(entry.amount), entry.currency);
  switch (entry.type) {
    case "invest":
      return `Эти ${sum} больше не считаются чьим-то вложением, поэтому прибыль выросла на ${sum}`;
    case "take":
    case "payout":
      return `Эти ${sum} больше не считаются выплатой партнёру, поэтому прибыль уменьшилась на ${sum}`;
    case "expense":
      return `Этот расход на ${sum} больше не учитывается, поэтому прибыль выросла на ${sum}`;
    case "asset":
    case "balance":
      return `Эти ${sum} больше не считаются деньгами бизнеса, поэтому прибыль уменьшилась на ${sum}`;
    default:
      return `Запись на ${sum} убрана из расчёта`;
  }
}

export interface Reconciliation {
  byOrdersCents: number;
  byMoneyCents: number;
  differenceCents: number; // money minus orders
}

// Profit counted two ways since the ledger's start: from the orders (the books' profit less
// the expenses) and from the money (what the business holds now, less the partners' money in
// it). They differ by rates, exchanges and spending nobody recorded.
export function reconcile(ledger: Ledger, booksProfitCents: number, walletsCents: number): Reconciliation {
  let expenses = 0;
  let invested = 0;
  let taken = 0;
  let held = 0;
  for (const e of ledger.entries) {
    if (e.removed) continue;
    const value = cents(e.amount);
    if (e.type === "expense") expenses += value;
    else if (e.type === "invest") invested += value;
    else if (e.type === "take" || e.type === "payout") taken += value;
    else if ((e.type === "asset" && !e.sold) || e.type === "balance") held += value;
  }
  const byOrdersCents = booksProfitCents - expenses;
  const byMoneyCents = walletsCents + held - invested + taken;
  return { byOrdersCents, byMoneyCents, differenceCents: byMoneyCents - byOrdersCents };
}

export interface Purchase {
  id: string; // the order number
  title: string;
  amount: number;
  currency: string;
  status: string;
  resold?: { lotId?: unknown; title?: string | null; at?: number | null } | null;
}

// Unsold goods as the matcher takes them: the note is the title; a purchase marked from the
// marketplace also goes by the bought lot's description and the title it was re-listed under.
export function goodsForMatching(goods: Entry[], items: Classified[], purchases: Purchase[]): Asset[] {
  const orderOfTx = new Map<string, string>();
  for (const item of items) if (item.order) orderOfTx.set(`tx:${item.row.id}`, item.order);
  const byOrder = new Map(purchases.map((p) => [p.id, p]));
  return goods.map((g) => {
    const bought = g.ref ? byOrder.get(orderOfTx.get(g.ref) ?? "") : undefined;
    const names = bought ? [bought.title, bought.resold?.title ?? ""].filter(Boolean) : [];
    return { id: g.id, title: g.note ?? "", names, at: g.at };
  });
}

export interface PartnerFigures {
  id: string;
  name: string;
  share: number;
  investedCents: number; // "Вложил"
  takenCents: number; // taken and paid out
  profitCents: number; // the partner's part of the profit (or loss)
  owedCents: number; // positive: "положено сейчас"; negative: "должен бизнесу"
}

// What each partner has put in, taken and is owed now. Money put in as shared (no partner
// named) counts for each by share. The profit (by the orders, less the expenses) is split
// by shares; under "deposits" a loss is taken from the partners' money in proportion to
// what each put in, so nobody ends up owing for it.
export function partnerFigures(ledger: Pick<Ledger, "partners" | "entries" | "terms">, profitCents: number): PartnerFigures[] {
  const invested = new Map<string, number>();
  const taken = new Map<string, number>();
  let shared = 0;
  for (const e of ledger.entries) {
    if (e.removed) continue;
    const value = cents(e.amount);
    if (e.type === "invest" && !e.who) shared += value;
    else if (!e.who) continue;
    else if (e.type === "invest") invested.set(e.who, (invested.get(e.who) ?? 0) + value);
    else if (e.type === "take" || e.type === "payout") taken.set(e.who, (taken.get(e.who) ?? 0) + value);
  }
  const sharedParts = splitByShares(
    shared,
    ledger.partners.map((p) => p.share),
  );
  const put = ledger.partners.map((p, i) => (invested.get(p.id) ?? 0) + sharedParts[i]);
  const totalPut = put.reduce((a, b) => a + b, 0);
  const byDeposits = profitCents < 0 && ledger.terms === "deposits" && totalPut > 0;
  const parts = byDeposits
    ? splitByShares(
        profitCents,
        put.map((v) => (v / totalPut) * 100),
      )
    : splitByShares(
        profitCents,
        ledger.partners.map((p) => p.share),
      );
  return ledger.partners.map((p, i) => {
    const takenCents = taken.get(p.id) ?? 0;
    return { id: p.id, name: p.name, share: p.share, investedCents: put[i], takenCents, profitCents: parts[i], owedCents: put[i] + parts[i] - takenCents };
  });
}

// A payout: the partners' money comes back first (in proportion to what is left of it),
// the rest is split by shares; each part in whole cents, adding up exactly.
export function payoutSplit(totalCents: number, figures: PartnerFigures[]): { depositCents: number; profitCents: number }[] {
  const left = figures.map((f) => Math.max(0, Math.min(f.investedCents, f.owedCents)));
  const allLeft = left.reduce((a, b) => a + b, 0);
  const back = Math.min(Math.max(totalCents, 0), allLeft);
  const deposits =
    allLeft > 0
      ? splitByShares(
          back,
          left.map((v) => (v / allLeft) * 100),
        )
      : figures.map(() => 0);
  const profits = splitByShares(
    Math.max(totalCents, 0) - back,
    figures.map((f) => f.share),
  );
  return figures.map((_, i) => ({ depositCents: deposits[i], profitCents: profits[i] }));
}

// The money on the business's wallets at the start against the partners' money put in by
// then: positive when there was more money than deposits.
export function startDifference(ledger: Pick<Ledger, "entries" | "since">, walletsAtStartCents: number | null): number | null {
  if (walletsAtStartCents === null) return null;
  let put = 0;
  for (const e of ledger.entries) if (!e.removed && e.type === "invest" && e.at <= ledger.since) put += cents(e.amount);
  return walletsAtStartCents - put;
}
