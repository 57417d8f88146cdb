import { beforeEach, describe, expect, it } from "vitest";
import { booksStore, loadBooks, profitOf, weekChange, type Books, type Deal } from "../src/finance/books";
import { deferred, installBridge } from "./helpers";

const deal = (extra: Partial<Deal>): Deal => ({
  plugin: "ai",
  code: "A",
  title: "Подписка",
  at: 1000,
  status: "done",
  cost: 60,
  costKind: "exact",
  sale: 100,
  ...extra,
});

describe("profit from the books", () => {
  it("counts done deals, keeps refunds, pending, tests and unknown costs apart", () => {
    const profit = profitOf(
      {
        deals: [
          deal({}),
          deal({ sale: 0.1, cost: 0.05 }),
          deal({ status: "refund" }),
          deal({ status: "deal", sale: 7 }),
          deal({ test: true }),
          deal({ plugin: "steam", costKind: "unknown", cost: null }),
          deal({ at: 10 }),
        ],
        wallets: [],
        days: [],
      },
      500,
    );
    expect(profit).toMatchObject({ orders: 3, refunds: 1, pendingCents: 700, saleCents: 10010, costCents: 6005, profitCents: 4005, unknownCost: 1 });
    expect(profit.categories.map((c) => [c.id, c.orders])).toEqual([
      ["ai", 2],
      ["unknown", 1],
    ]);
    expect(profit.days).toHaveLength(1);
  });

  it("keeps only the latest answer", async () => {
    const slow = deferred<unknown>();
    const answers = [slow.promise, Promise.resolve({ deals: [deal({ title: "новое" })], wallets: [], days: [] })];
    installBridge({ books_view: () => answers.shift() });
    const first = loadBooks(1);
    await loadBooks(1, true);
    slow.resolve({ deals: [deal({ title: "старое" })], wallets: [], days: [] });
    await first;
    expect(booksStore.get().books?.deals[0].title).toBe("новое");
  });
});

beforeEach(() => booksStore.replace({ books: null, error: null, loading: false }));

describe("wallets over the week", () => {
  const now = new Date(2026, 5, 15, 12);
  const wallets = [
    { key: "Zuvelo", rub: 1500.5, fresh: true },
    { key: "DORade", rub: 200, fresh: true },
  ];
  it.each([
    [
      "the last record at least a week old, either record shape",
      [
        { day: "2026-06-07", wallets: { Zuvelo: 900, DORade: 100 } },
        {
          day: "2026-06-08",
          wallets: [
            { key: "Zuvelo", rub: 1000 },
            { key: "DORade", rub: 100 },
          ],
        },
        { day: "2026-06-10", wallets: { Zuvelo: 5 } },
      ],
      null,
      60050,
    ],
    ["only the business's wallets", [{ day: "2026-06-01", wallets: { Zuvelo: 1000, DORade: 0 } }], ["Zuvelo"], 50050],
    ["no record old enough", [{ day: "2026-06-09", wallets: { Zuvelo: 1 } }], null, null],
  ] as [string, Books["days"], string[] | null, number | null][])("%s", (_, days, keys, change) => {
    expect(weekChange({ deals: [], wallets, days }, now, keys)).toBe(change);
  });
});
