import { describe, expect, it } from "vitest";
import { DEFAULT_CREATOR } from "../src/plugins/smm/creator";
import {
  autoPrice,
  doneQuantity,
  economics,
  guessService,
  linkParts,
  lotChecks,
  minPrice,
  ownSmmLot,
  packHint,
  packShort,
  packWizard,
  panelOrderDigits,
  panelOrderReady,
  refillDays,
  renderLot,
  searchServices,
  smmSentence,
  templateValues,
  titlePack,
  type SmmService,
} from "../src/plugins/smm/model";
import { servicesSection } from "../src/plugins/smm/Wizard";

const service = (over: Partial<SmmService> = {}): SmmService => ({
  id: 101,
  name: "Подписчики ♻️ 30 дней",
  category: "Telegram подписчики",
  network: "Telegram",
  description: "",
  rate: 35,
  min: 100,
  max: 50000,
  refill: true,
  cancel: false,
  link: { ru: "ссылку на канал", en: "the channel link", keepRu: "Канал должен быть открытым", keepEn: "The channel must stay public" },
  ...over,
});

describe("done quantity", () => {
  const order = (quantity: number, remains: number | null, status: string) => ({ quantity, remains, status });
  it.each([
    ["completed with remains counts the delivered part", 1000, [order(1000, 200, "Completed")], 800],
    ["completed without remains counts in full", 1000, [order(1000, null, "Completed")], 1000],
    ["running with unknown remains counts nothing", 1000, [order(1000, null, "In progress")], 0],
    ["running with remains", 1000, [order(1000, 400, "In progress")], 600],
    ["remains above the quantity count as nothing, never less", 1000, [order(1000, 1500, "Partial")], 0],
    ["negative remains count the whole order, no more", 1000, [order(600, -50, "Partial")], 600],
    ["two orders: one completed with remains, one pending", 1000, [order(600, 100, "Completed"), order(400, 400, "Pending")], 500],
    ["never more than the job's quantity", 500, [order(400, 0, "Completed"), order(400, 0, "Completed")], 500],
    ["no panel orders", 500, [], 0],
  ])("%s", (_name, quantity, orders, done) => {
    expect(doneQuantity({ quantity, orders })).toBe(done);
  });
});

describe("packs", () => {
  const PIECE = "Поштучный лот: сколько штук купят, столько и запустится";
  it.each([
    [0, "поштучно", "за 1 шт., количество покупатель выберет сам", PIECE],
    [1, "поштучно", "за 1 шт., количество покупатель выберет сам", PIECE],
    [2, "в 1 шт. лота 2", "за 2 шт.", "Пачка: 1 шт. лота = 2, купят 3 шт. — запустится 6"],
    [1000, "в 1 шт. лота 1\u00a0000", "за 1\u00a0000 шт.", "Пачка: 1 шт. лота = 1\u00a0000, купят 3 шт. — запустится 3\u00a0000"],
  ])("pack %d", (pack, short, wizard, hint) => {
    expect(packShort(pack)).toBe(short);
    expect(packWizard(pack)).toBe(wizard);
    expect(packHint(pack)).toBe(hint);
  });

  // The pack a lot's title states, as the binding dialog proposes it.
  it.each([
    ["Подписчики | цена за 1 шт", 1],
    ["VIEWS per 1 1000 max", 1],
    ["цена за 1 000 подписчиков", 1],
    ["1000 подписчиков", 1000],
    ["1 000 подписчиков", 1000],
    ["1,000 подписчиков", 1000],
    ["1.000 подписчиков", 1000],
    ["1000шт", 1000],
    ["5к подписчиков", 5000],
    ["5 k views", 5000],
    ["5 тыс. подписчиков", 5000],
    ["5тыс подписчиков", 5000],
    ["5 тысяч подписчиков", 1],
    ["2к комментариев", 2000],
    ["1,5 тыс подписчиков", 5000],
    ["1 23 шт", 23],
    ["12 3456 шт", 3456],
    ["1\u00a0000 подписчиков", 1],
    ["1.000.000 просмотров", 1_000_000],
    ["10 000 000 просмотров", 1_000_000],
    ["2000 тыс. просмотров", 1_000_000],
    ["0 лайков, 500 лайков", 500],
    ["Лайки 100", 1],
    ["", 1],
    [`${"9".repeat(21)} шт, 40 шт`, 40],
    ["ПОДПИСЧИКИ ЁЛКИ 300 ПОДПИСЧИКОВ", 300],
  ])("title %j states %d", (title, pack) => {
    expect(titlePack(title)).toBe(pack);
  });
});

