// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { PromoSections } from "../src/plugins/promo/PromoPage";
import { chatState, newChat, peekLines, promoHead, type Peek, type PromoChat } from "../src/plugins/promo/promo";
import { forgetCatalog } from "../src/lots/catalog";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { domHost, flush, installBridge } from "./helpers";

const chat = (over: Partial<PromoChat> = {}): PromoChat => ({
  id: 1,
  gameId: 10,
  game: "Rust",
  texts: ["Скупаю ресурсы"],
  intervalMinutes: 60,
  enabled: true,
  ...over,
});

describe("status and state lines", () => {
  it.each([
    [false, [chat()], "Выключена"],
    [true, [chat({ enabled: false })], "Включите хотя бы одно объявление ниже"],
    [true, [chat({ texts: [] })], "Включите хотя бы одно объявление ниже"],
    [true, [chat()], "Сервер пишет в 1 чат круглосуточно"],
    [true, [chat(), chat({ id: 2, gameId: 11 })], "Сервер пишет в 2 чата круглосуточно"],
    [true, Array.from({ length: 5 }, (_, i) => chat({ id: i, gameId: i })), "Сервер пишет в 5 чатов круглосуточно"],
  ])("head %#", (on, chats, line) => {
    expect(promoHead(on, chats)).toBe(line);
  });

  const now = 1_000_000;
  it.each([
    [chat({ texts: [" "] }), undefined, true, "Напишите текст и включите"],
    [chat({ enabled: false }), undefined, true, "Выключено"],
    [chat({ intervalMinutes: 120 }), undefined, false, "Раз в 2 ч, рассылка выключена"],
    [chat(), undefined, true, "Сервер скоро проверит чат"],
    [chat(), { gameId: 10, note: "Zuvelo скрыл сообщение", problem: true, nextAt: now + 600 }, true, "Zuvelo скрыл сообщение"],
    [chat(), { gameId: 10, note: "Ваше сообщение ещё видно", problem: false, nextAt: now + 600 }, true, "Ваше сообщение ещё видно · проверка через 10 мин"],
    [chat(), { gameId: 10, note: "Объявление отправлено", problem: false, nextAt: now + 1800 }, true, "следующее через 30 мин"],
  ] as const)("chat state %#", (c, entry, on, line) => {
    expect(chatState(c, entry, on, now).text).toBe(line);
  });

  it("a look at the chat tells what was hidden and whether the own message is still seen", () => {
    const peek: Peek = { exists: true, total: 10, hidden: 2, mineVisible: true, mineHidden: true, messages: [] };
    expect(peekLines(peek, "Rust").map((l) => l.text)).toEqual([
      "Из последних 10 сообщений Zuvelo скрыл 2. Ваше сообщение ещё на виду, новое сервер пока не отправит.",
      "Zuvelo уже скрывал ваше сообщение в этом чате. Проверьте текст, прежде чем включать.",
    ]);
    expect(peekLines({ ...peek, exists: false }, "Rust")[0]!.text).toBe(
      "У «Rust» нет общего чата на Zuvelo, объявление отправлять некуда. Удалите его и выберите другую игру.",
    );
    expect(peekLines({ ...peek, hidden: 0, mineVisible: false, mineHidden: false }, "Rust")).toEqual([]);
  });

  it("a new chat starts off with a fresh id", () => {
    expect(newChat(5, "Dota 2", [chat({ id: 3 }), chat({ id: 7 })])).toEqual({
      id: 8,
      gameId: 5,
      game: "Dota 2",
      texts: [],
      intervalMinutes: 60,
      enabled: false,
    });
  });
});

