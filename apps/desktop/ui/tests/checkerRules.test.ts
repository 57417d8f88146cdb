import { describe, expect, it } from "vitest";
import { copyRule, missingBuyerFields, newRule, previewRule, resalePrice, ruleStateLine, timeWords, waitingAge } from "../src/checker/rules";
import { resaleValues } from "../src/checker/ResaleDialog";
import type { ResaleSource } from "../src/checker/types";

const now = new Date(2026, 2, 10, 15, 30, 0);
const ago = (ms: number) => new Date(now.getTime() - ms);
const MIN = 60_000;
const HOUR = 60 * MIN;

describe("time words", () => {
  it.each([
    [ago(59_000), "только что"],
    [ago(MIN), "1 мин назад"],
    [ago(59 * MIN), "59 мин назад"],
    [new Date(2026, 2, 10, 0, 5), "сегодня в 00:05"],
    [new Date(2026, 2, 9, 23, 50), "вчера в 23:50"],
    [new Date(2026, 2, 8, 9, 7), "8 марта в 09:07"],
  ])("%s reads %s", (at, words) => {
    expect(timeWords(at, now)).toBe(words);
  });

  it.each([
    [ago(23 * HOUR), null],
    [ago(24 * HOUR), "ждёт 24 ч"],
    [ago(47 * HOUR + 59 * MIN), "ждёт 47 ч"],
    [ago(48 * HOUR), "ждёт 2 дн"],
    [ago(10 * 24 * HOUR), "ждёт 10 дн"],
  ])("a purchase from %s waits: %s", (at, words) => {
    expect(waitingAge(at, now)).toBe(words);
  });
});

describe("preview rule", () => {
  it("keeps what decides a match and drops the rest, the action set to notify", () => {
    const rule = {
      ...newRule(5, { nodeId: 12, game: "CS2", name: "Аккаунты" }),
      name: "Дешёвые прайм",
      filters: { server: "eu" },
      maxPrice: 900,
      action: "buy" as const,
      buyer: { email: "a@b.c" },
      intervalSecs: 60,
      resale: true,
      resaleMarkup: 50,
      resaleActive: false,
    };
    const sent = previewRule(rule);
    expect(sent).toMatchObject({ nodeId: 12, filters: { server: "eu" }, maxPrice: 900, action: "notify", quantity: 1 });
    for (const key of ["name", "buyer", "intervalSecs", "resale", "resaleMarkup", "resaleActive"]) expect(sent).not.toHaveProperty(key);
    // Two rules differing only in what is dropped preview the same.
    expect(previewRule({ ...rule, name: "x", intervalSecs: 10 })).toEqual(sent);
  });
});

describe("rule state line", () => {
  const rule = newRule(1, { nodeId: 12, game: "CS2", name: "Аккаунты" });
  const checkedAt = Math.floor(new Date(2026, 2, 10, 15, 2).getTime() / 1000);
  it.each([
    ["checker off", false, rule, { checkedAt }, "Чекер выключен"],
    ["rule off", true, { ...rule, enabled: false }, { checkedAt }, "Правило выключено"],
    ["not checked yet", true, rule, undefined, "Первая проверка..."],
    ["checked, no market", true, rule, { checkedAt, matches: 2, pool: 40, market: null }, "Проверено в 15:02 · подходит 2 из 40"],
    ["checked with market", true, rule, { checkedAt, matches: 0, pool: 7, market: 1250 }, "Проверено в 15:02 · подходит 0 из 7 · рынок 1 250 ₽"],
  ])("%s", (_name, on, r, state, line) => {
    expect(ruleStateLine(r, on, state, "₽", now).replace(/\u00a0/g, " ")).toBe(line);
  });
});

describe("rule edits", () => {
  it("a copy gets a new id and the name with (копия), its maps not shared", () => {
    const a = { ...newRule(1, { nodeId: 1, game: "g", name: "Раздел" }), filters: { f: "1" } };
    const copy = copyRule([a], a);
    expect(copy).toMatchObject({ name: "Раздел (копия)", filters: { f: "1" } });
    expect(copy.id).not.toBe(a.id);
    copy.filters.f = "2";
    expect(a.filters.f).toBe("1");
  });

  it("a buying rule names its empty buyer fields; a notifying one needs none", () => {
    const fields = [
      { name: "email", label: "Почта" },
      { name: "nick", label: "Ник" },
    ];
    const r = { ...newRule(1, { nodeId: 1, game: "g", name: "s" }), action: "buy" as const, buyer: { email: "a@b.c", nick: "  " } };
    expect(missingBuyerFields(r, fields)).toEqual(["Ник"]);
    expect(missingBuyerFields({ ...r, action: "notify" }, fields)).toEqual([]);
  });
});

describe("resale values", () => {
  const source: ResaleSource = {
    order: "QWERTY12",
    offerId: 5,
    nodeId: 12,
    gameId: 1,
    game: "CS2",
    section: "Аккаунты",
    title: "Прайм",
    description: "Описание",
    values: [
      ["fields[summary][ru]", "Прайм"],
      ["price", "1"],
    ],
    matched: [],
    skipped: [],
    secrets: [],
    autoDelivery: true,
    paid: 250,
    seller: "s",
    sellerId: 3,
    messages: [],
  };

  it("the markup stays within 0 to 1000 %", () => {
    expect([resalePrice(250, 30), resalePrice(99.5, 0), resalePrice(10, 5000), resalePrice(10, -5)]).toEqual([325, 99.5, 110, 10]);
  });

  it("auto-delivery goes on with the data, or off with one item", () => {
    expect(resaleValues(source, 325, ["a | b", "c | d"])).toEqual({
      "fields[summary][ru]": "Прайм",
      price: "325",
      auto_delivery: "on",
      secrets: "a | b\nc | d",
    });
    expect(resaleValues(source, 325, [])).toMatchObject({ price: "325", auto_delivery: "", amount: "1" });
    expect(resaleValues({ ...source, autoDelivery: false }, 10, ["x"])).toMatchObject({ auto_delivery: "", amount: "1" });
  });
});
