import { describe, expect, it } from "vitest";
import {
  duplicateIds,
  filterCounts,
  groupGames,
  matchesSearch,
  mergeSection,
  newPrice,
  rentHours,
  sortLots,
  stockBadge,
  type RentInfo,
} from "../src/lots/rules";
import type { LotItem, SectionView } from "../src/lots/types";

const lot = (id: number, nodeId: number, over: Partial<LotItem> = {}): LotItem => ({
  id,
  nodeId,
  title: `Лот ${id}`,
  price: 100,
  currency: "₽",
  auto: false,
  active: true,
  ...over,
});
const ids = (lots: LotItem[]) => lots.map((l) => l.id);

describe("merging a section", () => {
  const shown = [lot(1, 10), lot(2, 20), lot(3, 20), lot(4, 30)];
  it.each([
    ["first section", 10, [lot(9, 10)], [9, 2, 3, 4]],
    ["middle section, fewer lots", 20, [lot(8, 20)], [1, 8, 4]],
    ["last section, emptied", 30, [], [1, 2, 3]],
    ["new section goes to the end", 40, [lot(7, 40), lot(6, 40)], [1, 2, 3, 4, 7, 6]],
  ])("%s", (_name, node, fresh, want) => {
    expect(ids(mergeSection(shown, node, fresh))).toEqual(want);
  });
});

describe("search and filters", () => {
  const section: SectionView = { nodeId: 10, gameId: 1, game: "Roblox", name: "Робуксы", scanned: true };
  it.each([
    ["ё read as е", { title: "Ёлка" }, "елка", true],
    ["е query finds ё in title", { title: "Зелёный" }, "ЗЕЛЕН", true],
    ["server", { server: "EU West" }, "west", true],
    ["game name", {}, "roblox", true],
    ["section name", {}, "робукс", true],
    ["lot id", {}, "123", true],
    ["no match", {}, "steam", false],
  ])("%s", (_n, over, query, want) => {
    expect(matchesSearch(lot(123, 10, over), section, query)).toBe(want);
  });

  it("counts low stock and rentals by their rules", () => {
    const rent = new Map<number, RentInfo>([
      [5, { free: 1 }],
      [6, { free: 10 }],
      [7, { noMoney: true, free: 10 }],
    ]);
    const lots = [
      lot(1, 1, { auto: true, amount: 3 }), // low: auto with 3
      lot(2, 1, { auto: true, amount: 4 }), // not low
      lot(3, 1, { auto: false, amount: 1 }), // no auto: not low
      lot(4, 1, { title: "Аренда аккаунта", active: false }),
      lot(5, 1), // bound, one free: low + rent
      lot(6, 1), // bound, plenty: rent only
      lot(7, 1), // bound, supplier short of money: low
      lot(8, 1, { title: "Steam RENT 3h" }),
      lot(9, 1, { title: "Parent account" }), // "rent" inside a word is not a rental
    ];
    expect(filterCounts(lots, rent)).toEqual({ all: 9, active: 8, inactive: 1, auto: 2, low: 3, rent: 5 });
  });
});

describe("sorts, duplicates, groups", () => {
  it("sorts by price and title, keeping the section order by default", () => {
    const lots = [lot(1, 1, { price: 50, title: "б" }), lot(2, 1, { price: 10, title: "В" }), lot(3, 1, { price: 30, title: "а" })];
    expect(ids(sortLots(lots, "default"))).toEqual([1, 2, 3]);
    expect(ids(sortLots(lots, "priceAsc"))).toEqual([2, 3, 1]);
    expect(ids(sortLots(lots, "priceDesc"))).toEqual([1, 3, 2]);
    expect(ids(sortLots(lots, "title"))).toEqual([3, 1, 2]);
  });

  it("finds duplicates within one section only, never by empty titles", () => {
    const lots = [
      lot(1, 1, { title: "Ёж, 100 шт!", server: "EU" }),
      lot(2, 1, { title: "еж 100 шт", server: "eu" }),
      lot(3, 2, { title: "еж 100 шт", server: "eu" }),
      lot(4, 1, { title: "!!!" }),
      lot(5, 1, { title: "" }),
      lot(6, 1, { title: "еж 100 шт", server: "US" }),
    ];
    expect([...duplicateIds(lots)].sort()).toEqual([1, 2]);
  });

  it("groups sections by game, unknown games by section, most lots first", () => {
    const sections: SectionView[] = [
      { nodeId: 1, gameId: 7, game: "Dota 2", name: "Аккаунты", scanned: true },
      { nodeId: 2, gameId: null, game: null, name: "Раздел 2", scanned: true },
      { nodeId: 3, gameId: 7, game: "Dota 2", name: "Предметы", scanned: true },
    ];
    const groups = groupGames(sections, [lot(1, 2), lot(2, 1), lot(3, 3), lot(4, 3)]);
    expect(groups.map((g) => [g.name, g.count, g.sections.length])).toEqual([
      ["Dota 2", 3, 2],
      ["Раздел 2", 1, 1],
    ]);
  });

  it("drops sections left without lots, apart from the one shown", () => {
    const sections: SectionView[] = [
      { nodeId: 1, gameId: 7, game: "Dota 2", name: "Предметы", scanned: true },
      { nodeId: 2, gameId: 7, game: "Dota 2", name: "Аккаунты", scanned: true },
      { nodeId: 3, gameId: 8, game: "Roblox", name: "Робуксы", scanned: true },
    ];
    const names = (keep: number | null) => groupGames(sections, [lot(1, 1)], keep).map((g) => [g.name, g.sections.map((s) => s.section.nodeId)]);
    expect(names(null)).toEqual([["Dota 2", [1]]]);
    expect(names(3)).toEqual([
      ["Dota 2", [1]],
      ["Roblox", [3]],
    ]);
  });
});

describe("price preview", () => {
  it.each([
    ["percent up", 100, "percent", 10, 110],
    ["percent down rounds to cents", 33.33, "percent", -10, 30],
    ["delta", 19.99, "delta", 0.015, 20.01],
    ["set", 5, "set", 7.777, 7.78],
    ["zero percent sends nothing", 100, "percent", 0, null],
    ["zero delta sends nothing", 100, "delta", 0, null],
    ["set 0 sends nothing", 100, "set", 0, null],
    ["negative set sends nothing", 100, "set", -1, null],
  ] as const)("%s", (_n, price, mode, value, want) => {
    expect(newPrice(price, mode, value)).toBe(want);
  });
});

describe("rental lots", () => {
  it.each([
    [{ free: 5 }, null],
    [{ free: 2 }, "мало · 2 аккаунта"],
    [{ free: 1 }, "мало · 1 аккаунт"],
    [{ free: 0 }, "аккаунты закончились"],
    [{ free: 0, noMoney: true }, "мало денег на DORade"],
    [{ free: null }, null],
  ] as const)("stock %o", (info, want) => {
    expect(stockBadge(info)).toBe(want);
  });
  it.each([
    [3, "3 ч"],
    [24, "1 день"],
    [72, "3 дня"],
    [36, "36 ч"],
  ])("%i hours read %s", (hours, want) => {
    expect(rentHours(hours)).toBe(want);
  });
});
