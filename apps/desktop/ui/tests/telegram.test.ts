import { beforeEach, describe, expect, it } from "vitest";
import {
  autoBind,
  bindingText,
  floorPrice,
  giftsSentence,
  nftProfit,
  parseDecimal,
  phraseWords,
  premiumSentence,
  purchaseRate,
  readMarketLook,
  suggestedPrice,
  unbind,
  wizardErrors,
  wizardWarnings,
  type Reading,
  type TgBinding,
} from "../src/plugins/telegram/rules";
import { checkLines } from "../src/plugins/telegram/ProxyCard";
import { ownTelegramLot, productFormValues, readTelegramProduct, type ProductControl, type TelegramProduct } from "../src/plugins/telegram/product";
import { jobsWithNotes } from "../src/plugins/telegram/Premium";
import { syncTelegramLots, resetTelegramPage } from "../src/plugins/telegram/store";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { toastStore } from "../src/ui/toast";
import { flush, installBridge } from "./helpers";

const READY = { wallet: { address: "EQx" }, fragment: true, jobs: [] };
const star = (lotId: number, stars: number, title = `${stars} звёзд`): TgBinding => ({ lotId, title, kind: "stars", months: 0, stars });

describe("status sentence of Premium и звёзды", () => {
  it.each([
    ["off without wallet", { enabled: false }, { wallet: null, fragment: false }, "Сначала подключите TON-кошелёк и войдите в Fragment"],
    ["off without Fragment", { enabled: false }, { wallet: { address: "EQx" }, fragment: false }, "Сначала подключите TON-кошелёк и войдите в Fragment"],
    ["off and ready", { enabled: false }, READY, "Выключена"],
    ["on, no lots", { enabled: true, lots: [] }, READY, "Включена, но ни один лот не привязан"],
    [
      "lot without product",
      { enabled: true, lots: [star(1, 100), { lotId: 2, title: "x", kind: "stars", months: 0, stars: 0 }] },
      READY,
      "У 1 не выбран товар",
    ],
    [
      "failed and unconfirmed",
      { enabled: true, lots: [star(1, 100)] },
      { ...READY, jobs: [{ status: "failed" }, { status: "unconfirmed" }, { status: "funds" }] },
      "Нужна проверка: 2",
    ],
    ["funds", { enabled: true, lots: [star(1, 100)] }, { ...READY, jobs: [{ status: "funds" }, { status: "waiting" }] }, "Ждут пополнения кошелька: 1"],
    ["buyers", { enabled: true, lots: [star(1, 100)] }, { ...READY, jobs: [{ status: "waiting" }, { status: "confirming" }] }, "Ждём ответа покупателей: 2"],
    ["server message", { enabled: true, lots: [star(1, 100)] }, { ...READY, message: "цены обновлены" }, "Работает · цены обновлены"],
    ["quiet", { enabled: true, lots: [star(1, 100)] }, READY, "Работает, ждём оплаченные заказы"],
  ])("%s", (_name, section, status, text) => {
    expect(premiumSentence(section, status as Record<string, unknown>).text).toBe(text);
  });

  it("gifts: off without an account, waiting buyers when on", () => {
    expect(giftsSentence({ enabled: false }, { signedIn: false }).text).toBe("Сначала подключите аккаунт Telegram");
    expect(giftsSentence({ enabled: false }, { signedIn: true }).text).toBe("Выключена");
    expect(giftsSentence({ enabled: true, lots: [{ lotId: 1 }] }, { signedIn: true, jobs: [{ status: "waiting" }] }).text).toBe("Ждём ответа покупателей: 1");
  });
});

describe("wallet phrase", () => {
  it.each([
    ["", 0, false],
    [Array(11).fill("w").join(" "), 11, false],
    [Array(12).fill("w").join("  \n"), 12, true],
    [Array(13).fill("w").join(" "), 13, false],
    [Array(23).fill("w").join(" "), 23, false],
    [` ${Array(24).fill("w").join(" ")} `, 24, true],
    [Array(25).fill("w").join(" "), 25, false],
  ])("%#: %i words", (text, count, ok) => {
    expect(phraseWords(text)).toEqual({ count, ok });
  });
});

