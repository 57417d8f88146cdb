import { beforeEach, describe, expect, it } from "vitest";
import {
  applyOps,
  chunks,
  diffLedger,
  ledgerStore,
  loadLedger,
  goodsForMatching,
  needsSorting,
  partnersValid,
  reconcile,
  removalEffect,
  resetLedger,
  saveLedger,
  type Entry,
  type Ledger,
  type LedgerOp,
} from "../src/finance/ledger";
import { classify, matchGoods, type Transaction } from "../src/finance/rules";
import { deferred, flush, installBridge } from "./helpers";

const entry = (id: string, amount = 10): Entry => ({ id, type: "expense", amount, currency: "₽", at: 1, who: null, note: null });
const ledger = (entries: Entry[] = []): Ledger => ({
  version: 1,
  partners: [
    { id: "a", name: "Аня", share: 50 },
    { id: "b", name: "Борис", share: 50 },
  ],
  include: ["zuvelo"],
  terms: "shares",
  since: 0,
  entries,
});

// A server that applies what it gets, can refuse with a conflict, and logs each operation.
function server(initial: Ledger, conflicts: (sent: number) => boolean = () => false) {
  let state = structuredClone(initial);
  const log: LedgerOp[] = [];
  let saves = 0;
  const bridge = installBridge({
    ledger_get: () => structuredClone(state),
    ledger_save: ({ ops }: { ops: LedgerOp[] }) => {
      saves += 1;
      if (conflicts(saves)) {
        // Another partner's change lands meanwhile.
        state = { ...applyOps(state, [{ op: "add", entry: entry(`other-${saves}`) }]), version: state.version + 1 };
        throw { kind: "conflict", message: "Расчёт изменил другой партнёр" };
      }
      log.push(...ops);
      state = { ...applyOps(state, ops), version: state.version + 1 };
      return structuredClone(state);
    },
  });
  return { bridge, log, state: () => state };
}

beforeEach(() => resetLedger());

describe("ledger difference", () => {
  it("names only what changed", () => {
    const before = ledger([entry("1"), entry("2"), entry("3")]);
    const after = structuredClone(before);
    after.terms = "deposits";
    after.entries = [entry("1"), entry("3", 99), entry("4")];
    expect(diffLedger(before, after)).toEqual([
      { op: "terms", terms: "deposits" },
      { op: "remove", id: "2" },
      { op: "update", entry: entry("3", 99) },
      { op: "add", entry: entry("4") },
    ]);
    expect(diffLedger(before, structuredClone(before))).toEqual([]);
  });

  it("chunks by forty", () => {
    expect(chunks(Array.from({ length: 81 }, (_, i) => i)).map((c) => c.length)).toEqual([40, 40, 1]);
  });

  it.each([
    [
      [
        { name: "А", share: 33.33 },
        { name: "Б", share: 33.33 },
        { name: "В", share: 33.33 },
      ],
      true,
    ],
    [
      [
        { name: "А", share: 50 },
        { name: "Б", share: 49.98 },
      ],
      false,
    ],
    [[{ name: "А", share: 100 }], false],
    [
      [
        { name: "А", share: 100 },
        { name: "Б", share: 0 },
      ],
      false,
    ],
    [
      [
        { name: " ", share: 50 },
        { name: "Б", share: 50 },
      ],
      false,
    ],
  ])("partners %j valid: %s", (partners, valid) => expect(partnersValid(partners)).toBe(valid));
});

