import { describe, expect, it } from "vitest";
import { groupCatalog, MAX_GAMES, searchGames, type CatalogSection } from "../src/lots/catalog";
import { headerLine } from "../src/lots/header";
import type { LotsView } from "../src/lots/types";

const sections: CatalogSection[] = [
  { nodeId: 1, gameId: 1, game: "Counter-Strike 2", name: "Скины" },
  { nodeId: 2, gameId: 2, game: "Dota 2", name: "Аккаунты" },
  { nodeId: 3, gameId: 3, game: "Roblox", name: "Робуксы" },
  { nodeId: 4, gameId: 4, game: "Telegram", name: "Звёзды" },
  { nodeId: 5, gameId: 5, game: "Stalcraft", name: "Аккаунты" },
  { nodeId: 6, gameId: 6, game: "World of Tanks", name: "Золото" },
  { nodeId: 7, gameId: 7, game: "Roblox Studio Tools", name: "Скрипты" },
  { nodeId: 8, gameId: 8, game: "My Roblox Friends", name: "Друзья" },
];
const games = groupCatalog(sections);
const names = (q: string) => searchGames(games, q).games.map((g) => g.name);

describe("game search", () => {
  it.each([
    ["кс", ["Counter-Strike 2"]],
    ["дота", ["Dota 2"]],
    ["тг", ["Telegram"]],
    ["роблокс", ["Roblox", "Roblox Studio Tools", "My Roblox Friends"]],
    ["wot", ["World of Tanks"]],
    ["counterstrike", ["Counter-Strike 2"]],
    ["звезды", ["Telegram"]],
    ["аккаунты dota", ["Dota 2"]],
    ["friends roblox", ["My Roblox Friends"]],
    ["нетакойигры", []],
  ])("%s", (query, want) => {
    expect(names(query)).toEqual(want);
  });

  it("lists at most 120 games and says there are more", () => {
    const many = groupCatalog(Array.from({ length: 130 }, (_, i) => ({ nodeId: i, gameId: i, game: `Game ${i}`, name: "Разное" })));
    const found = searchGames(many, "game");
    expect([found.games.length, found.more]).toEqual([MAX_GAMES, true]);
  });
});

describe("header line", () => {
  const snap = (n: number, fullAt = 0): LotsView => ({
    lots: Array.from({ length: n }, (_, i) => ({ id: i, nodeId: 1, title: "", price: 1, currency: "₽", auto: false, active: i % 2 === 0 })),
    sections: [],
    fetchedAt: 0,
    fullAt,
  });
  const NOW = 1_000_000;
  it.each([
    ["idle, nothing", { snapshot: null, loading: false, progress: null, wait: null }, "Ваши предложения на Zuvelo"],
    ["loading, nothing", { snapshot: null, loading: true, progress: null, wait: null }, "Загружаем профиль Zuvelo"],
    ["first scan", { snapshot: snap(2), loading: true, progress: { done: 1, total: 3, stage: "sections" }, wait: null }, "2 лота · Загружаем разделы: 1 из 3"],
    [
      "rescan",
      { snapshot: snap(5, 9), loading: true, progress: { done: 0, total: 2, stage: "sections" }, wait: null },
      "5 лотов · Обновляем изменившиеся разделы: 0 из 2",
    ],
    ["nothing to load", { snapshot: null, loading: true, progress: { done: 0, total: 0, stage: "sections" }, wait: null }, "Всё актуально, проверяем профиль"],
    [
      "wait counts down",
      { snapshot: snap(1), loading: true, progress: null, wait: { seconds: 40, at: NOW - 15_500 } },
      "1 лот · Zuvelo попросил подождать, догружу разделы через 25 сек",
    ],
    [
      "wait announced after the last tick",
      { snapshot: snap(1), loading: true, progress: null, wait: { seconds: 40, at: NOW + 300 } },
      "1 лот · Zuvelo попросил подождать, догружу разделы через 40 сек",
    ],
    ["idle", { snapshot: snap(3), loading: false, progress: null, wait: null }, "3 лота · активных 2"],
  ] as const)("%s", (_n, state, want) => {
    expect(headerLine(state as never, NOW)).toBe(want);
  });
});