describe("purchase rate", () => {
  it.each([
    // roubles, received, balance, old rate -> rate, old coins
    ["weighted with old coins", 3000, 10, 15, 280, 293.33, 5],
    ["no old rate: this purchase only", 3000, 10, 15, 0, 300, 5],
    ["no old coins: roubles / received", 3000, 10, 10, 280, 300, 0],
    ["balance below received counts no old coins", 3000, 10, 4, 280, 300, 0],
    ["no balance read", 3000, 10, null, 280, 300, 0],
    ["rounded to cents", 1000, 3, null, 0, 333.33, 0],
  ])("%s", (_name, roubles, received, balance, oldRate, rate, oldCoins) => {
    const r = purchaseRate({ roubles, received, balance, oldRate });
    expect(r?.rate).toBe(rate);
    expect(r?.oldCoins).toBe(oldCoins);
  });

  it.each([0, -1, Number.NaN])("nothing for %s coins received: no infinity reaches the settings", (received) => {
    expect(purchaseRate({ roubles: 3000, received, balance: 0, oldRate: 0 })).toBeNull();
  });
});

describe("wizard warnings and errors", () => {
  const base = { pricesError: null, currency: "RUB", orderLimit: 30, chosen: [{ cost: 10 }], coin: "ton" as const };
  it("nothing for roubles and costs within the limit", () => {
    expect(wizardWarnings(base)).toEqual([]);
  });
  it("prices failed, a foreign currency and a limit below the dearest lot", () => {
    const w = wizardWarnings({ ...base, pricesError: "нет связи", currency: "USD", chosen: [{ cost: 10 }, { cost: 30.004 }] });
    expect(w.map((x) => x.text)).toEqual([
      "Цены Fragment не загрузились: нет связи. Себестоимость не посчитать, укажите цены сами",
      "Себестоимость считается в рублях, а у аккаунта Zuvelo USD: укажите цены сами",
      "Лимит на заказ меньше цены самого дорогого лота",
    ]);
    expect(w[2].raiseTo).toBe(30.01);
  });
  it.each([
    ["₽", false],
    ["RUB", false],
    ["", false],
    ["$", true],
    ["€", true],
  ])("account currency %j warns: %s", (currency, warns) => {
    expect(wizardWarnings({ ...base, currency }).some((w) => w.text.startsWith("Себестоимость считается в рублях"))).toBe(warns);
  });
  it("a cost equal to the limit is within it", () => {
    expect(wizardWarnings({ ...base, chosen: [{ cost: 30 }] })).toEqual([]);
  });
  it("errors: nothing chosen, no price, title over 100", () => {
    expect(wizardErrors([{ on: false, price: 1, title: "a" }])).toEqual(["Выберите хотя бы один лот"]);
    expect(wizardErrors([{ on: true, price: null, title: "a" }])).toEqual(["Укажите курс TON или цену у каждого выбранного лота"]);
    expect(wizardErrors([{ on: true, price: null, title: "a" }], 100, "usdt")).toEqual(["Укажите курс USDT или цену у каждого выбранного лота"]);
    expect(wizardErrors([{ on: true, price: 5, title: "a".repeat(100) }])).toEqual([]);
    expect(wizardErrors([{ on: true, price: 5, title: "a".repeat(101) }])).toEqual(["Заголовок длиннее 100 символов"]);
    // Counted in characters: an emoji is two UTF-16 units but one character.
    expect(wizardErrors([{ on: true, price: 5, title: "a".repeat(99) + "😀" }])).toEqual([]);
    expect(wizardErrors([{ on: true, price: 5, title: "a".repeat(100) + "😀" }])).toEqual(["Заголовок длиннее 100 символов"]);
  });
  it.each([
    ["no price", null, true],
    ["zero", 0, true],
    ["a cent", 0.01, false],
  ])("a chosen lot with %s: never created for nothing", (_name, price, refused) => {
    const rows = [
      { on: true, price: 100, title: "a" },
      { on: true, price, title: "b" },
    ];
    expect(wizardErrors(rows).includes("Укажите курс TON или цену у каждого выбранного лота")).toBe(refused);
  });
});

describe("the floor price", () => {
  it.each([
    // 1 TON × 100 ₽ / 0,97 = 103,0927…: up to the next kopeck, never down
    ["rounded up", 1, 100, 0, 3, 103.1],
    ["whole already", 1, 100, 0, 0, 100],
    ["with the markup", 2, 50, 10, 0, 110],
  ])("%s", (_name, cost, rate, markup, fee, floor) => {
    expect(floorPrice(cost, rate, markup, fee)).toBe(floor);
  });
});