describe("prices", () => {
  const pricing = (mode: "market" | "markup") => ({ mode, floor: 30, markup: 100 });
  const market = (quarter: number | null, factor: number | null = null) => ({ quarter, factor, offers: 12 });
  it.each([
    ["market above the floor follows the rivals' quarter", "market", market(60), 1000, 60],
    ["market at the floor", "market", market(45.5), 1000, 45.5],
    ["market under the floor keeps the floor", "market", market(45.49), 1000, 45.5],
    ["market without figures takes the markup", "market", market(null), 1000, 70],
    ["no market answer takes the markup", "market", null, 1000, 70],
    ["markup mode ignores the market", "markup", market(60), 1000, 70],
    ["the rivals' quarter before the commission", "market", market(64.8, 1.08), 1000, 60],
    ["before the commission under the floor keeps the floor", "market", market(48, 1.08), 1000, 45.5],
    ["a piece lot is priced per unit", "markup", null, 1, 0.07],
  ] as const)("%s", (_name, mode, m, pack, price) => {
    expect(autoPrice(35, pack, pricing(mode), m)).toBe(price);
  });
  it("never under the marketplace's smallest price", () => {
    expect(autoPrice(0.02, 1, pricing("markup"), null)).toBe(0.01);
    expect(autoPrice(35, 1, pricing("markup"), null, minPrice("₽"))).toBe(1);
    expect(autoPrice(35, 1000, pricing("markup"), null, minPrice("₽"))).toBe(70);
    expect([minPrice("$"), minPrice("EUR"), minPrice("€"), minPrice("₽"), minPrice(null)]).toEqual([0.01, 0.01, 0.01, 1, 1]);
  });
  it("the economics line per 1000", () => {
    const money = (v: number) => `${Math.round(v * 100) / 100} ₽`;
    expect(economics(35, 70, 1000, null, money)).toBe("За 1000 шт.: закупка 35 ₽ · вам 70 ₽ · прибыль 35 ₽");
    expect(economics(35, 0.07, 1, 1.1, money)).toBe("За 1000 шт.: закупка 35 ₽ · вам 70 ₽ · прибыль 35 ₽ · покупатель заплатит 77 ₽");
    expect(economics(120, 20, 100, 1.08, money)).toBe("За 1000 шт.: закупка 120 ₽ · вам 200 ₽ · прибыль 80 ₽ · покупатель заплатит 216 ₽");
  });
});

describe("template", () => {
  it.each([
    ["one unit", service(), 1, "⚡ Telegram · подписчики · гарантия 30 дн. · цена за 1 шт · автозапуск 24/7"],
    ["a pack", service(), 1000, `⚡ Telegram · подписчики · гарантия 30 дн. · 1000 шт · автозапуск 24/7`],
    ["no guarantee drops its bracket", service({ refill: false, name: "Подписчики" }), 1, "⚡ Telegram · подписчики · цена за 1 шт · автозапуск 24/7"],
  ])("%s", (_name, s, pack, title) => {
    expect(renderLot(DEFAULT_CREATOR, s, pack).titleRu).toBe(title);
  });
  it("English forms and the refill line of the description", () => {
    const lot = renderLot(DEFAULT_CREATOR, service(), 1);
    expect(lot.titleEn).toBe("⚡ Telegram · Followers · 30-day refill · price per 1 · auto start 24/7");
    expect(lot.descRu).toContain("• Если часть спишется, напишите !докрутка");
    expect(lot.descRu).toContain("2. Бот напишет в чат заказа: пришлите ссылку на канал.");
    const plain = renderLot(DEFAULT_CREATOR, service({ refill: false, name: "Подписчики" }), 1);
    expect(plain.descRu).not.toContain("докрутка");
    expect(plain.descRu).toContain("\n• Прогресс покажет команда !статус.");
    expect(plain.descEn).toContain("\n• Type !status to see the progress.");
  });
  it("an unknown kind shows the service's name and the sparkle", () => {
    const values = templateValues(service({ name: "Голоса в опросе", category: "Опросы", refill: false }), 1);
    expect(values.значок).toBe("✨");
    expect(values.услуга).toBe("Голоса в опросе");
  });
  it("refill days from the name", () => {
    expect(refillDays(service({ name: "Подписчики R60" }))).toBe(60);
    expect(refillDays(service({ name: "Подписчики" }))).toBeNull();
    expect(refillDays(service({ refill: false }))).toBeNull();
  });
});

