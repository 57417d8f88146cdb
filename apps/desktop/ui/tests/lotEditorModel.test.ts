import { describe, expect, it } from "vitest";
import {
  adviceChoices,
  adviceNotes,
  admitFiles,
  MAX_UPLOAD_BYTES,
  createCalcQueue,
  dropEmptyLines,
  dropRepeats,
  fillTemplates,
  findSavedLot,
  formPairs,
  goodsCount,
  rentMargin,
  variablesFrom,
  type Analysis,
  type EditorForm,
  type MethodPrice,
} from "../src/lots/editor/model";
import { readTelegramProduct, type ProductControl } from "../src/plugins/telegram/product";
import type { LotItem } from "../src/lots/types";

describe("variables of a similar lot", () => {
  it.each([
    {
      name: "numbers of the title, replaced as whole numbers in every text",
      titles: ["Аккаунт 80 уровня, 1500 часов", "Account level 80"],
      texts: { t: "Аккаунт 80 уровня, 1500 часов", d: "Уровень 80, не 180 и не 800. Время 1500 ч." },
      vars: ["80 уровня", "1500 часов"],
      out: { t: "Аккаунт {{v1}} уровня, {{v2}} часов", d: "Уровень {{v1}}, не 180 и не 800. Время {{v2}} ч." },
    },
    {
      name: "a decimal is one number",
      titles: ["Золото 2,5 кк"],
      texts: { t: "Золото 2,5 кк, 2 штуки" },
      vars: ["2,5 кк"],
      out: { t: "Золото {{v1}} кк, 2 штуки" },
    },
    {
      name: "a number glued to letters is no variable",
      titles: ["Скин AK47 Redline"],
      texts: { t: "Скин AK47 Redline" },
      vars: [],
      out: { t: "Скин AK47 Redline" },
    },
    {
      name: "the English title adds its own numbers",
      titles: ["Робуксы", "800 Robux"],
      texts: { t: "800 Robux" },
      vars: ["800 Robux"],
      out: { t: "{{v1}} Robux" },
    },
  ])("$name", ({ titles, texts, vars, out }) => {
    const t = variablesFrom(titles, texts as Record<string, string>);
    expect(t.vars.map((v) => v.label)).toEqual(vars);
    expect(t.texts).toEqual(out);
  });

  it("a changed value shows in both languages; untouched ones keep the source", () => {
    const t = variablesFrom(["100 звёзд по нику"], { ru: "100 звёзд по нику", en: "100 stars by username", d: "Отправлю 100 звёзд" });
    expect(fillTemplates(t, { v1: "250" })).toEqual({ ru: "250 звёзд по нику", en: "250 stars by username", d: "Отправлю 250 звёзд" });
    expect(fillTemplates(t, {}).ru).toBe("100 звёзд по нику");
  });
});

describe("auto-delivery goods", () => {
  it.each([
    ["", 0, 0],
    ["\n  \n", 0, 0],
    ["key-1\nkey-2\n\nkey-1", 3, 1],
    ["  a \na\nb", 3, 1],
  ])("%j counts %i goods, %i repeats", (text, count, repeats) => {
    expect(goodsCount(text)).toEqual({ count, repeats });
  });

  it("cleaning drops empty lines and later repeats, keeping the order", () => {
    expect(dropEmptyLines("a\n\n b\n  \nc")).toBe("a\n b\nc");
    expect(dropRepeats("a\nb\na\nc\nb")).toBe("a\nb\nc");
  });
});

const analysis = (over: Partial<Analysis> = {}): Analysis => ({
  currency: "₽",
  total: 12,
  similar: 8,
  counted: 6,
  trusted: 3,
  suspicious: 1,
  dumping: 2,
  byTitle: true,
  low: 90,
  high: 200,
  market: 150,
  fast: 110,
  optimal: 125,
  anchor: "shop1",
  beaten: 4,
  markup: 1.25,
  rivals: [{ offerId: 1, seller: "shop1", title: "x", price: 112, online: true, stars: 5, reviews: 40, auto: true, tag: "trusted" }],
  ...over,
});