describe("wizard prices against the market", () => {
  it("the cheapest rival is a buyer price; the markup comes with it", () => {
    expect(readMarketLook({ rivals: [{ price: 130 }, { price: 120 }], markup: 1.2 })).toEqual({ cheapest: 120, markup: 1.2 });
    expect(readMarketLook({ rivals: [], low: 99, markup: 0 })).toEqual({ cheapest: 99, markup: null });
    expect(readMarketLook(null)).toEqual({ cheapest: null, markup: null });
  });
  it.each([
    // floor, cheapest buyer price, markup -> price
    ["market dearer: raised to its seller price", 90, 120, 1.2, 100],
    ["market one cent above the floor", 99.99, 120, 1.2, 100],
    ["market equal to the floor", 100, 120, 1.2, 100],
    ["market cheaper: the floor stays", 110, 120, 1.2, 110],
    ["markup unknown: the floor stays", 90, 120, null, 90],
    ["no rate: the market alone", null, 120, 1.2, 100],
    ["nothing known", null, null, null, null],
  ])("%s", (_name, floor, cheapest, markup, price) => {
    expect(suggestedPrice(floor, cheapest, markup)).toBe(price);
  });
  it.each([
    ["55,5", 55.5],
    ["1 200,25", 1200.25],
    ["296", 296],
    ["", null],
    ["abc", null],
  ])("typed %j reads as %s", (text, n) => {
    expect(parseDecimal(text)).toBe(n);
  });
});

describe("binding text", () => {
  it.each([
    ["the fewest stars a lot may hold", { kind: "stars", stars: 50 }, "50 звёзд"],
    ["one star fewer", { kind: "stars", stars: 49 }, null],
    ["many stars", { kind: "stars", stars: 2500 }, "2 500 звёзд"],
    ["Premium", { kind: "premium", months: 3 }, "Premium на 3 мес."],
    ["Premium without months", { kind: "premium", months: 0 }, null],
  ])("%s", (_name, binding, text) => {
    // The ru-RU formatter groups digits with a no-break space.
    expect(bindingText(binding)?.replace(/\u00a0|\u202f/g, " ") ?? null).toBe(text);
  });
});

describe("automatic binding", () => {
  const lots = [
    { id: 1, title: "100 звёзд" },
    { id: 2, title: "Premium 3 мес" },
    { id: 3, title: "что-то" },
    { id: 4, title: "250 звёзд" },
  ];
  const readings = new Map<number, Reading>([
    [1, { kind: "stars", quantity: 100 }],
    [2, { kind: "premium", months: 3 }],
    [3, null],
  ]);
  it("binds the lots with a product, leaves unread and unfit lots alone", () => {
    const out = autoBind([], [], lots, readings);
    expect(out.bound.map((b) => b.lotId)).toEqual([1, 2]);
    expect(out.lots).toEqual([star(1, 100), { lotId: 2, title: "Premium 3 мес", kind: "premium", months: 3, stars: 0 }]);
  });
  it("a bound lot whose product changed is adjusted; the same product changes nothing", () => {
    const out = autoBind([star(1, 50, "100 звёзд")], [], lots.slice(0, 1), readings);
    expect(out.adjusted.map((b) => b.stars)).toEqual([100]);
    expect(autoBind([star(1, 100)], [], lots.slice(0, 1), readings).changed).toBe(false);
  });
  it("a lot unbound by hand is never bound again", () => {
    const undone = unbind([star(1, 100)], [], 1);
    expect(undone).toEqual({ lots: [], skippedLots: [1] });
    expect(autoBind(undone.lots, undone.skippedLots, lots, readings).bound.map((b) => b.lotId)).toEqual([2]);
  });
});

