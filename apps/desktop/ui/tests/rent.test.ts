import { describe, expect, it } from "vitest";
import {
  bindingGuess,
  bindingHours,
  bonusMark,
  bonusStrip,
  codeText,
  creatorWith,
  currencyWarning,
  describeText,
  extendPriceText,
  hoursText,
  hoursTextEn,
  needsEnglishTitle,
  normalTerms,
  ownRentLots,
  rentCharges,
  rentalMarks,
  rentSentence,
  rentStock,
  titlePeriod,
  repriceNote,
  sessionProgress,
  sessionState,
  sessionText,
  titleWithBonus,
  wizardChecks,
  wizardLots,
  wizardPrice,
  type WizardGame,
} from "../src/plugins/rent/model";
import { rentSummary } from "../src/plugins/rent/summary";
import { stockBadge } from "../src/lots/rules";

describe("rent status sentence", () => {
  const running = { orderId: "1", status: "active" };
  const failed = { orderId: "2", status: "failed" };
  it.each([
    ["polls failing, even with an old view", { on: true, lots: 2, view: { key: "me", jobs: [] }, failures: 1 }, "Сервер не ответил, пробуем ещё раз"],
    ["before the first status", { on: true, lots: 2, view: null, failures: 0 }, "Проверяем подключение"],
    ["off without a key", { on: false, lots: 0, view: { key: null, jobs: [] }, failures: 0 }, "Вставьте API-ключ DORade"],
    ["off with a key", { on: false, lots: 0, view: { key: "me", jobs: [] }, failures: 0 }, "Выключена"],
    ["on without lots", { on: true, lots: 0, view: { key: "me", jobs: [running] }, failures: 0 }, "Включена, но ни один лот не привязан"],
    ["failed rentals first", { on: true, lots: 1, view: { key: "me", jobs: [running, failed] }, failures: 0 }, "Нужна проверка: 1"],
    ["running rentals", { on: true, lots: 1, view: { key: "me", jobs: [running, { ...running, orderId: "3" }] }, failures: 0 }, "Идёт аренд: 2"],
    ["waiting", { on: true, lots: 1, view: { key: "me", jobs: [{ orderId: "4", status: "ended" }] }, failures: 0 }, "Работает, ждём оплаченные заказы"],
  ])("%s", (_name, input, text) => {
    expect(rentSentence(input).text).toBe(text);
  });

  it("the summary names the key's balance in the pay currency, the lots and the rentals", () => {
    const items = rentSummary(
      { payCurrency: "USD", lots: [{ lotId: 1 }] },
      { key: "me", jobs: [{ status: "active" }] },
      { balanceUsd: 12.5, balanceRub: 1100 },
      null,
    );
    expect(items.map((i) => `${i.label}: ${i.value}`)).toEqual([
      "Ключ DORade: подключён · Баланс 12,50\u00a0$",
      "Лоты: привязано: 1",
      "Аренды: идёт сейчас: 1",
    ]);
    expect(rentSummary({}, { key: null }, null, null)[0].value).toBe("из профиля dorade.net");
    expect(rentSummary({}, null, null, "проверяем")[0].value).toBe("проверяем");
  });
});

