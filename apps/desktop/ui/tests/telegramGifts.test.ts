import { beforeEach, describe, expect, it } from "vitest";
import {
  autoBindGifts,
  bindNft,
  freeGiftLots,
  giftByName,
  transferLocked,
  type NftBinding,
  giftForLot,
  giftForStars,
  readMarket,
  readSticker,
  starsAsGift,
  type CatalogGift,
  type GiftBinding,
} from "../src/plugins/telegram/giftLots";
import { readTelegramProduct } from "../src/plugins/telegram/product";
import { resetTelegramPage, syncGiftLots } from "../src/plugins/telegram/store";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { installBridge } from "./helpers";

const CATALOG: CatalogGift[] = [
  { id: "bear", name: "Мишка", stars: 15, convert: 13 },
  { id: "bigbear", name: "Плюшевый мишка", stars: 50, convert: 43 },
  { id: "rose", name: "Роза", stars: 25, convert: 21 },
  { id: "cake", name: "Торт", stars: 50, convert: 43 },
  { id: "ring", name: "Кольцо", stars: 100, convert: 85, limited: true, soldOut: true },
  { id: "ring2", name: "Ёлка", stars: 120, convert: 85 },
  { id: "heart", name: "Сердце", stars: 15, convert: 13 },
];

describe("a gift named in the title", () => {
  it.each([
    ["Мишка в подарок Telegram", "bear"],
    ["МИШКА", "bear"],
    ["Подарю плюшевый мишка", "bigbear"], // the longer name wins
    ["Роза, быстро", "rose"],
    ["Розарий", null], // inside another word
    ["Сердцем", null],
    ["Елка на Новый год", "ring2"], // ё and е read alike
    ["Подарок Telegram", null],
  ])("%s", (title, id) => {
    expect(giftByName(title, CATALOG)?.id ?? null).toBe(id);
  });
});

describe("N звёзд подарком", () => {
  it.each([
    ["13 звёзд подарком", 13],
    ["43 звезды подарком", 43],
    ["1 000 звёзд подарком в Telegram", 1000],
    ["100 звёзд по username", null],
    ["Звёзды подарком", null],
    ["0 звёзд подарком", null],
  ])("%s", (title, n) => {
    expect(starsAsGift(title)).toBe(n);
  });

  it("picks a gift that converts to exactly N: on sale first, then the cheapest", () => {
    expect(giftForStars(13, CATALOG)?.id).toBe("bear"); // bear and heart both 15, first kept
    expect(giftForStars(85, CATALOG)?.id).toBe("ring2"); // the cheaper ring is sold out
    expect(giftForStars(43, CATALOG)?.id).toBe("bigbear");
    // one step either side of a conversion value binds nothing
    expect(giftForStars(42, CATALOG)).toBeNull();
    expect(giftForStars(44, CATALOG)).toBeNull();
  });

  it("the stars reading leaves such a lot to the gifts", () => {
    const controls = [{ name: "q", label: "Количество звёзд", kind: { type: "text" } }];
    expect(readTelegramProduct(controls, new Map([["q", "50"]]), "50 звёзд подарком", "Звёзды").product).toBeNull();
    expect(readTelegramProduct(controls, new Map([["q", "50"]]), "50 звёзд по username", "Звёзды").product).toEqual({ kind: "stars", quantity: 50 });
  });
});

describe("which lots bind", () => {
  const lot = (id: number, title: string, section: string, game = "Telegram") => ({ id, title, game, section });
  it.each([
    ["gifts section by name", lot(1, "Роза", "Подарки"), "rose"],
    ["stars section, N звёзд подарком", lot(2, "21 звезда подарком", "Звёзды"), "rose"],
    ["stars section, a gift's name is not enough", lot(3, "Роза", "Звёзды"), null],
    ["gifts section, stars phrase is not a name", lot(4, "21 звезда подарком", "Подарки"), null],
    ["another game", lot(5, "Роза", "Подарки", "Steam"), null],
    ["Premium section", lot(6, "Мишка", "Premium"), null],
  ])("%s", (_n, l, id) => {
    expect(giftForLot(l, CATALOG)?.id ?? null).toBe(id);
  });

  it("keeps bound, unbound-by-hand and Premium/stars lots as they are", () => {
    const had: GiftBinding = { lotId: 1, title: "Роза", giftId: "cake", gift: "Торт", stars: 50, count: 1 };
    const lots = [
      lot(1, "Роза", "Подарки"),
      lot(2, "Торт", "Подарки"),
      lot(3, "Мишка", "Подарки"),
      lot(4, "13 звёзд подарком", "Звёзды"),
      lot(5, "Ничего", "Подарки"),
    ];
    const out = autoBindGifts([had], [2], [3], lots, CATALOG);
    expect(out.bound).toEqual([{ lotId: 4, title: "13 звёзд подарком", giftId: "bear", gift: "Мишка", stars: 15, count: 1 }]);
    expect(out.lots.map((b) => b.lotId)).toEqual([1, 4]);
    expect(out.lots[0]).toBe(had);
  });
});