describe("reading lots for the binding", () => {
  beforeEach(() => {
    resetSettingsStore();
    resetTelegramPage();
  });
  const form = (quantity: string) => ({ controls: [{ name: "q", label: "Количество звёзд", kind: { type: "text" } }], values: [["q", quantity]] });
  it("each lot is read once per title, a new title reads it again", async () => {
    settingsStore.set({ settings: { telegram: { lots: [], skippedLots: [] } } as never });
    let quantity = "100";
    const bridge = installBridge({ lots_editor: () => form(quantity), settings_save: (a: { settings: unknown }) => a.settings });
    const lot = { id: 9, nodeId: 5, title: "Звёзды", game: "Telegram", section: "Звёзды" };
    expect(await syncTelegramLots([lot, { id: 10, nodeId: 6, title: "Аккаунт", game: "Steam", section: "Аккаунты" }])).toBe(1);
    await flush();
    expect(await syncTelegramLots([lot])).toBe(0);
    expect(bridge.calls.filter((c) => c.command === "lots_editor")).toHaveLength(1);
    quantity = "250";
    expect(await syncTelegramLots([{ ...lot, title: "Звёзды 250" }])).toBe(1);
    await flush();
    expect(bridge.calls.filter((c) => c.command === "lots_editor")).toHaveLength(2);
    expect((settingsStore.get().settings as { telegram: { lots: TgBinding[] } }).telegram.lots).toEqual([
      { lotId: 9, title: "Звёзды 250", kind: "stars", months: 0, stars: 250 },
    ]);
    // The first match is toasted as bound, the changed product as adjusted; both open the plugin.
    const toasts = toastStore.get().items.map((t) => [t.title, t.action?.label]);
    expect(toasts).toContainEqual(["Автовыдача Telegram настроена", "Открыть"]);
    expect(toasts).toContainEqual(["Автовыдача подстроилась под параметры лота", "Открыть"]);
  });
});

describe("NFT profit", () => {
  it.each([
    // price, fee %, transfer stars, star rate, cost, market min -> receive, transfer, profit, versus market
    [1000, 3, 25, 1.25, 500, null, 970, 31.25, 438.75, null],
    [1000, 0, 0, 1.25, 0, 800, 1000, 0, 1000, 200],
    [100, 3, 100, 1.25, 0, null, 97, 125, -28, null],
  ])("%#", (price, feePercent, transferStars, starRub, cost, marketMin, receive, transfer, profit, versus) => {
    expect(nftProfit({ price, feePercent, transferStars, starRub, cost, marketMin })).toEqual({ receive, transfer, profit, versusMarket: versus });
  });
});

describe("proxy check lines", () => {
  it("a Russian proxy is refused; a good one has no refusal", () => {
    const good = { ok: true, inspect: { ip: "1.2.3.4", reputation: { country: "NL" } }, telegram: true, telegramLatency: 80, fragment: 200 };
    expect(checkLines(good)).toEqual({
      lines: [
        { text: "IP 1.2.3.4 · NL", ok: true, country: "NL" },
        { text: "Telegram отвечает · 80 мс", ok: true },
        { text: "Fragment открывается", ok: true },
      ],
      refusal: null,
    });
    expect(checkLines({ ...good, inspect: { ip: "5.6.7.8", reputation: { country: "RU" } } }).refusal).toBe(
      "Прокси из России не подходит: Telegram там ограничен",
    );
    expect(checkLines({ ok: true, inspect: null, telegram: false, fragment: null }).lines.map((l) => l.text)).toEqual([
      "IP не определился",
      "Telegram не отвечает",
      "Fragment не открылся",
    ]);
    const noReport = checkLines({ ...good, ok: false, error: "Прокси не ответил за 15 секунд" });
    expect(noReport.lines.map((l) => l.text)).toEqual(["IP не определился", "Telegram отвечает · 80 мс", "Fragment открывается"]);
    expect(noReport.refusal).toBe("Прокси не ответил за 15 секунд");
    expect(checkLines({ ...good, telegram: false, telegramError: "Telegram недоступен через прокси" }).refusal).toBe("Telegram недоступен через прокси");
  });
});

describe("delivery notes", () => {
  it("a job waiting for a nick says so; a product record reads as text", () => {
    const [j] = jobsWithNotes([{ orderId: "A", status: "waiting", product: { kind: "stars", quantity: 100 } }]) as Record<string, unknown>[];
    expect([j.note, j.product]).toEqual(["ник ещё не прислали", "100 звёзд"]);
  });
});