describe("hours and days", () => {
  it.each([
    [1, "1 час", "1 hour"],
    [3, "3 часа", "3 hours"],
    [5, "5 часов", "5 hours"],
    [21, "21 час", "21 hours"],
    [23, "23 часа", "23 hours"],
    [24, "1 день", "1 day"],
    [25, "25 часов", "25 hours"],
    [48, "2 дня", "2 days"],
    [120, "5 дней", "5 days"],
    [504, "21 день", "21 days"],
  ])("%i h", (hours, ru, en) => {
    expect(hoursText(hours)).toBe(ru);
    expect(hoursTextEn(hours)).toBe(en);
  });

  it.each([
    [0, 1],
    [1, 1],
    [2.4, 2],
    [2.5, 3],
    [719.6, 720],
    [720, 720],
    [721, 720],
    [-5, 1],
    [Number.NaN, 1],
  ])("binding hours %s become %i", (raw, hours) => {
    expect(bindingHours(raw)).toBe(hours);
  });

  it("terms keep whole hours 1..720, sorted, once, at most 8", () => {
    expect(normalTerms([24, 0, 6, 6, 721, 3])).toEqual([3, 6, 24]);
    expect(normalTerms([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  });
});

describe("review bonus line", () => {
  const mark = bonusMark(2).ru;
  const base = (n: number) => "x".repeat(n);
  it.each([
    ["fits whole", base(10), base(10) + mark.title],
    ["the full line at exactly 100", base(100 - [...mark.title].length), base(100 - [...mark.title].length) + mark.title],
    ["one over: the short line", base(101 - [...mark.title].length), base(101 - [...mark.title].length) + mark.short],
    ["the short line at exactly 100", base(100 - [...mark.short].length), base(100 - [...mark.short].length) + mark.short],
    ["no room at all: dropped", base(101 - [...mark.short].length), base(101 - [...mark.short].length)],
  ])("%s", (_name, title, expected) => {
    expect(titleWithBonus(title, mark)).toBe(expected);
  });

  it("a one-hour lot below a 3-hour threshold gets no bonus line; 3 hours does", () => {
    const games: WizardGame[] = [{ id: 7, name: "GTA 5" }];
    const lots = wizardLots(games, [1, 3], { titleRu: "{игра} на {срок}", titleEn: "{игра} {срок_en}" }, { on: true, from: 3, hours: 2 }, () => 100);
    expect(lots.map((l) => l.title)).toEqual(["GTA 5 на 1 час", "GTA 5 на 3 часа" + bonusMark(2).ru.title]);
    expect(lots[1].titleEn).toBe("GTA 5 3 hours" + bonusMark(2).en.title);
  });

  it("the strip list holds the old hours' texts so a new mark replaces them", () => {
    const strip = bonusStrip([1, 2]);
    expect(strip).toContain(bonusMark(1).ru.title);
    expect(strip).toContain(bonusMark(2).en.desc);
    expect(new Set(strip).size).toBe(strip.length);
  });
});

describe("pricing", () => {
  it.each([
    [
      "no own markups, no minimum",
      { markup: 50, min: 0, games: {}, currency: "RUB" },
      "Цена лотов аренды: себестоимость DORade плюс 50\u00a0%. Сервер сам поправит её, когда DORade поменяет цену",
    ],
    [
      "one game's markup",
      { markup: 30, min: 0, games: { "7": 10 }, currency: "RUB" },
      "Цена лотов аренды: себестоимость DORade плюс 30\u00a0%, у 1 игры своя наценка. Сервер сам поправит её, когда DORade поменяет цену",
    ],
    [
      "two and a minimum",
      { markup: 30, min: 50, games: { "7": 10, "8": 5 }, currency: "RUB" },
      "Цена лотов аренды: себестоимость DORade плюс 30\u00a0%, у 2 игр своя наценка, не дешевле 50 ₽. Сервер сам поправит её, когда DORade поменяет цену",
    ],
  ])("%s", (_name, rules, text) => {
    expect(repriceNote(rules)).toBe(text);
  });

  it.each([
    ["market without a rival: cost plus markup", { mode: "market" as const, cost: 100, target: null, floor: 20, markup: 50 }, 150],
    ["market above the floor: the rival's price", { mode: "market" as const, cost: 100, target: 130.5, floor: 20, markup: 50 }, 130.5],
    ["market at the floor exactly", { mode: "market" as const, cost: 100, target: 120, floor: 20, markup: 50 }, 120],
    ["market a kopeck under the floor: the floor", { mode: "market" as const, cost: 100, target: 119.99, floor: 20, markup: 50 }, 120],
    ["markup ignores the market", { mode: "markup" as const, cost: 100, target: 90, floor: 20, markup: 35 }, 135],
    ["markup rounds up to the kopeck", { mode: "markup" as const, cost: 33.333, target: null, floor: 0, markup: 0 }, 33.34],
    ["no cost, market: the rival's price", { mode: "market" as const, cost: null, target: 80, floor: 20, markup: 50 }, 80],
    ["no cost, markup: nothing", { mode: "markup" as const, cost: null, target: 80, floor: 20, markup: 50 }, null],
  ])("%s", (_name, input, price) => {
    expect(wizardPrice(input)).toBe(price);
  });
});

describe("lot wizard checks", () => {
  const game: WizardGame = { id: 1, name: "GTA 5" };
  const lots = (titleRu: string, price: number | null = 100) =>
    wizardLots([game], [3], { titleRu, titleEn: "" }, { on: false, from: 1, hours: 1 }, () => price);
  it.each([
    ["nothing chosen", { games: [], terms: [], lots: [] }, ["Выберите хотя бы одну игру", "Добавьте хотя бы один срок"], null],
    ["ready", { games: [game], terms: [3], lots: lots("{игра} {срок}") }, [], null],
    ["a price missing", { games: [game], terms: [3], lots: lots("{игра}", null) }, ["Укажите цену у каждого лота"], null],
    ["nine terms", { games: [game], terms: [1, 2, 3, 4, 5, 6, 7, 8, 9], lots: lots("{игра}") }, ["Не больше 8 сроков"], null],
  ])("%s", (_name, input, errors, skipped) => {
    const got = wizardChecks({ ...input, needEnglish: false });
    expect(got.errors).toEqual(errors);
    expect(got.skipped).toBe(skipped);
  });

  it("a title past 100 characters is skipped with a warning; 100 passes", () => {
    const ok = wizardChecks({ games: [game], terms: [3], lots: lots("y".repeat(100)), needEnglish: false });
    expect(ok).toEqual({ errors: [], skipped: null });
    const long = wizardChecks({
      games: [game],
      terms: [3],
      lots: [...lots("y".repeat(101)), ...lots("{игра}").map((l) => ({ ...l, key: 9 }))],
      needEnglish: false,
    });
    expect(long.errors).toEqual([]);
    expect(long.skipped).toMatch(/^У 1 лота название длиннее 100 символов, например «y+»\. Сократите шаблон, иначе эти лоты пропустим$/);
  });

  it("the creator keeps other sections and games and takes this run's choices", () => {
    const before = { nodeId: 89, fields: { "5": { a: "1" }, "89": { old: "x" } }, places: { "3": 5 }, hours: [3], mode: "market", titleRu: "t" };
    const after = creatorWith(before, {
      nodeId: 89,
      games: [{ id: 7, name: "GTA" }],
      terms: [12, 3],
      mode: "markup",
      markup: 40,
      floor: 10,
      active: false,
      titleRu: "new",
      titleEn: "en",
      fields: { server: "EU" },
    });
    expect(after).toMatchObject({
      nodeId: 89,
      fields: { "5": { a: "1" }, "89": { server: "EU" } },
      places: { "3": 5, "7": 89 },
      hours: [3, 12],
      mode: "markup",
      markup: 40,
      floor: 10,
      active: false,
      titleRu: "new",
      titleEn: "en",
    });
  });
});

describe("lot wizard: section form, currency, descriptions", () => {
  const ru = { name: "fields[summary][ru]", field: "summary", locale: "ru" };
  const en = { name: "fields[summary][en]", field: "summary", locale: "en" };
  const other = { name: "fields[server]", field: "server", locale: null };
  it.each([
    ["English title only", [other, en], true],
    ["English title by its field and locale, any name", [{ name: "x", field: "summary", locale: "en" }], true],
    ["both titles", [ru, en], false],
    ["Russian title only", [ru, other], false],
    ["no title fields", [other], false],
    ["English description is not a title", [{ name: "fields[desc][en]", field: "desc", locale: "en" }], false],
  ])("%s: English title needed = %s", (_name, controls, want) => {
    expect(needsEnglishTitle({ controls })).toBe(want);
  });
  it.each([null, undefined, "loading", {}])("an unread form (%s) asks nothing", (form) => {
    expect(needsEnglishTitle(form)).toBe(false);
  });

  it("the English title is required only for lots of sections that need it", () => {
    const games: WizardGame[] = [
      { id: 1, name: "GTA 5" },
      { id: 2, name: "Rust" },
    ];
    const lots = (titleEn: string) => wizardLots(games, [3], { titleRu: "{игра}", titleEn }, { on: false, from: 1, hours: 1 }, () => 100);
    const rustOnly = (l: { game: WizardGame }) => l.game.id === 2;
    const msg = "В этом разделе Zuvelo нужно английское название";
    expect(wizardChecks({ games, terms: [3], lots: lots(""), needEnglish: rustOnly }).errors).toEqual([msg]);
    expect(wizardChecks({ games, terms: [3], lots: lots("   "), needEnglish: rustOnly }).errors).toEqual([msg]);
    expect(wizardChecks({ games, terms: [3], lots: lots("{игра} rental"), needEnglish: rustOnly }).errors).toEqual([]);
    expect(wizardChecks({ games, terms: [3], lots: lots(""), needEnglish: () => false }).errors).toEqual([]);
    // A skipped (too long) lot does not ask for anything.
    const long = lots("").map((l) => (l.game.id === 2 ? { ...l, title: "y".repeat(101) } : l));
    expect(wizardChecks({ games, terms: [3], lots: long, needEnglish: rustOnly }).errors).toEqual([]);
  });

  it.each([
    [null, null],
    [undefined, null],
    ["", null],
    ["₽", null],
    [" ₽ ", null],
    ["$", "$"],
    ["€", "€"],
  ])("account currency %j: warning names %j", (sign, named) => {
    const got = currencyWarning(sign);
    if (named === null) expect(got).toBeNull();
    else
      expect(got).toBe(
        `Валюта аккаунта Zuvelo ${named}, а мастер считает себестоимость DORade и рынок в рублях. Проверьте цены лотов или смените валюту аккаунта на рубли`,
      );
  });

  it("the creator takes edited descriptions and keeps its own when the run gives none", () => {
    const base = { nodeId: 89, games: [], terms: [3], mode: "market" as const, markup: 50, floor: 20, active: true, titleRu: "t", titleEn: "", fields: {} };
    const before = { descRu: "старое", descEn: "old" };
    expect(creatorWith(before, { ...base, descRu: "новое {игра}", descEn: "" })).toMatchObject({ descRu: "новое {игра}", descEn: "" });
    expect(creatorWith(before, base)).toMatchObject({ descRu: "старое", descEn: "old" });
  });

  it("DORade's charges come from the rent deals of the books, summed per order", () => {
    const deal = (code: string, cost: number | null, extra: Record<string, unknown> = {}) => ({
      plugin: "rent",
      code,
      title: "GTA 5",
      at: 1,
      status: "done",
      cost,
      costKind: "exact",
      sale: 150,
      ...extra,
    });
    const got = rentCharges({
      deals: [
        deal("R1", 0.1),
        deal("#R1", 0.2),
        deal("R2", 95.5),
        deal("R3", null),
        deal("R4", 10, { plugin: "smm" }),
        deal("R5", 10, { test: true }),
        deal("", 10),
      ],
    });
    expect([...got]).toEqual([
      ["R1", 0.3],
      ["R2", 95.5],
    ]);
    expect(rentCharges(null).size).toBe(0);
  });
});

describe("rental action answers", () => {
  it.each([
    [{ code: "AB12C", expiresIn: 12 }, "AB12C · ещё 12 сек."],
    [{ code: "AB12C" }, "AB12C · ещё 30 сек."],
    [{ code: "AB12C", expiresIn: null }, "AB12C · ещё 30 сек."],
    [{ code: "", error: "нет кода" }, "DORade не дал код"],
    [{ error: "аккаунт занят" }, "DORade не дал код"],
    [null, "DORade не дал код"],
  ])("code %j", (answer, text) => {
    expect(codeText(answer)).toBe(text);
  });

  it.each([
    [0, "AB12C · ещё 12 сек."],
    [0.4, "AB12C · ещё 12 сек."],
    [11, "AB12C · ещё 1 сек."],
    [11.9, "AB12C · ещё 1 сек."],
    [12, "AB12C · код истёк, запросите новый"],
    [13, "AB12C · код истёк, запросите новый"],
  ])("a code of 12 seconds, %s s later", (elapsed, text) => {
    expect(codeText({ code: "AB12C", expiresIn: 12 }, elapsed)).toBe(text);
  });

  it.each([
    [{ totalRub: 120, totalUsd: 1.35 }, "RUB", "DORade возьмёт 120\u00a0₽. Покупатель получит сообщение о продлении"],
    [{ totalRub: 120, totalUsd: 1.35 }, "USD", "DORade возьмёт 1,35\u00a0$. Покупатель получит сообщение о продлении"],
    [{ totalRub: 99.5, totalUsd: 1.1, estimated: true }, "RUB", "DORade возьмёт примерно 99,50\u00a0₽. Покупатель получит сообщение о продлении"],
    [{ totalUsd: 1.1 }, "RUB", "DORade не назвал цену"],
    [null, "RUB", "DORade не назвал цену"],
  ])("extension quote %j paid in %s", (answer, pay, text) => {
    expect(extendPriceText(answer, pay)).toBe(text);
  });

  it.each([
    [{ lots: 12, started: true }, 3, "Обновляю описания 12 лотов, примерно 2 мин. Итог появится в журнале"],
    [{ lots: 6, started: true }, 3, "Обновляю описания 6 лотов, примерно 1 мин. Итог появится в журнале"],
    [{ lots: 7, started: true }, 3, "Обновляю описания 7 лотов, примерно 2 мин. Итог появится в журнале"],
    [{ lots: 1, started: true }, 3, "Обновляю описания 1 лота, примерно 1 мин. Итог появится в журнале"],
    [{ started: true }, 3, "Обновляю описания 3 лотов, примерно 1 мин. Итог появится в журнале"],
    [{ lots: 12, started: false }, 3, "Описания уже обновляются"],
  ])("friend line run %j", (answer, count, text) => {
    expect(describeText(answer, count)).toBe(text);
  });

  it.each([
    [{ done: true, failed: false, status: "готово" }, "done"],
    [{ done: false, failed: true, message: "DORade отказал" }, "failed"],
    [{ done: true, failed: true }, "failed"],
    [{ done: false, failed: false, status: "Меняем пароль" }, "running"],
    // The status is the server's progress text, not a state.
    [{ status: "done" }, "running"],
    [{}, "running"],
    [null, "running"],
  ])("session %j", (answer, state) => {
    expect(sessionState(answer)).toBe(state);
  });

  it("session progress is the server's message, else its status text", () => {
    expect(sessionProgress({ message: " Ждём Steam ", status: "working" })).toBe("Ждём Steam");
    expect(sessionProgress({ message: "", status: "Меняем пароль" })).toBe("Меняем пароль");
    expect(sessionProgress({ done: true })).toBeNull();
  });

  it("session texts name the task", () => {
    expect(sessionText("password", "done")).toEqual({ text: "Смена пароля: готово", hint: "Отправьте покупателю новые данные кнопкой «Данные ещё раз»" });
    expect(sessionText("logout", "done")).toEqual({ text: "Выход из всех сессий: готово", hint: "Все входы в этот аккаунт Steam закрыты" });
    expect(sessionText("logout", "failed").text).toBe("Выход из всех сессий не удалась");
    expect(sessionText("password", "failed").text).toBe("Смена пароля не удалась");
    expect(sessionText("password", "running").text).toBe("Смена пароля ещё идёт");
    expect(sessionText("password", "late").text).toBe("DORade долго выполняет, проверьте позже");
  });

  it.each([
    [{ status: "active", friend: true, bonus: "review" }, ["другу", "бонус за отзыв"]],
    [{ status: "ended", bonus: "next" }, ["бонус на следующую"]],
    [{ status: "active", bonus: "waiting" }, ["бонус ждёт"]],
    [{ status: "failed", delivered: false }, ["Не выдано"]],
    [{ status: "refunded", delivered: false }, ["Не выдано"]],
    [{ status: "working", delivered: false }, []],
    [{ status: "ended", delivered: true }, []],
  ])("rental marks %j", (job, marks) => {
    expect(rentalMarks(job)).toEqual(marks);
  });
});

describe("stock badge of a bound lot", () => {
  it.each([
    ["plenty free", 5, null, null],
    ["three free", 3, null, null],
    ["two free", 2, null, "мало · 2 аккаунта"],
    ["one free", 1, null, "мало · 1 аккаунт"],
    ["none free", 0, null, "аккаунты закончились"],
    ["catalogue unknown", null, null, null],
    ["held off for the balance", 5, "balance", "мало денег на DORade"],
    ["held off for the stock", 5, "stock", "аккаунты закончились"],
    ["balance over stock", 0, "balance", "мало денег на DORade"],
  ])("%s", (_name, free, reason, badge) => {
    expect(stockBadge(rentStock(3, free, reason))).toBe(badge);
  });
});

describe("unbound lots: the guess from the title", () => {
  const products = [
    { id: 7, name: "GTA 5" },
    { id: 8, name: "GTA" },
    { id: 9, name: "Rust" },
  ];
  it.each([
    ["GTA 5 | Аренда на 3 часа", { productId: 7, product: "GTA 5", hours: 3 }],
    ["rust аренда на 2 дня", { productId: 9, product: "Rust", hours: 48 }],
    ["GTA аренда на месяц", { productId: 8, product: "GTA", hours: 720 }],
    ["GTA 5 аренда", null],
    ["Аренда на 3 часа", null],
    ["GTA 5 аренда на 31 день", null],
  ])("%s", (title, want) => {
    const got = bindingGuess({ id: 1, nodeId: 89, title }, products);
    if (want === null) expect(got).toBeNull();
    else expect(got).toEqual({ lotId: 1, nodeId: 89, title, ...want });
  });
});

describe("period in a lot title", () => {
  it.each([
    ["GTA 5 | Аренда на 3 часа", 3],
    ["аренда на 2 дня", 48],
    ["Аренда на сутки", 24],
    ["аренда на неделю", 168],
    ["аренда на 3часа", 3],
    ["Rental for 2 days", 48],
    ["аренда на суток", null],
    ["аренда на 0 часов", null],
    ["аренда на 1,5 часа", null],
    ["GTA 5 на 3 часа", null],
    ["аренда на месяц · Rental for 1 day", 720],
  ])("%s", (title, hours) => {
    expect(titlePeriod(title)).toBe(hours);
  });
});

describe("own lot a wizard lot updates", () => {
  const products = [
    { id: 7, name: "GTA 5" },
    { id: 8, name: "Cyberpunk 2077" },
  ];
  const gta3 = { key: 1, game: { id: 7 }, hours: 3, nodeId: 89 };
  const lot = (id: number, title: string, nodeId = 89) => ({ id, nodeId, title });
  const binding = (lotId: number, productId: number, hours: number) => ({ lotId, productId, hours });
  // Each case: the wizard lots, the settings' bindings, the seller's lots, and the lot id
  // each wizard lot gets (by key).
  it.each([
    ["bound to the same game and hours", [gta3], [binding(501, 7, 3)], [lot(501, "Мой лот")], { 1: 501 }],
    ["bound for one hour more", [gta3], [binding(501, 7, 4)], [lot(501, "Мой лот")], {}],
    ["bound for one hour less", [gta3], [binding(501, 7, 2)], [lot(501, "Мой лот")], {}],
    ["bound to another game", [gta3], [binding(501, 8, 3)], [lot(501, "Мой лот")], {}],
    ["bound, but no longer the seller's", [gta3], [binding(501, 7, 3)], [], {}],
    ["bound in another section still counts", [gta3], [binding(501, 7, 3)], [lot(501, "Мой лот", 120)], { 1: 501 }],
    ["unbound, the title names the game and term", [gta3], [], [lot(600, "GTA 5 аренда на 3 часа")], { 1: 600 }],
    ["unbound, the title names another term", [gta3], [], [lot(600, "GTA 5 аренда на 4 часа")], {}],
    ["unbound, the title names another game", [gta3], [], [lot(600, "Cyberpunk 2077 аренда на 3 часа")], {}],
    ["unbound, but in another section", [gta3], [], [lot(600, "GTA 5 аренда на 3 часа", 120)], {}],
    ["a lot bound elsewhere is never guessed", [gta3], [binding(600, 8, 6)], [lot(600, "GTA 5 аренда на 3 часа")], {}],
    ["the bound lot wins over a guessed one", [gta3], [binding(501, 7, 3)], [lot(600, "GTA 5 аренда на 3 часа"), lot(501, "Мой лот")], { 1: 501 }],
    ["one lot serves one wizard lot", [gta3, { ...gta3, key: 2 }], [], [lot(600, "GTA 5 аренда на 3 часа")], { 1: 600 }],
    [
      "each of two bound lots serves its own wizard lot",
      [gta3, { ...gta3, key: 2 }],
      [binding(501, 7, 3), binding(502, 7, 3)],
      [lot(501, "a"), lot(502, "b")],
      { 1: 501, 2: 502 },
    ],
    [
      "a bound and a guessed lot of two terms",
      [gta3, { ...gta3, key: 2, hours: 6 }],
      [binding(501, 7, 3)],
      [lot(501, "a"), lot(600, "GTA 5 | Аренда на 6 часов")],
      { 1: 501, 2: 600 },
    ],
  ] as const)("%s", (_name, wanted, bound, mine, want) => {
    const got = ownRentLots([...wanted], [...bound], [...mine], products);
    expect(Object.fromEntries([...got].map(([key, l]) => [key, l.id]))).toEqual(want);
  });
});