describe("binding saved from the gifts tab", () => {
  beforeEach(() => {
    resetSettingsStore();
    resetTelegramPage();
  });
  it("saves new bindings once, skips Premium lots and the lots unbound by hand", async () => {
    settingsStore.set({
      settings: { telegram: { lots: [{ lotId: 7, title: "x", kind: "stars", months: 0, stars: 100 }], gifts: { lots: [], skippedLots: [8] } } } as never,
    });
    const bridge = installBridge({ settings_save: (a: { settings: unknown }) => a.settings });
    const lots = [
      { id: 6, title: "Торт Telegram", game: "Telegram", section: "Подарки" },
      { id: 7, title: "Торт", game: "Telegram", section: "Подарки" },
      { id: 8, title: "Роза", game: "Telegram", section: "Подарки" },
    ];
    expect(await syncGiftLots(lots, CATALOG)).toBe(1);
    expect(await syncGiftLots(lots, CATALOG)).toBe(0);
    expect(bridge.calls.filter((c) => c.command === "settings_save")).toHaveLength(1);
    const gifts = (settingsStore.get().settings as { telegram: { gifts: { lots: GiftBinding[]; skippedLots: number[] } } }).telegram.gifts;
    expect(gifts).toEqual({ lots: [{ lotId: 6, title: "Торт Telegram", giftId: "cake", gift: "Торт", stars: 50, count: 1 }], skippedLots: [8] });
  });
});

describe("market of similar lots", () => {
  it.each([
    [{ rivals: [{ price: 90 }, { price: 70.5 }, { price: 120 }] }, { count: 3, cheapest: 70.5 }],
    [{ rivals: [{ price: null }, { price: 0 }] }, { count: 2, cheapest: null }],
    [{ rivals: [] }, { count: 0, cheapest: null }],
    [null, { count: 0, cheapest: null }],
  ])("%#", (answer, look) => {
    expect(readMarket(answer)).toEqual(look);
  });
});

describe("gift pictures", () => {
  it.each([
    ["png data", { mime: "image/png", data: "iVBORw0KGgo=" }, { src: "data:image/png;base64,iVBORw0KGgo=", animated: false }],
    [
      "animation with a still thumb",
      { mime: "application/x-tgsticker", data: "H4sI", thumb: { mime: "image/webp", data: "UklGRg==" } },
      { src: "data:image/webp;base64,UklGRg==", animated: true },
    ],
    ["animation alone", { mime: "application/x-tgsticker", data: "H4sI" }, { src: null, animated: true }],
    ["https link", { url: "https://cdn.example/rose.webp" }, { src: "https://cdn.example/rose.webp", animated: false }],
    ["other scheme refused", { url: "javascript:alert(1)" }, { src: null, animated: false }],
    ["svg data refused as a string", "data:image/svg+xml;base64,PHN2Zz4=", { src: null, animated: false }],
    ["broken base64", { mime: "image/png", data: "<img>" }, { src: null, animated: false }],
  ])("%s", (_n, answer, picture) => {
    expect(readSticker(answer)).toEqual(picture);
  });
});

describe("NFT lots", () => {
  it.each([
    // can transfer at (s), now (ms) -> locked
    [1000, 999_999, true],
    [1000, 1_000_000, false], // the moment itself is free
    [1000, 1_000_001, false],
    [null, 0, false],
  ])("transfer from %s at %s: locked %s", (at, now, locked) => {
    expect(transferLocked(at, now)).toBe(locked);
  });

  it("one lot per NFT and one NFT per lot", () => {
    const b = (lotId: number, slug: string): NftBinding => ({ lotId, slug, name: slug, transferStars: 25, cost: 0 });
    expect(bindNft([b(1, "a"), b(2, "b")], b(3, "a")).map((x) => [x.lotId, x.slug])).toEqual([
      [2, "b"],
      [3, "a"],
    ]);
    expect(bindNft([b(1, "a"), b(2, "b")], b(2, "c")).map((x) => [x.lotId, x.slug])).toEqual([
      [1, "a"],
      [2, "c"],
    ]);
  });

  it("free lots are the gifts-section lots bound to no gift and no NFT", () => {
    const lots = [
      { id: 1, game: "Telegram", section: "Подарки" },
      { id: 2, game: "Telegram", section: "Подарки" },
      { id: 3, game: "Telegram", section: "Подарки" },
      { id: 4, game: "Telegram", section: "Звёзды" },
      { id: 5, game: "Telegram", section: null, nodeName: "Подарки" },
    ];
    expect(freeGiftLots(lots, [{ lotId: 1 }], [{ lotId: 2 }]).map((l) => l.id)).toEqual([3, 5]);
  });
});