describe("the buyback page", () => {
  beforeEach(() => {
    resetSettingsStore();
    forgetCatalog();
  });
  const dom = domHost();
  const text = () => document.body.textContent ?? "";
  const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label) as HTMLButtonElement | undefined;
  const peek: Peek = {
    exists: true,
    total: 3,
    hidden: 0,
    mineVisible: false,
    mineHidden: false,
    messages: [{ id: 1, author: "x", text: "Продам акк", mine: false }],
  };

  const open = async (chats: PromoChat[]) => {
    settingsStore.set({ settings: { promo: { enabled: true, chats } } });
    const saves: unknown[] = [];
    const bridge = installBridge({
      promo_peek: () => peek,
      settings_save: ({ settings }: { settings: unknown }) => {
        saves.push(settings);
        return settings;
      },
      zuvelo_catalog: () => [
        { nodeId: 1, gameId: 10, game: "Rust", name: "Аккаунты" },
        { nodeId: 2, gameId: 20, game: "Chess", name: "Прочее" },
      ],
    });
    await act(async () => {
      dom.root.render(<PromoSections />);
      await flush(20);
    });
    return { bridge, saves };
  };
  const write = async (index: number, value: string) => {
    const area = document.querySelectorAll("textarea")[index] as HTMLTextAreaElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, value);
      area.dispatchEvent(new Event("input", { bubbles: true }));
      area.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
      await flush(20);
    });
  };

  it("warns on selling words and contacts; a contact is never saved", async () => {
    const { saves } = await open([chat()]);
    expect(text()).toContain("Продам акк");
    await write(0, "Скупаю, продам");
    expect(document.querySelector('[data-testid="promo-warning-sale"]')).not.toBeNull();
    await write(0, "Buying gold, selling skins");
    expect(document.querySelector('[data-testid="promo-warning-sale"]')).not.toBeNull();
    await write(0, "Скупаю, звоните +7 999 123-45-67");
    expect(document.querySelector('[data-testid="promo-warning-contact"]')?.textContent).toBe(
      "Похоже на контакт или ссылку. В чатах Zuvelo они запрещены (п. 1.1), такой текст не сохранится.",
    );
    expect(saves).toEqual([]);
    await write(0, "Скупаю скины");
    expect(saves).toHaveLength(1);
  });

  it("the counter turns amber above 450 characters", async () => {
    await open([chat()]);
    const counter = () => document.querySelector('[data-testid="promo-counter"]')!;
    await write(0, "яя ".repeat(149) + "яяя");
    expect(counter().textContent).toBe("450 / 500");
    expect(counter().className).not.toContain("tone-warning");
    await write(0, "яя ".repeat(150) + "я");
    expect(counter().textContent).toBe("451 / 500");
    expect(counter().className).toContain("tone-warning");
  });

  it("offers no fourth variant", async () => {
    await open([chat({ texts: ["Скупаю 1", "Скупаю 2"] })]);
    await act(async () => {
      button("Ещё вариант")!.click();
      await flush();
    });
    expect(document.querySelectorAll("textarea")).toHaveLength(3);
    expect(button("Ещё вариант")).toBeUndefined();
  });

  it("refuses a second chat for a game and a game without a general chat", async () => {
    const { bridge } = await open([chat()]);
    await act(async () => {
      button("Добавить чат")!.click();
      await flush(20);
    });
    const game = (name: string) => [...document.querySelectorAll(".picker-game")].find((b) => b.textContent?.includes(name)) as HTMLButtonElement;
    await act(async () => {
      game("Rust").click();
      await flush(20);
    });
    expect(text()).toContain("Для «Rust» объявление уже есть, в один чат хватит одного");
    bridge.handlers.promo_peek = () => ({ ...peek, exists: false });
    await act(async () => {
      game("Chess").click();
      await flush(20);
    });
    expect(text()).toContain("У «Chess» нет общего чата на Zuvelo. Выберите другую игру");
  });

  it("the same game in three regions is three entries, and the chat keeps the region", async () => {
    const { bridge, saves } = await open([]);
    bridge.handlers.zuvelo_catalog = () => [
      { nodeId: 1, gameId: 31, game: "Mythic Quest", region: "RU", name: "Золото" },
      { nodeId: 2, gameId: 32, game: "Mythic Quest", region: "EU", name: "Золото" },
      { nodeId: 3, gameId: 33, game: "Mythic Quest", region: "US", name: "Золото" },
    ];
    await act(async () => {
      button("Добавить чат")!.click();
      await flush(20);
    });
    const entries = [...document.querySelectorAll(".picker-game")].map((b) => b.textContent?.replace(/^\S+\s*/, ""));
    expect(entries).toEqual(["Mythic QuestRU", "Mythic QuestEU", "Mythic QuestUS"]);
    await act(async () => {
      ([...document.querySelectorAll(".picker-game")][1] as HTMLButtonElement).click();
      await flush(20);
    });
    const promo = (saves.at(-1) as { promo: { chats: PromoChat[] } }).promo;
    expect(promo.chats.map((c) => [c.gameId, c.game])).toEqual([[32, "Mythic Quest (EU)"]]);
  });
});
