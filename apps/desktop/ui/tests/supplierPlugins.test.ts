// The top-up and goods plugins as plain functions: delivery actions per job kind, the wizard's
// checks and prices, the ready lot texts and the templates' required placeholders.
import { describe, expect, it } from "vitest";
import { foxGroup } from "../src/plugins/fox/catalog";
import { FOX_TEMPLATES } from "../src/plugins/fox/FoxPage";
import { ORDER_CONFIG, badgeOf, jobActions, type Job } from "../src/plugins/parts/orders";
import type { CatalogItem } from "../src/plugins/parts/TestPurchase";
import { catalogItems } from "../src/plugins/parts/TestPurchase";
import {
  DEFAULT_TEXTS,
  LOTS_PER_CALL,
  creationPlan,
  formNotes,
  marketPrice,
  missingChoices,
  minimumPrice,
  newLotValues,
  profitOf,
  profitableRows,
  rowPrice,
  sectionLimitNotes,
  wizardErrors,
  type WizardPricing,
  type WizardRow,
} from "../src/plugins/parts/wizard";
import { activationOf, serviceGroup, topupLotTexts } from "../src/plugins/topup/texts";
import { TOPUP_TEMPLATES, topupBinding, topupWarnings } from "../src/plugins/topup/TopupPage";

describe("delivery actions per job kind and status", () => {
  const job = (status: string, kind: string | null, extra: Partial<Job> = {}): Job => ({ orderId: "A1", status, kind, ...extra });
  const cases: [string, "topup" | "fox", Job, string, string[]][] = [
    ["a delivered code can be sent again", "topup", job("delivered", "code"), "Выдано", ["resend", "open"]],
    ["a delivered login top-up cannot", "topup", job("delivered", "login"), "Выдано", ["open"]],
    ["a finished code reads as delivered too", "topup", job("done", "code"), "Выдано", ["resend", "open"]],
    ["an unconfirmed top-up is marked by hand", "topup", job("unconfirmed", "code"), "Проверьте", ["resolve", "open"]],
    ["waiting for the login can be refunded", "topup", job("waiting", "login"), "Ждём логин", ["refund", "open"]],
    ["waiting for «да» can be refunded", "topup", job("confirming", "login"), "Ждём «да»", ["refund", "open"]],
    ["a failed one is retried or refunded", "topup", job("failed", "login"), "Ошибка", ["retry", "refund", "open"]],
    ["one on its way has nothing to press", "topup", job("delivering", "code"), "Выдаём", ["open"]],
    ["a refunded one only opens", "topup", job("refunded", "code"), "Возврат", ["open"]],
    ["a test purchase has no order to open or refund", "topup", job("failed", "code", { test: true }), "Ошибка", ["retry"]],
    ["an unconfirmed goods job is checked, not resolved", "fox", job("unconfirmed", null), "Проверьте", ["check", "open"]],
    ["a delivered goods job is sent again whatever its kind", "fox", job("delivered", null), "Выдано", ["resend", "open"]],
    ["a queued goods job", "fox", job("queued", null), "В очереди", ["open"]],
    ["a failed goods job", "fox", job("failed", null), "Ошибка", ["retry", "refund", "open"]],
  ];
  it.each(cases)("%s", (_name, plugin, j, badge, actions) => {
    const config = ORDER_CONFIG[plugin]!;
    expect(badgeOf(j, config).text).toBe(badge);
    expect(jobActions(j, config, true)).toEqual(actions);
    expect(jobActions(j, config, false)).toEqual([]);
  });
});

const item = (id: number, price: number, over: Partial<CatalogItem> = {}): CatalogItem => ({ id, name: `Товар ${id}`, price, stock: 5, ...over });
const row = (id: number, price: number | null, over: Partial<WizardRow> = {}): WizardRow => ({
  key: id,
  item: item(id, 1000),
  group: "G",
  on: true,
  title: `Товар ${id}`,
  titleEn: `Item ${id}`,
  description: "",
  descriptionEn: "",
  price,
  existing: null,
  ...over,
});