describe("ledger saves", () => {
  it("sends a large change in chunks and keeps each answer", async () => {
    const fake = server(ledger());
    await loadLedger();
    await saveLedger((copy) => {
      for (let i = 0; i < 85; i++) copy.entries.push(entry(`n${i}`));
    });
    const sent = fake.bridge.calls.filter((c) => c.command === "ledger_save").map((c) => (c.args as { ops: unknown[] }).ops.length);
    expect(sent).toEqual([40, 40, 5]);
    expect(ledgerStore.get().ledger?.version).toBe(4);
  });

  it("after a conflict mid-way re-applies once without doubling what landed", async () => {
    const fake = server(ledger(), (n) => n === 2);
    await loadLedger();
    await saveLedger((copy) => {
      for (let i = 0; i < 50; i++) copy.entries.push(entry(`n${i}`));
    });
    const ids = fake.log.map((op) => (op as { entry: Entry }).entry.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids).toHaveLength(50);
    const entries = ledgerStore.get().ledger!.entries.map((e) => e.id);
    expect(entries).toContain("other-2");
    expect(entries).toHaveLength(51);
  });

  it("a second conflict gives up with the error and shows the server's ledger", async () => {
    const fake = server(ledger([entry("1")]), () => true);
    await loadLedger();
    await expect(saveLedger((copy) => void copy.entries.pop())).rejects.toMatchObject({ kind: "conflict" });
    expect(fake.log).toEqual([]);
    expect(fake.bridge.calls.filter((c) => c.command === "ledger_save")).toHaveLength(2);
    expect(ledgerStore.get().ledger).toEqual(fake.state());
  });

  it("other failures reload without retrying", async () => {
    let gets = 0;
    installBridge({
      ledger_get: () => ({ ...ledger(), version: ++gets }),
      ledger_save: () => Promise.reject({ kind: "network", message: "Нет связи" }),
    });
    await loadLedger();
    await expect(saveLedger((copy) => void (copy.terms = "deposits"))).rejects.toMatchObject({ kind: "network" });
    expect(gets).toBe(2);
    expect(ledgerStore.get().ledger?.terms).toBe("shares");
  });

  it("only the newest load counts", async () => {
    const slow = deferred<Ledger>();
    const answers = [slow.promise, Promise.resolve({ ...ledger(), version: 9 })];
    installBridge({ ledger_get: () => answers.shift() });
    const first = loadLedger();
    await loadLedger();
    slow.resolve({ ...ledger(), version: 3 });
    await first;
    await flush();
    expect(ledgerStore.get().ledger?.version).toBe(9);
  });
});

describe("needs sorting", () => {
  const tx = (id: number, kind: string, amount: number, extra: Partial<Transaction> = {}): Transaction => ({
    id,
    timestamp: 100,
    dateText: "",
    title: kind,
    kind,
    status: "completed",
    amount,
    currency: "₽",
    ...extra,
  });
  it("lists unplaced withdrawals, deposits with the card payment, and uncovered purchases", () => {
    const rows = [
      tx(1, "withdraw", -500),
      tx(2, "withdraw", 500),
      tx(3, "payment", 100, { method: 7 }),
      tx(4, "order", -50, { title: "Заказ #P1" }),
      tx(5, "order", 49.996, { title: "Заказ #P1" }),
      tx(6, "order", -30, { title: "Заказ #P2" }),
      tx(7, "order", 10, { title: "Заказ #P2" }),
      tx(8, "payment", 5, { timestamp: 10 }),
      tx(9, "payment", 5, { status: "waiting" }),
      tx(10, "payment", 7),
    ];
    const items = classify({ transactions: rows, orders: { P1: { status: "refunded", role: "buyer" }, P2: { status: "paid", role: "buyer" } } });
    const list = needsSorting(items, [{ id: "e", type: "invest", amount: 7, currency: "₽", at: 1, ref: "tx:10" }], 50);
    expect(list.map((u) => [u.key, u.label, u.amount])).toEqual([
      ["tx:1", "Вывод с Zuvelo", 500],
      ["tx:3", "Пополнение Zuvelo", 106.39],
      ["tx:6", "Покупка на Zuvelo", 30],
    ]);
  });
});