describe("lot maker checks", () => {
  const lot = (key: number, title: string, price: number | null = 5, section = "10") => ({ key, section, title, price });
  it.each([
    ["ready", [lot(1, "a"), lot(2, "b")], [], []],
    ["an empty title", [lot(1, "  ")], [], ["У 1 лота название пустое или длиннее 100 символов"]],
    ["100 characters are fine", [lot(1, "x".repeat(100))], [], []],
    ["101 characters are too long", [lot(1, "x".repeat(101)), lot(2, "y".repeat(101))], [], ["У 2 лотов название пустое или длиннее 100 символов"]],
    ["a missing or zero price", [lot(1, "a", null), lot(2, "b", 0)], [], ["Укажите цену у 2 лотов"]],
    [
      "equal titles in one section",
      [lot(1, "Same"), lot(2, "same ")],
      [],
      ["Одинаковые названия у 2 лотов: Zuvelo запрещает дублировать предложения, сделайте их разными"],
    ],
    ["equal titles in two sections are fine", [lot(1, "Same"), lot(2, "Same", 5, "11")], [], []],
    [
      "a title an own lot of the section has",
      [lot(1, "Mine")],
      [{ section: "10", title: "mine" }],
      ["Одинаковые названия у 1 лотов: Zuvelo запрещает дублировать предложения, сделайте их разными"],
    ],
  ])("%s", (_name, lots, existing, errors) => {
    expect(lotChecks(lots, existing)).toEqual(errors);
  });
});

describe("status sentence", () => {
  const job = (status: string) => ({ orderId: status, status });
  it.each([
    ["loading", null, false, {}, "Загружаем"],
    ["failed load", null, true, {}, "Не загрузилось"],
    ["off, not connected", { connected: false }, false, { enabled: false }, "Сначала подключите Twiboost"],
    ["off, connected", { connected: true }, false, { enabled: false }, "Выключена"],
    ["on without lots", { connected: true }, false, { enabled: true, lots: [] }, "Включена, но лоты не привязаны"],
    ["failed jobs first", { connected: true, jobs: [job("failed"), job("running")] }, false, { enabled: true, lots: [{}] }, "Нужна ваша помощь: 1"],
    ["jobs in progress", { connected: true, jobs: [job("waiting"), job("placing"), job("done")] }, false, { enabled: true, lots: [{}] }, "Заказов в работе: 2"],
    ["a server message", { connected: true, jobs: [job("done")], message: "баланс 12 ₽" }, false, { enabled: true, lots: [{}] }, "Работает · баланс 12 ₽"],
    ["idle", { connected: true, jobs: [] }, false, { enabled: true, lots: [{}] }, "Работает, ждём оплаченные заказы"],
  ])("%s", (_name, view, failed, section, sentence) => {
    expect(smmSentence({ settings: true, section, view, failed }).text).toBe(sentence);
  });
  it("a failed load says so and offers a retry", () => {
    expect(smmSentence({ settings: true, section: {}, view: null, failed: true })).toEqual({
      text: "Не загрузилось",
      detail: "Не получилось загрузить плагин",
      tone: "warn",
      retry: true,
    });
    expect(smmSentence({ settings: false, section: {}, view: null, failed: false }).text).toBe("Загружаем");
    expect(smmSentence({ settings: false, section: {}, view: { connected: true }, failed: false }).text).toBe("Загружаем");
  });
});