describe("wizard prices", () => {
  it("the minimum keeps the markup after the withdrawal fee, rounded up to a rouble", () => {
    // 1000 × 1,10 / 0,97 = 1134,02…
    expect(minimumPrice(1000, 10, 3)).toBe(1135);
    expect(minimumPrice(970, 0, 3)).toBe(1000);
    expect(minimumPrice(0, 10, 3)).toBeNull();
    expect(minimumPrice(null, 10, 3)).toBeNull();
    // Whole roubles already: nothing is added on top.
    expect(minimumPrice(100, 10, 0)).toBe(110);
    expect(minimumPrice(50, 10, 0)).toBe(55);
    expect(profitOf(1135, 1000, 3)).toBe(100.95);
  });

  it("a row without a typed price takes the market's, raised to the minimum", () => {
    const pricing: WizardPricing = { minimum: () => 1135, suggest: true };
    expect(rowPrice(row(1, null, { market: 1500 }), pricing)).toBe(1500);
    expect(rowPrice(row(1, null, { market: 900 }), pricing)).toBe(1135);
    expect(rowPrice(row(1, null), pricing)).toBe(1135);
    expect(rowPrice(row(1, 990, { market: 1500 }), pricing)).toBe(990);
    // Without suggestions, or without a cost, only a typed price counts.
    expect(rowPrice(row(1, null, { market: 1500 }), { minimum: () => 1135 })).toBeNull();
    expect(rowPrice(row(1, null, { market: 1500 }), { minimum: () => null, suggest: true })).toBeNull();
    expect(newLotValues(row(1, null, { market: 1500 }), pricing)).toContainEqual(["price", "1500"]);
  });

  it("worth selling: a market price at the minimum or above, in stock", () => {
    const pricing: WizardPricing = { minimum: () => 1135, suggest: true };
    const rows = [
      row(1, null, { market: 1134 }),
      row(2, null, { market: 1135 }),
      row(3, null, { market: 1136 }),
      row(4, null, { market: null }),
      row(5, null, { market: 2000, item: item(5, 1000, { stock: 0 }) }),
    ];
    expect(profitableRows(rows, pricing).map((r) => r.key)).toEqual([2, 3]);
  });

  it("the market's advised price with the section's markup taken off", () => {
    const answer = {
      currency: "₽",
      total: 5,
      similar: 4,
      counted: 4,
      trusted: 2,
      suspicious: 0,
      dumping: 0,
      byTitle: true,
      low: 100,
      high: 200,
      market: 150,
      fast: 110,
      optimal: 125,
      anchor: null,
      beaten: 0,
      markup: 1.25,
      rivals: [],
    };
    expect(marketPrice(answer)).toBe(100);
    expect(marketPrice({ ...answer, optimal: null })).toBe(120);
    expect(marketPrice({ ...answer, markup: null })).toBeNull();
    expect(marketPrice(null)).toBeNull();
  });
});

describe("wizard checks of both pages", () => {
  const fox = {
    none: "Включите товары, которые хотите продавать, и поставьте цену",
    noPrice: "Укажите цену у каждого включённого товара",
    belowMinimum: "Цена ниже минимума: поднимите её или выключите лот",
  };
  const topup = { ...DEFAULT_TEXTS, noPrice: "Укажите стоимость доллара или цену у каждого выбранного лота" };
  const strict: WizardPricing = { minimum: () => 1135, suggest: true, strict: true };
  const loose: WizardPricing = { minimum: () => null, suggest: true, strict: false };
  const sections = { G: 10 };
  const cases: [string, WizardRow[], WizardPricing, typeof fox, string[]][] = [
    ["goods: nothing switched on", [row(1, 1500, { on: false })], strict, fox, [fox.none]],
    ["top-up: nothing chosen", [row(1, 1500, { on: false })], loose, topup, ["Выберите хотя бы один лот"]],
    ["top-up: no dollar cost and no price", [row(1, null)], loose, topup, [topup.noPrice]],
    ["goods: one rouble under the minimum", [row(1, 1134)], strict, fox, [fox.belowMinimum]],
    ["goods: at the minimum", [row(1, 1135)], strict, fox, []],
    ["goods: a rouble over", [row(1, 1136)], strict, fox, []],
    ["goods: a suggested price is never under the minimum", [row(1, null, { market: 10 })], strict, fox, []],
    ["a title of 100 characters", [row(1, 1500, { title: "т".repeat(100) })], strict, fox, []],
    ["a title of 101 characters", [row(1, 1500, { title: "т".repeat(101) })], strict, fox, ["Заголовок длиннее 100 символов"]],
    ["99 letters and an emoji are 100 characters", [row(1, 1500, { title: "т".repeat(99) + "😀" })], strict, fox, []],
    ["100 letters and an emoji are 101", [row(1, 1500, { title: "т".repeat(100) + "😀" })], strict, fox, ["Заголовок длиннее 100 символов"]],
    ["an instruction of 1500 characters", [row(1, 1500, { instruction: "и".repeat(1500) })], strict, fox, []],
    ["an instruction of 1501 characters", [row(1, 1500, { instruction: "и".repeat(1501) })], strict, fox, ["Инструкция длиннее 1500 символов"]],
    ["a new lot without its section", [row(1, 1500, { group: "Другое" })], strict, fox, ["Выберите раздел Zuvelo для «Другое»"]],
    ["an own lot needs no section", [row(1, 1500, { group: "Другое", existing: { offerId: 5, nodeId: 7 } })], strict, fox, []],
    ["goods: a section is asked for the product itself", [row(1, 1500, { place: "ChatGPT Plus" })], strict, fox, ["Выберите раздел Zuvelo для «ChatGPT Plus»"]],
  ];
  it.each(cases)("%s", (_name, rows, pricing, texts, errors) => {
    expect(wizardErrors(rows, sections, pricing, texts)).toEqual(errors);
  });
});

