import { describe, expect, it } from "vitest";
import { lotsByProfit, walletsOn, type Books, type Deal } from "../src/finance/books";
import { partnerFigures, payoutSplit, startDifference, type Entry, type Ledger } from "../src/finance/ledger";

const partners = [
  { id: "a", name: "Аня", share: 60 },
  { id: "b", name: "Борис", share: 40 },
];
let n = 0;
const entry = (type: Entry["type"], who: string | null, amount: number, extra: Partial<Entry> = {}): Entry => ({
  id: `e${++n}`,
  type,
  who,
  amount,
  currency: "rub",
  at: 1000,
  ...extra,
});
const ledger = (entries: Entry[], terms: Ledger["terms"] = "shares"): Ledger => ({ version: 1, partners, include: [], terms, since: 1000, entries });

describe("partner figures", () => {
  // entries, terms, profit in cents -> [invested, owed] per partner in cents
  const cases: [string, Entry[], Ledger["terms"], number, [number, number][]][] = [
    [
      "no money moved",
      [],
      "shares",
      0,
      [
        [0, 0],
        [0, 0],
      ],
    ],
    [
      "profit by shares on top of deposits",
      [entry("invest", "a", 1000), entry("invest", "b", 500)],
      "shares",
      10000,
      [
        [100000, 106000],
        [50000, 54000],
      ],
    ],
    [
      "taken and paid out lower what is owed",
      [entry("invest", "a", 100), entry("take", "a", 30), entry("payout", "b", 10)],
      "shares",
      0,
      [
        [10000, 7000],
        [0, -1000],
      ],
    ],
    [
      "shared money put in counts for each by share",
      [entry("invest", null, 100), entry("invest", "b", 1)],
      "shares",
      0,
      [
        [6000, 6000],
        [4100, 4100],
      ],
    ],
    [
      "a removed entry counts nothing",
      [entry("invest", "a", 100, { removed: true })],
      "shares",
      0,
      [
        [0, 0],
        [0, 0],
      ],
    ],
    [
      "a loss by shares makes the partner without deposits owe",
      [entry("invest", "a", 100)],
      "shares",
      -5000,
      [
        [10000, 7000],
        [0, -2000],
      ],
    ],
    [
      "a loss under deposits comes off the deposits only",
      [entry("invest", "a", 100)],
      "deposits",
      -5000,
      [
        [10000, 5000],
        [0, 0],
      ],
    ],
    [
      "a loss under deposits splits by what each put in",
      [entry("invest", "a", 300), entry("invest", "b", 100)],
      "deposits",
      -4000,
      [
        [30000, 27000],
        [10000, 9000],
      ],
    ],
    [
      "profit under deposits still splits by shares",
      [entry("invest", "a", 300)],
      "deposits",
      1000,
      [
        [30000, 30600],
        [0, 400],
      ],
    ],
  ];
  it.each(cases)("%s", (_name, entries, terms, profit, want) => {
    const figures = partnerFigures(ledger(entries, terms), profit);
    expect(figures.map((f) => [f.investedCents, f.owedCents])).toEqual(want);
    // The profit parts always add up to the whole profit.
    expect(figures.reduce((s, f) => s + f.profitCents, 0)).toBe(profit);
  });
});