describe("needs sorting after the marketplace changed its mind", () => {
  const tx = (id: number, kind: string, amount: number, extra: Partial<Transaction> = {}): Transaction => ({
    id,
    timestamp: 100,
    dateText: "",
    title: kind,
    kind,
    status: "completed",
    amount,
    currency: "₽",
    ...extra,
  });
  const recorded = (id: string, ref: string, type: Entry["type"], amount: number): Entry => ({ id, type, amount, currency: "rub", at: 100, ref });
  it("lists a recorded operation now cancelled and a refund of a recorded purchase, not others", () => {
    const rows = [
      tx(1, "payment", 100, { status: "cancelled" }),
      tx(2, "payment", 50, { status: "cancelled" }),
      tx(3, "order", -80, { title: "Заказ #P1" }),
      tx(4, "order", 80, { title: "Заказ #P1" }),
      tx(5, "order", -40, { title: "Заказ #P2" }),
      tx(6, "order", 40, { title: "Заказ #P2" }),
      tx(7, "order", -20, { title: "Заказ #P3" }),
      tx(8, "order", 5, { title: "Заказ #P3" }),
    ];
    const items = classify({
      transactions: rows,
      orders: { P1: { status: "refunded", role: "buyer" }, P2: { status: "refunded", role: "buyer" }, P3: { status: "paid", role: "buyer" } },
    });
    const entries = [recorded("dep", "tx:1", "invest", 106.39), recorded("goods", "tx:3", "asset", 80), recorded("half", "tx:7", "asset", 20)];
    const list = needsSorting(items, entries, 50);
    expect(list.map((u) => [u.key, u.label, u.amount, u.entry?.id])).toEqual([
      ["tx:1", "Отменённая операция", 106.39, "dep"],
      ["tx:4", "Возврат за покупку", 80, "goods"],
      ["tx:8", "Возврат за покупку", 5, "half"],
    ]);
    // Once the refund is marked it leaves the list.
    const after = needsSorting(items, [...entries, recorded("back", "tx:4", "sale", 80)], 50);
    expect(after.map((u) => u.key)).toEqual(["tx:1", "tx:8"]);
  });
});

describe("ledger figures", () => {
  const e = (type: Entry["type"], amount: number, extra: Partial<Entry> = {}): Entry => ({ id: type, type, amount, currency: "rub", at: 1, ...extra });
  it.each([
    ["invest", "Эти 1 500 ₽ больше не считаются чьим-то вложением, поэтому прибыль выросла на 1 500 ₽"],
    ["take", "Эти 1 500 ₽ больше не считаются выплатой партнёру, поэтому прибыль уменьшилась на 1 500 ₽"],
    ["expense", "Этот расход на 1 500 ₽ больше не учитывается, поэтому прибыль выросла на 1 500 ₽"],
    ["asset", "Эти 1 500 ₽ больше не считаются деньгами бизнеса, поэтому прибыль уменьшилась на 1 500 ₽"],
  ] as const)("removing %s explains the effect", (type, text) => {
    expect(removalEffect(e(type, 1500)).replace(/\s/g, " ")).toBe(text);
  });

  it.each([
    // books profit, wallets, entries -> by orders, by money
    ["matching", 10000, 55000, [e("invest", 500), e("expense", 50)], 5000, 5000],
    ["money short of the orders", 10000, 55000, [e("invest", 500)], 10000, 5000],
    [
      "goods unsold and payouts count as money",
      10000,
      45000,
      [e("invest", 500), e("payout", 50), e("asset", 50.5), e("asset", 99, { sold: 3 }), e("balance", 49.5)],
      10000,
      10000,
    ],
  ])("reconciles %s", (_, profit, wallets, entries, byOrders, byMoney) => {
    const result = reconcile({ ...ledger(entries as Entry[]) }, profit, wallets);
    expect(result).toEqual({ byOrdersCents: byOrders, byMoneyCents: byMoney, differenceCents: byMoney - byOrders });
  });

  it("matches goods by the title a purchase was re-listed under", () => {
    const rows: Transaction[] = [
      { id: 1, timestamp: 100, dateText: "", title: "Заказ #B7", kind: "order", status: "completed", amount: -300, currency: "₽" },
      { id: 2, timestamp: 500, dateText: "", title: "Аккаунт Steam с играми", kind: "order", status: "completed", amount: 450, currency: "₽" },
    ];
    const items = classify({ transactions: rows, orders: { B7: { status: "closed", role: "buyer" } } });
    const goods = [e("asset", 300, { id: "g", note: "Заказ #B7", ref: "tx:1", at: 100 })];
    const purchases = [{ id: "B7", title: "Steam аккаунт", amount: 300, currency: "₽", status: "closed", resold: { title: "Аккаунт Steam с играми" } }];
    const sales = [{ id: 2, title: "Аккаунт Steam с играми, CS2 прайм", timestamp: 500, currency: "₽", refunded: false }];
    expect(matchGoods(goodsForMatching(goods, items, []), sales, "₽").size).toBe(0);
    expect(matchGoods(goodsForMatching(goods, items, purchases), sales, "₽").get("g")?.id).toBe(2);
  });
});