describe("creation runs per section", () => {
  const many = (n: number, over: Partial<WizardRow> = {}) => Array.from({ length: n }, (_, i) => row(i + 1, 1500, over));
  it.each([
    [LOTS_PER_CALL - 1, [LOTS_PER_CALL - 1], false],
    [LOTS_PER_CALL, [LOTS_PER_CALL], false],
    [LOTS_PER_CALL + 1, [LOTS_PER_CALL, 1], true],
  ])("%i new lots in one section: runs of %j, a note %s", (n, runs, noted) => {
    const rows = many(n);
    expect(creationPlan(rows, { G: 10 }).create.map((b) => [b.nodeId, b.rows.length])).toEqual(runs.map((k) => [10, k]));
    const notes = sectionLimitNotes(rows, { G: 10 }, { 10: "Xbox · Карты" });
    expect(notes).toEqual(noted ? [`В раздел «Xbox · Карты» за один раз создаётся не больше 200 лотов, а выбрано ${n}: создадим их по очереди`] : []);
  });

  it("own lots are updated, switched-off rows left, each product goes to the section picked for it", () => {
    const rows = [
      row(1, 1500, { place: "A" }),
      row(2, 1500, { place: "B" }),
      row(3, 1500, { place: "A", on: false }),
      row(4, 1500, { existing: { offerId: 9, nodeId: 7 } }),
    ];
    const plan = creationPlan(rows, { A: 10, B: 20 });
    expect(plan.update.map((r) => r.key)).toEqual([4]);
    expect(plan.create.map((b) => [b.nodeId, b.rows.map((r) => r.key)])).toEqual([
      [10, [1]],
      [20, [2]],
    ]);
  });

  it("a new lot is posted on or off as the seller chose", () => {
    expect(newLotValues(row(1, 1500), undefined, true)).toContainEqual(["active", "on"]);
    expect(newLotValues(row(1, 1500), undefined, false)).toContainEqual(["active", ""]);
    expect(newLotValues(row(1, 1500)).some(([name]) => name === "active")).toBe(false);
  });

  it.each([
    [
      "goods: each product with its empty choices",
      "block",
      [
        { name: "ChatGPT", missing: ["Тип", "Срок"] },
        { name: "Gemini", missing: [] },
        { name: "Spotify", missing: ["Тип"] },
      ],
      ["Заполните в форме Zuvelo для «ChatGPT»: Тип, Срок", "Заполните в форме Zuvelo для «Spotify»: Тип"],
    ],
    [
      "top-up: the missing options once",
      "warn",
      [
        { name: "Xbox", missing: ["Регион"] },
        { name: "Apple", missing: ["Регион", "Номинал"] },
      ],
      ["В форме Zuvelo нет варианта: Регион, Номинал"],
    ],
    ["nothing missing", "warn", [{ name: "Xbox", missing: [] }], []],
  ] as const)("form notes, %s", (_name, mode, gaps, notes) => {
    expect(
      formNotes(
        gaps.map((g) => ({ ...g, missing: [...g.missing] })),
        mode,
      ),
    ).toEqual(notes);
  });
});

describe("top-up lot texts and warnings", () => {
  it("a bound code carries its activation, a login top-up none", () => {
    const card = item(22, 10.4, { name: "Apple 10 $ US" });
    expect(topupBinding(card)).toEqual({ kind: "code", currency: "USD", serviceId: 22, product: "Apple 10 $ US", activation: activationOf(card) });
    expect(activationOf(card)).toContain("Погасить подарочную карту");
    expect(topupBinding(item(11, 1.03, { name: "Пополнение Steam", perUnit: true }))).toMatchObject({ kind: "login", activation: "" });
  });

  it("the Steam top-up has its own instruction; cards their service, region and currency", () => {
    const steam = item(11, 1.03, { name: "Пополнение Steam", perUnit: true });
    expect(serviceGroup(steam)).toBe("Пополнение Steam");
    expect(topupLotTexts(steam).description).toContain("имя для входа, а не ник");
    const cases: [string, string, string][] = [
      ["Apple 10 $ US", "Apple", "Регион Apple ID"],
      ["Google Play 500 TRY", "Google Play", "Google Play"],
      ["Roblox 800 Robux", "Roblox", "roblox.com/redeem"],
      ["PSN 20 EUR", "PlayStation", "PlayStation Store"],
      ["Xbox Gift Card 15 $", "Xbox", "microsoft.com/redeem"],
      ["Nintendo eShop 10 $", "Nintendo", "Nintendo eShop"],
      ["Steam Wallet 20 $", "Steam", "Активировать в Steam"],
      ["Razer Gold 5 $", "Другие карты", "раздел подарочных карт"],
    ];
    for (const [name, group, how] of cases) {
      const card = item(1, 10, { name });
      expect(serviceGroup(card)).toBe(group);
      expect(topupLotTexts(card).description).toContain(how);
      expect(topupLotTexts(card).titleEn).not.toBe("");
    }
    expect(topupLotTexts(item(1, 10, { name: "Apple 10 $ US" })).title).toBe("Код Apple 10 $ US (США) · моментально");
    expect(topupLotTexts(item(1, 10, { name: "Google Play 500 TRY" })).description).toContain("Валюта карты: TRY");
  });

  it("lots dearer than the balance and an account in another currency are warned about", () => {
    const items = [item(1, 9.99), item(2, 10), item(3, 10.01), item(4, 50, { perUnit: true })];
    expect(topupWarnings(items, 10, "RUB")).toEqual(["Выбрано лотов дороже баланса поставщика: 1. Сервер выключит их сам, пока баланс не пополнен"]);
    expect(topupWarnings(items, null, "₽")).toEqual([]);
    expect(topupWarnings([], null, "USD")).toEqual(["Себестоимость считается в рублях, а у аккаунта Zuvelo USD: укажите цены сами"]);
  });
});