describe("payouts", () => {
  const figures = (owed: [number, number], invested: [number, number]) =>
    partners.map((p, i) => ({ ...p, investedCents: invested[i], takenCents: 0, profitCents: owed[i] - invested[i], owedCents: owed[i] }));
  // total, owed, invested -> [deposit, profit] per partner
  const cases: [string, number, [number, number], [number, number], [number, number][]][] = [
    [
      "no deposits: all by shares",
      10000,
      [6000, 4000],
      [0, 0],
      [
        [0, 6000],
        [0, 4000],
      ],
    ],
    [
      "less than the deposits: deposits only, by what is left of them",
      3000,
      [10000, 5000],
      [10000, 5000],
      [
        [2000, 0],
        [1000, 0],
      ],
    ],
    [
      "exactly the deposits",
      15000,
      [12000, 6000],
      [10000, 5000],
      [
        [10000, 0],
        [5000, 0],
      ],
    ],
    [
      "a cent over the deposits goes by shares",
      15001,
      [12000, 6000],
      [10000, 5000],
      [
        [10000, 1],
        [5000, 0],
      ],
    ],
    [
      "a deposit eaten by a loss is paid only as far as it is owed",
      5000,
      [4000, 0],
      [10000, 0],
      [
        [4000, 600],
        [0, 400],
      ],
    ],
    [
      "nothing to pay",
      0,
      [6000, 4000],
      [1000, 0],
      [
        [0, 0],
        [0, 0],
      ],
    ],
  ];
  it.each(cases)("%s", (_name, total, owed, invested, want) => {
    const split = payoutSplit(total, figures(owed, invested));
    expect(split.map((s) => [s.depositCents, s.profitCents])).toEqual(want);
    expect(split.reduce((s, p) => s + p.depositCents + p.profitCents, 0)).toBe(Math.max(0, total));
  });

  it("three partners of 33/33/34 % get parts adding up to exactly 100,00", () => {
    const three = [33, 33, 34].map((share, i) => ({ id: String(i), name: String(i), share, investedCents: 0, takenCents: 0, profitCents: 0, owedCents: 0 }));
    const split = payoutSplit(10000, three);
    expect(split.map((s) => s.profitCents)).toEqual([3300, 3300, 3400]);
    const odd = payoutSplit(10001, three).map((s) => s.profitCents);
    expect(odd.reduce((a, b) => a + b, 0)).toBe(10001);
  });
});

describe("the starting difference", () => {
  const books = (days: Books["days"]): Books => ({ deals: [], wallets: [], days });
  const at = (day: string) => Math.floor(new Date(`${day}T12:00:00`).getTime() / 1000);

  it("takes the last daily record up to the start, of the business's wallets only", () => {
    const b = books([
      { day: "2026-12-01", wallets: { Zuvelo: 100, DORade: 50 } },
      {
        day: "2026-12-03",
        wallets: [
          { key: "Zuvelo", rub: 300 },
          { key: "DORade", rub: 20 },
        ],
      },
      { day: "2026-12-05", wallets: { Zuvelo: 999 } },
    ]);
    expect(walletsOn(b, at("2026-12-04"))).toBe(32000);
    expect(walletsOn(b, at("2026-12-03"), ["Zuvelo"])).toBe(30000);
    expect(walletsOn(b, at("2026-12-02"), ["Zuvelo"])).toBe(10000);
    expect(walletsOn(b, at("2026-11-30"))).toBeNull();
  });

  it.each([
    ["more money than deposits", 50000, [entry("invest", "a", 400)], 10000],
    ["less money than deposits", 30000, [entry("invest", "a", 400)], -10000],
    ["the same", 40000, [entry("invest", "a", 400)], 0],
    ["deposits after the start are not counted", 40000, [entry("invest", "a", 400), entry("invest", "b", 100, { at: 1001 })], 0],
  ] as const)("%s", (_name, wallets, entries, want) => {
    expect(startDifference({ since: 1000, entries: [...entries] }, wallets)).toBe(want);
  });

  it("no record of the start day gives no difference", () => {
    expect(startDifference({ since: 1000, entries: [] }, null)).toBeNull();
  });
});

describe("a category's lots by profit", () => {
  const deal = (title: string, sale: number, cost: number | null, status = "done"): Deal => ({
    plugin: "ai",
    code: title + sale,
    title,
    at: 1,
    status,
    cost,
    costKind: "exact",
    sale,
  });
  it("sums each lot's profit, best first and the losing ones worst first", () => {
    const { best, worst } = lotsByProfit([
      deal("ChatGPT", 1200, 900),
      deal("ChatGPT", 1300, 900),
      deal("Midjourney", 500, 700),
      deal("Claude", 1000, 999.99),
      deal("Gemini", 100, 200, "refund"),
      deal("Gemini", 100, null),
      deal("Ровно", 500, 500),
    ]);
    expect(best).toEqual([
      { title: "ChatGPT", profitCents: 70000 },
      { title: "Claude", profitCents: 1 },
    ]);
    expect(worst).toEqual([{ title: "Midjourney", profitCents: -20000 }]);
  });
});