describe("price advice choices", () => {
  it.each([
    { name: "with the markup: the seller's price", markup: 1.25, own: 100, prices: [88, 100, 120], current: "optimal" },
    { name: "without it: showcase prices, nothing to put in", markup: null, own: 125, prices: [null, null, null], current: null },
    { name: "a markup of 0 counts as unknown", markup: 0, own: null, prices: [null, null, null], current: null },
  ])("$name", ({ markup, own, prices, current }) => {
    const choices = adviceChoices(analysis({ markup }), own);
    expect(choices.map((c) => c.key)).toEqual(["fast", "optimal", "market"]);
    expect(choices.map((c) => c.price)).toEqual(prices);
    expect(choices.map((c) => c.showcase)).toEqual([110, 125, 150]);
    expect(choices.find((c) => c.current)?.key ?? null).toBe(current);
  });

  it("names the anchor seller's price, else the lower bound", () => {
    expect(adviceChoices(analysis(), null)[0].note).toContain("(112)");
    expect(adviceChoices(analysis({ anchor: null }), null)[0].note).toBe("Нижняя граница честных цен");
  });

  it("notes: basis, beaten share and skipped lots; empty showcases", () => {
    expect(adviceNotes(analysis())).toEqual([
      "Нажмите на цену, чтобы подставить её. Это сумма, которую получите вы.",
      "Опираемся на 6 честных лотов, из них 3 у проверенных продавцов (от 20 отзывов и 4 звёзд). Оптимальная цена ниже, чем у 4 из 6.",
      "Не учли 3 лота: 1 подозрительно дешёвых и 2 слива от новичков",
    ]);
    expect(adviceNotes(analysis({ trusted: 0, beaten: 0, suspicious: 0, dumping: 0, counted: 1, markup: null }))).toEqual([
      "Комиссию раздела узнать не удалось, поэтому показаны цены на витрине и подставить их нельзя.",
      "Проверенных продавцов среди похожих нет, считаем по 1 лоту.",
    ]);
    expect(adviceNotes(analysis({ total: 0 }))).toEqual(["На витрине раздела нет других продавцов, ориентироваться не на кого."]);
    expect(adviceNotes(analysis({ counted: 0 }))[0]).toMatch(/^Похожих по названию/);
  });
});

describe("buyer price queue", () => {
  it("runs calls one after another, keeps answers by section and price, retries failures", async () => {
    const log: string[] = [];
    const gates: (() => void)[] = [];
    let fail = true;
    const queue = createCalcQueue((nodeId, price) => {
      log.push(`start ${nodeId}:${price}`);
      return new Promise<MethodPrice[]>((resolve, reject) => {
        gates.push(() => {
          log.push(`end ${nodeId}:${price}`);
          if (price === 7 && fail) reject(new Error("нет"));
          else resolve([{ name: "Карта", price: price * 1.1, currency: "₽", pos: 0 }]);
        });
      });
    });
    const a = queue(1, 100);
    const b = queue(1, 200);
    const again = queue(1, 100);
    expect(again).toBe(a);
    await Promise.resolve();
    expect(log).toEqual(["start 1:100"]);
    gates[0]();
    await a;
    await new Promise((r) => setTimeout(r, 0));
    expect(log).toEqual(["start 1:100", "end 1:100", "start 1:200"]);
    gates[1]();
    await b;
    const other = queue(2, 100);
    expect(other).not.toBe(a);
    await new Promise((r) => setTimeout(r, 0));
    gates[2]();
    await other;

    const c = queue(3, 7);
    await new Promise((r) => setTimeout(r, 0));
    gates[3]();
    await expect(c).rejects.toThrow("нет");
    fail = false;
    expect(queue(3, 7)).not.toBe(c);
  });
});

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

describe("Telegram product from lot values", () => {
  it.each([
    {
      name: "Premium 6 months as a gift",
      v: { "fields[type]": "1", "fields[term]": "6", "fields[method]": "g" },
      title: "",
      product: { kind: "premium", months: 6 },
      needs: [],
    },
    { name: "Premium for 1 month is not sold", v: { "fields[type]": "1", "fields[term]": "1", "fields[method]": "g" }, title: "", product: null, needs: [] },
    {
      name: "Premium by username needs the gift method",
      v: { "fields[type]": "1", "fields[term]": "3", "fields[method]": "u" },
      title: "",
      product: null,
      needs: ["Подарком"],
    },
    {
      name: "100 stars by username",
      v: { "fields[type]": "2", "fields[stars]": "100", "fields[method]": "u" },
      title: "",
      product: { kind: "stars", quantity: 100 },
      needs: [],
    },
    { name: "stars below 50", v: { "fields[type]": "2", "fields[stars]": "49", "fields[method]": "u" }, title: "", product: null, needs: [] },
    {
      name: "stars sent as a gift need username",
      v: { "fields[type]": "2", "fields[stars]": "500", "fields[method]": "g" },
      title: "",
      product: null,
      needs: ["По username"],
    },
    {
      name: "stars counted from the title",
      v: { "fields[type]": "2", "fields[method]": "u" },
      title: "250 звёзд на ваш ник",
      product: { kind: "stars", quantity: 250 },
      needs: [],
    },
    { name: "neither", v: {}, title: "Аккаунт", product: null, needs: [] },
  ])("$name", ({ v, title, product, needs }) => {
    const r = readTelegramProduct(controls, new Map(Object.entries(v)), title);
    expect(r.product).toEqual(product);
    expect(r.needs.map((n) => n.needed)).toEqual(needs);
  });

  it("lists the values that already fit", () => {
    const r = readTelegramProduct(
      controls,
      new Map([
        ["fields[type]", "2"],
        ["fields[stars]", "100"],
        ["fields[method]", "u"],
      ]),
      "",
    );
    expect(r.have).toEqual([{ label: "Способ получения", value: "По username" }]);
  });
});

