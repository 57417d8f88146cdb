import { describe, expect, it } from "vitest";
import {
  classify,
  depositFee,
  exportRange,
  formatCents,
  matchGoods,
  periodTotals,
  splitByShares,
  statusWord,
  type Asset,
  type OrderInfo,
  type Sale,
  type Transaction,
} from "../src/finance/rules";

let nextId = 1;
const tx = (kind: string, amount: number, extra: Partial<Transaction> = {}): Transaction => ({
  id: nextId++,
  timestamp: 1000,
  dateText: "",
  title: "",
  kind,
  status: "completed",
  amount,
  currency: "₽",
  ...extra,
});
const order = (no: string, amount: number, extra: Partial<Transaction> = {}) => tx("order", amount, { title: `Заказ #${no}`, ...extra });

describe("classification and totals", () => {
  it.each([
    [
      "refunded sale counts once less its refund",
      [order("A1", 100), order("A1", -100, { timestamp: 2000 })],
      {},
      "earned",
      { done: { "₽": 0 }, refunds: { "₽": 10000 }, count: 1 },
    ],
    [
      "cancelled sale row with a completed refund still counts",
      [order("A2", 50, { status: "cancelled" }), order("A2", -20, { timestamp: 2000 })],
      {},
      "earned",
      { done: { "₽": 3000 }, refunds: { "₽": 2000 }, count: 1 },
    ],
    ["cancelled sale without refund does not count", [order("A3", 50, { status: "cancelled" })], {}, "earned", { done: {}, count: 0 }],
    ["waiting sale is pending", [order("A4", 70, { status: "waiting" })], {}, "earned", { done: {}, pending: { "₽": 7000 }, count: 0 }],
    [
      "buyer order by the record's role",
      [order("B1", 30), order("B1", -30, { timestamp: 2000 })],
      { B1: { status: "refunded", role: "buyer" } },
      "spent",
      { done: { "₽": 0 }, refunds: { "₽": 3000 }, count: 1 },
    ],
    [
      "buyer guessed from a negative first row",
      [order("B2", -40), order("B2", 10, { timestamp: 2000 })],
      {},
      "spent",
      { done: { "₽": 3000 }, refunds: { "₽": 1000 }, count: 1 },
    ],
    [
      "returned withdrawal is not withdrawn",
      [tx("withdraw", -500), tx("withdraw", 500, { timestamp: 2000 })],
      {},
      "withdrawn",
      { done: { "₽": 50000 }, count: 1 },
    ],
    ["cancelled withdrawal is skipped", [tx("withdraw", -500, { status: "cancelled" })], {}, "withdrawn", { done: {}, count: 0 }],
    [
      "deposits per currency",
      [tx("payment", 10.5), tx("payment", 3, { currency: "$" }), tx("payment", 1, { status: "waiting" })],
      {},
      "deposited",
      { done: { "₽": 1050, $: 300 }, pending: { "₽": 100 }, count: 2 },
    ],
    ["float sums stay exact", Array.from({ length: 10 }, () => tx("payment", 0.1)), {}, "deposited", { done: { "₽": 100 } }],
  ] as [string, Transaction[], Record<string, OrderInfo>, string, object][])("%s", (_name, transactions, orders, bucket, expected) => {
    const totals = periodTotals(classify({ transactions, orders }), null);
    expect(totals[bucket as keyof typeof totals]).toMatchObject(expected);
  });

  it("an order group belongs to the period of its first own row", () => {
    const items = classify({
      transactions: [order("P1", 100, { timestamp: 100 }), order("P1", -40, { timestamp: 5000 }), order("P2", 10, { timestamp: 6000 })],
      orders: {},
    });
    const totals = periodTotals(items, 4000);
    expect(totals.earned).toMatchObject({ done: { "₽": 1000 }, count: 1, refunds: {} });
  });

  it("categories and status words", () => {
    const orders: Record<string, OrderInfo> = { C1: { status: "partially_refunded", role: "seller" }, C2: { status: "closed", role: "seller" } };
    const rows = [
      order("C1", 10),
      order("C1", -5),
      order("C2", 10),
      order("C3", 10, { status: "waiting" }),
      tx("withdraw", 5),
      tx("payment", 5, { status: "waiting" }),
      tx("other", 1, { status: "cancelled" }),
    ];
    const items = classify({ transactions: rows, orders });
    expect(items.map((item) => item.category)).toEqual(["sale", "refund", "sale", "sale", "other", "payment", "other"]);
    expect(items.map((item) => statusWord(item, orders))).toEqual([
      "Частичный возврат",
      "Частичный возврат",
      "Закрыт",
      "Оплачен",
      null,
      "В обработке",
      "Отменено",
    ]);
  });
});