describe("Telegram product written into a section's form", () => {
  const controls: ProductControl[] = [
    {
      name: "fields[type]",
      label: "Тип",
      kind: {
        type: "select",
        options: [
          { value: "1", label: "Telegram Premium" },
          { value: "2", label: "Звёзды" },
        ],
      },
    },
    {
      name: "fields[term]",
      label: "Срок",
      kind: {
        type: "select",
        options: [
          { value: "3", label: "3 месяца" },
          { value: "6", label: "6 месяцев" },
          { value: "1", label: "1 месяц" },
        ],
      },
    },
    {
      name: "fields[method]",
      label: "Способ получения",
      kind: {
        type: "select",
        options: [
          { value: "g", label: "Подарком" },
          { value: "u", label: "По username" },
        ],
      },
    },
    { name: "fields[stars]", label: "Количество звёзд", kind: { type: "number" } },
  ];
  it.each([
    [
      { kind: "premium", months: 6 },
      [
        ["fields[method]", "g"],
        ["fields[type]", "1"],
        ["fields[term]", "6"],
      ],
    ],
    [
      { kind: "premium", months: 12 },
      [
        ["fields[method]", "g"],
        ["fields[type]", "1"],
      ],
    ],
    [
      { kind: "stars", quantity: 250 },
      [
        ["fields[method]", "u"],
        ["fields[type]", "2"],
        ["fields[stars]", "250"],
      ],
    ],
  ] as const)("%j", (product, values) => {
    const written = productFormValues(controls, product);
    expect(written).toEqual(values);
    // What is written reads back as the product, where the form has the choice.
    if (product.kind === "stars" || product.months !== 12) expect(readTelegramProduct(controls, new Map(written), "").product).toEqual(product);
  });
  it("a form without such fields gets nothing", () => {
    expect(productFormValues([{ name: "fields[x]", label: "Сервер", kind: { type: "text" } }], { kind: "stars", quantity: 50 })).toEqual([]);
  });
});

describe("own lot a wizard product updates", () => {
  const controls: ProductControl[] = [
    {
      name: "fields[term]",
      label: "Срок",
      kind: {
        type: "select",
        options: [
          { value: "3", label: "3 месяца" },
          { value: "6", label: "6 месяцев" },
        ],
      },
    },
    {
      name: "fields[method]",
      label: "Способ получения",
      kind: {
        type: "select",
        options: [
          { value: "g", label: "Подарком" },
          { value: "u", label: "По username" },
        ],
      },
    },
    { name: "fields[stars]", label: "Количество звёзд", kind: { type: "number" } },
  ];
  const lot = (id: number, game: string, section: string, values: Record<string, string>) => ({
    id,
    game,
    section,
    title: "Лот",
    values: new Map(Object.entries(values)),
  });
  const stars = (n: number) => ({ "fields[stars]": String(n), "fields[method]": "u" });
  const premium = (months: string, method = "g") => ({ "fields[term]": months, "fields[method]": method });
  const S = (quantity: number): TelegramProduct => ({ kind: "stars", quantity });
  const P = (months: number): TelegramProduct => ({ kind: "premium", months });
  it.each([
    ["the same stars", S(50), [lot(1, "Telegram", "Звёзды", stars(50))], 1],
    ["one star more", S(50), [lot(1, "Telegram", "Звёзды", stars(51))], null],
    ["one star less", S(100), [lot(1, "Telegram", "Звёзды", stars(99))], null],
    ["the same Premium term", P(3), [lot(1, "Telegram", "Telegram Premium", premium("3"))], 1],
    ["another Premium term", P(3), [lot(1, "Telegram", "Telegram Premium", premium("6"))], null],
    ["Premium sent by username is no product", P(3), [lot(1, "Telegram", "Telegram Premium", premium("3", "u"))], null],
    ["stars wanted, a Premium lot", S(50), [lot(1, "Telegram", "Telegram Premium", premium("3"))], null],
    ["the gifts section", S(50), [lot(1, "Telegram", "Подарки", stars(50))], null],
    ["a stars section of another game", S(50), [lot(1, "Discord", "Звёзды", stars(50))], null],
    [
      "the first of two",
      S(50),
      [lot(1, "Telegram", "Звёзды", stars(100)), lot(2, "Telegram", "Звёзды", stars(50)), lot(3, "Telegram", "Звёзды", stars(50))],
      2,
    ],
  ] as const)("%s", (_, product, lots, found) => {
    const reading = (l: (typeof lots)[number]) => readTelegramProduct(controls, l.values, l.title, l.section).product;
    expect(ownTelegramLot(product, [...lots], reading)?.id ?? null).toBe(found);
  });
});