describe("goods catalogue", () => {
  it("keeps the catalogue's group, else guesses one from the name", () => {
    expect(foxGroup(item(1, 1, { name: "Что угодно", group: "Свои" }))).toBe("Свои");
    expect(foxGroup(item(1, 1, { name: "ChatGPT аккаунт" }))).toBe("ChatGPT, аккаунты");
    expect(foxGroup(item(1, 1, { name: "ChatGPT Plus, 1 месяц" }))).toBe("С подпиской");
    expect(foxGroup(item(1, 1, { name: "Gemini Pro промо" }))).toBe("Gemini, промо");
    expect(foxGroup(item(1, 1, { name: "ElevenLabs Starter" }))).toBe("Прочее");
  });

  it("reads the texts a catalogue item may carry", () => {
    const [read] = catalogItems({
      products: [{ productId: 7, name: "X", price: 5, category: "Группа", description: "Описание", how: "Как войти", descriptionEn: " " }],
    });
    expect(read).toEqual({ id: 7, name: "X", price: 5, stock: null, perUnit: false, group: "Группа", description: "Описание", instruction: "Как войти" });
  });
});

describe("buyer texts that must keep a placeholder", () => {
  it("the code message keeps {коды}, the goods instruction {инструкция}, and nothing else is bound", () => {
    expect(TOPUP_TEMPLATES.filter((t) => "keep" in t).map((t) => [t.field, (t as { keep: string }).keep])).toEqual([["codeText", "{коды}"]]);
    expect(FOX_TEMPLATES.filter((t) => "keep" in t).map((t) => [t.field, (t as { keep: string }).keep])).toEqual([["howText", "{инструкция}"]]);
    expect(TOPUP_TEMPLATES.map((t) => t.field)).toEqual([
      "askText",
      "confirmText",
      "missingText",
      "doneText",
      "codeText",
      "smallText",
      "emptyText",
      "failText",
    ]);
    expect(FOX_TEMPLATES.map((t) => t.field)).toEqual(["doneText", "howText", "refundText", "failText"]);
  });
});

describe("choices of a section's form the wizard leaves empty", () => {
  const select = (name: string, label: string, field: string) => ({
    name,
    field,
    label,
    kind: { type: "select" as const, options: [{ value: "a", label: "A" }] },
  });
  const form = (values: [string, string][], rules: { id: string; type: number; conditions: { id: string; list: string[] }[] }[] = []) => ({
    offerId: 0,
    nodeId: 5,
    currency: "₽",
    stock: null,
    values,
    rules,
    controls: [
      select("fields[type]", "Тип", "type"),
      select("fields[region]", "Регион", "region"),
      { name: "price", label: "Цена", kind: { type: "number" as const } },
      { name: "fields[note]", field: "note", label: "Заметка", kind: { type: "text" as const } },
    ],
    images: [],
    uploadLimit: null,
  });
  it.each([
    ["both choices empty", form([]), ["Тип", "Регион"]],
    ["one made", form([["fields[type]", "a"]]), ["Регион"]],
    ["the region shown only for type b", form([["fields[type]", "a"]], [{ id: "region", type: 1, conditions: [{ id: "type", list: ["b"] }] }]), []],
    [
      "an empty text field is not a choice",
      form([
        ["fields[type]", "a"],
        ["fields[region]", "a"],
      ]),
      [],
    ],
  ] as const)("%s", (_name, f, missing) => {
    expect(missingChoices(f, row(1, 1500))).toEqual(missing);
  });
});