describe("display", () => {
  it.each([
    [123456, "₽", true, "+ 1 234,56 ₽"],
    [-100000, "rub", true, "− 1 000 ₽"],
    [50, "$", false, "0,50 $"],
  ] as const)("%d %s", (value, currency, signed, text) => {
    expect(formatCents(value, currency, signed).replace(/\u00a0|\u202f/g, " ")).toBe(text);
  });

  it.each([
    [100, 7, 10639, 6],
    [100, 21, 10184, 1.8],
    [97, 41, 10000, 3],
    [9.4, 42, 1000, 6],
  ])("deposit %d by method %d", (amount, method, paidCents, feePercent) => {
    expect(depositFee(amount, method)).toEqual({ paidCents, feePercent });
  });

  it("no fee for other methods", () => expect(depositFee(100, 1)).toBeNull());

  it.each([
    ["just after midnight", new Date(2026, 0, 1, 0, 0, 1), 30, "2025-12-03", "2026-01-01"],
    ["just before midnight", new Date(2025, 11, 31, 23, 59, 59), 30, "2025-12-02", "2025-12-31"],
    ["one day is today", new Date(2026, 2, 9, 12), 1, "2026-03-09", "2026-03-09"],
  ] as const)("export range %s", (_name, now, days, from, to) => {
    expect(exportRange(days, now)).toEqual({ from, to });
  });

  it("all time has no dates", () => expect(exportRange(null, new Date())).toEqual({ from: "", to: "" }));
});

describe("goods matching", () => {
  const sale = (id: number, title: string, extra: Partial<Sale> = {}): Sale => ({ id, title, timestamp: 10_000, currency: "₽", refunded: false, ...extra });
  const asset = (id: string, title: string, extra: Partial<Asset> = {}): Asset => ({ id, title, at: 10_000, ...extra });
  it.each([
    ["exact normalised title", [asset("a", "Ёлка, 1 шт")], [sale(1, "елка 1шт")], { a: 1 }],
    ["prefix of ten characters", [asset("a", "Steam ключ Hades II")], [sale(1, "Steam ключ Hades II (Global)")], { a: 1 }],
    ["short names need an exact title", [asset("a", "Hades")], [sale(1, "Hades II")], {}],
    ["a name of exactly ten characters is long enough", [asset("a", "Ключ Hades X")], [sale(1, "Ключ HadesX Gold")], { a: 1 }],
    ["nine are not", [asset("a", "Ключ Hades")], [sale(1, "Ключ Hades Gold")], {}],
    ["refunded sale is skipped", [asset("a", "Ключ Hades II")], [sale(1, "Ключ Hades II", { refunded: true })], {}],
    ["other currency is skipped", [asset("a", "Ключ Hades II")], [sale(1, "Ключ Hades II", { currency: "$" })], {}],
    ["up to 60 s before the asset counts", [asset("a", "Ключ Hades II")], [sale(1, "Ключ Hades II", { timestamp: 9940 })], { a: 1 }],
    ["earlier sales do not", [asset("a", "Ключ Hades II")], [sale(1, "Ключ Hades II", { timestamp: 9939 })], {}],
    [
      "a sale is used once; exact wins over prefix",
      [asset("a", "Ключ Hades II"), asset("b", "Ключ Hades II Deluxe")],
      [sale(1, "Ключ Hades II Deluxe"), sale(2, "Ключ Hades II")],
      { a: 2, b: 1 },
    ],
    ["another name of the asset", [asset("a", "Набор", { names: ["Подписка на год X"] })], [sale(1, "Подписка на год X Premium")], { a: 1 }],
  ] as [string, Asset[], Sale[], Record<string, number>][])("%s", (_name, assets, sales, expected) => {
    const found = matchGoods(assets, sales, "₽");
    expect(Object.fromEntries([...found].map(([id, s]) => [id, s.id]))).toEqual(expected);
  });
});

describe("payout split", () => {
  it.each([
    [10000, [33, 33, 34], [3300, 3300, 3400]],
    [10000, [33.33, 33.33, 33.34], [3333, 3333, 3334]],
    [100, [50, 50], [50, 50]],
    [1, [33, 33, 34], [0, 0, 1]],
    [9999, [25, 75], [2500, 7499]],
  ])("%d by %j", (total, shares, parts) => {
    const split = splitByShares(total, shares);
    expect(split).toEqual(parts);
    expect(split.reduce((a, b) => a + b, 0)).toBe(total);
  });
});