describe("rental panel margin", () => {
  it.each([
    [500, { totalRub: 320.5, totalUsd: 3.5 }, "RUB", 179.5],
    [10, { totalRub: 320.5, totalUsd: 3.5 }, "USD", 6.5],
    [100, { totalRub: 150, totalUsd: 2 }, "RUB", -50],
    [null, { totalRub: 1, totalUsd: 1 }, "RUB", null],
    [100, null, "RUB", null],
  ])("price %j, quote %j in %s leaves %j", (price, quote, cur, margin) => {
    expect(rentMargin(price, quote, cur)).toBe(margin);
  });
});

const lot = (id: number, nodeId: number, title: string): LotItem => ({ id, nodeId, title, price: 1, currency: "₽", auto: false, active: true });

describe("finding the saved lot", () => {
  const lots = [lot(10, 1, "Скин"), lot(30, 1, "Нож  Бабочка"), lot(20, 1, "нож бабочка"), lot(40, 2, "Нож бабочка")];
  it.each([
    { name: "by id", want: { id: 20, nodeId: 1, title: "что угодно" }, found: 20 },
    { name: "a new lot: the newest of the section with that title", want: { id: 0, nodeId: 1, title: "НОЖ бабочка" }, found: 30 },
    { name: "an id that left: by title", want: { id: 99, nodeId: 2, title: "Нож бабочка" }, found: 40 },
    { name: "nothing", want: { id: 0, nodeId: 1, title: "Перчатки" }, found: null },
  ])("$name", ({ want, found }) => {
    expect(findSavedLot(lots, want)?.id ?? null).toBe(found);
  });
});

describe("images admitted", () => {
  const file = (size: number) => new Blob([new Uint8Array(size)]);
  it.each([
    { have: 9, files: [file(1), file(1)], limit: null, take: 1, tooBig: false, overflow: "Добавлено 1, остальные пропущены" },
    { have: 10, files: [file(1)], limit: null, take: 0, tooBig: false, overflow: "Удалите лишние, чтобы добавить новые" },
    { have: 0, files: [file(10), file(11)], limit: 10, take: 1, tooBig: true, overflow: null },
  ])("$have held, $files.length dropped", ({ have, files, limit, take, tooBig, overflow }) => {
    const out = admitFiles(have, files, limit);
    expect(out.take.length).toBe(take);
    expect(out.tooBig).toBe(tooBig);
    expect(out.tooLarge).toBe(false);
    expect(out.overflow).toBe(overflow);
  });

  // Only the size counts here, so a stand-in object saves making 20 MB.
  const sized = (size: number) => ({ size }) as Blob;
  it.each([
    { size: MAX_UPLOAD_BYTES - 1, limit: null, take: 1, tooLarge: false },
    { size: MAX_UPLOAD_BYTES, limit: null, take: 1, tooLarge: false },
    { size: MAX_UPLOAD_BYTES + 1, limit: null, take: 0, tooLarge: true },
    { size: MAX_UPLOAD_BYTES + 1, limit: 50 * 1024 * 1024, take: 0, tooLarge: true },
  ])("$size bytes with the form's limit $limit", ({ size, limit, take, tooLarge }) => {
    const out = admitFiles(0, [sized(size)], limit);
    expect(out.take.length).toBe(take);
    expect(out.tooLarge).toBe(tooLarge);
    expect(out.tooBig).toBe(false);
  });
});

describe("posted form", () => {
  it("keeps the form's order, drops fields switched off by the rules, adds new values", () => {
    const form: EditorForm = {
      offerId: 5,
      nodeId: 1,
      currency: "₽",
      stock: null,
      values: [
        ["csrf_token", "x"],
        ["fields[platform]", "pc"],
        ["fields[pc_only]", "1"],
        ["price", "10"],
      ],
      rules: [{ id: "pc_only", type: 1, conditions: [{ id: "platform", list: ["PC"] }] }],
      controls: [
        { name: "fields[platform]", field: "platform", label: "Платформа", kind: { type: "select" } },
        { name: "fields[pc_only]", field: "pc_only", label: "Только ПК", kind: { type: "text" } },
      ],
      images: [],
      uploadLimit: null,
    };
    const values = new Map(form.values);
    values.set("price", "12");
    values.set("fields[images]", "a,b");
    expect(formPairs(form, values)).toEqual([
      ["csrf_token", "x"],
      ["fields[platform]", "pc"],
      ["fields[pc_only]", "1"],
      ["price", "12"],
      ["fields[images]", "a,b"],
    ]);
    values.set("fields[platform]", "ps");
    expect(formPairs(form, values).map(([n]) => n)).toEqual(["csrf_token", "fields[platform]", "price", "fields[images]"]);
  });
});
