import { beforeEach, describe, expect, it } from "vitest";
import {
  applyOps,
  chunks,
  diffLedger,
  ledgerStore,
  loadLedger,
  needsSorting,
  partnersValid,
  resetLedger,
  saveLedger,
  type Entry,
  type Ledger,
  type LedgerOp,
} from "../src/finance/ledger";
import { classify, type Transaction } from "../src/finance/rules";
import { deferred, flush, useBridge } from "./helpers";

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
function server(initial: Ledger, conflicts: ((sent: number) => boolean) = () => false) {
  let state = structuredClone(initial);
  const log: LedgerOp[] = [];
  let saves = 0;
  const bridge = useBridge({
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
    [[{ name: "А", share: 33.33 }, { name: "Б", share: 33.33 }, { name: "В", share: 33.33 }], true],
    [[{ name: "А", share: 50 }, { name: "Б", share: 49.98 }], false],
    [[{ name: "А", share: 100 }], false],
    [[{ name: "А", share: 100 }, { name: "Б", share: 0 }], false],
    [[{ name: " ", share: 50 }, { name: "Б", share: 50 }], false],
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
    useBridge({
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
    useBridge({ ledger_get: () => answers.shift() });
    const first = loadLedger();
    await loadLedger();
    slow.resolve({ ...ledger(), version: 3 });
    await first;
    await flush();
    expect(ledgerStore.get().ledger?.version).toBe(9);
  });
});

describe("needs sorting", () => {
  const tx = (id: number, kind: string, amount: number, extra: Partial<Transaction> = {}): Transaction => ({ id, timestamp: 100, dateText: "", title: kind, kind, status: "completed", amount, currency: "₽", ...extra });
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