describe("catalogue, links and panel orders", () => {
  const list = [
    service(),
    service({ id: 202, name: "Просмотры на пост", refill: false, category: "Telegram просмотры" }),
    service({ id: 2021, name: "Лайки", network: "Instagram", category: "Instagram", refill: false }),
  ];
  it("search by name or number, refill filter, category", () => {
    expect(searchServices(list, "202", false, null).map((s) => s.id)).toEqual([202, 2021]);
    expect(searchServices(list, "просмотры", false, null).map((s) => s.id)).toEqual([202]);
    expect(searchServices(list, "", true, null).map((s) => s.id)).toEqual([101]);
    expect(searchServices(list, "", false, "Instagram").map((s) => s.id)).toEqual([2021]);
  });
  it("guesses the service by the title", () => {
    expect(guessService("Просмотры на пост Telegram", list)?.id).toBe(202);
    expect(guessService("Лайки Instagram", list)?.id).toBe(2021);
  });
  it.each([
    ["https://www.t.me/channel/15", { host: "t.me", path: "/channel/15" }],
    ["instagram.com/p/abc?x=1", { host: "instagram.com", path: "/p/abc?x=1" }],
    ["https://youtube.com/", { host: "youtube.com", path: "" }],
    ["", null],
  ])("link %s", (link, parts) => {
    expect(linkParts(link)).toEqual(parts);
  });
  it.each([
    ["12a3", "123", true],
    ["0", "0", false],
    ["000", "000", false],
    ["-5", "5", true],
    ["", "", false],
    ["9007199254740991", "9007199254740991", true],
    ["9007199254740992", "9007199254740992", false],
    ["12345678901234567890123", "12345678901234567890123", false],
  ])("panel order %s", (typed, digits, ready) => {
    expect(panelOrderDigits(typed)).toBe(digits);
    expect(panelOrderReady(panelOrderDigits(typed))).toBe(ready);
  });
  it("the network's services section", () => {
    const sections = [
      { nodeId: 1, gameId: 5, game: "Telegram", name: "Premium" },
      { nodeId: 2, gameId: 5, game: "Telegram", name: "Услуги" },
      { nodeId: 3, gameId: 6, game: "TikTok", name: "Услуги" },
    ];
    expect(servicesSection(sections, "Telegram")?.nodeId).toBe(2);
    expect(servicesSection(sections, "tiktok")?.nodeId).toBe(3);
    expect(servicesSection(sections, "VK")).toBeNull();
  });
});

describe("own lot a new lot of the maker updates", () => {
  const catalog = [
    service({ id: 7, name: "Подписчики R30", category: "Telegram подписчики" }),
    service({ id: 8, name: "Просмотры на пост", category: "Telegram просмотры", refill: false }),
    service({ id: 9, name: "Лайки", category: "Instagram лайки", network: "Instagram", refill: false }),
  ];
  const lot = (id: number, title: string, nodeId = 20) => ({ id, nodeId, title, game: "Telegram" });
  const bound = (lotId: number, serviceId: number, pack?: number) => ({ lotId, serviceId, ...(pack === undefined ? {} : { pack }) });
  // [case, service, pack, the section, lots, bindings, the lot found]
  it.each([
    ["bound to it, same pack", 7, 1000, 20, [lot(1, "Лот без слов")], [bound(1, 7, 1000)], 1],
    ["bound to it, one less in the pack", 7, 999, 20, [lot(1, "Лот без слов")], [bound(1, 7, 1000)], null],
    ["bound to it, one more in the pack", 7, 1001, 20, [lot(1, "Лот без слов")], [bound(1, 7, 1000)], null],
    ["bound without a pack sells by the piece", 7, 1, 20, [lot(1, "Лот без слов")], [bound(1, 7)], 1],
    ["bound to another service, its title guessing this one", 7, 1000, 20, [lot(1, "Подписчики R30 1000 шт")], [bound(1, 8, 1000)], null],
    ["bound to it in another section", 7, 1000, 20, [lot(1, "Лот без слов", 21)], [bound(1, 7, 1000)], null],
    ["unbound, guessed, same pack", 8, 1000, 20, [lot(2, "Просмотры на пост 1000 шт")], [], 2],
    ["unbound, guessed, one less in the pack", 8, 999, 20, [lot(2, "Просмотры на пост 1000 шт")], [], null],
    ["unbound, guessed, by the piece", 8, 1, 20, [lot(2, "Просмотры на пост · цена за 1 шт")], [], 2],
    ["unbound, guessed as another service", 8, 1000, 20, [lot(2, "Подписчики R30 1000 шт")], [], null],
    ["unbound, guessed, in another section", 8, 1000, 20, [lot(2, "Просмотры на пост 1000 шт", 21)], [], null],
    ["a bound lot before a guessed one", 7, 1, 20, [lot(3, "Подписчики R30"), lot(1, "Лот без слов")], [bound(1, 7, 1)], 1],
  ] as const)("%s", (_, serviceId, pack, nodeId, lots, bindings, found) => {
    const s = catalog.find((c) => c.id === serviceId)!;
    expect(ownSmmLot(s, pack, nodeId, [...lots], [...bindings], catalog)?.id ?? null).toBe(found);
  });
});
