import { describe, expect, it } from "vitest";
import { dateTime, dayMonth, formatDate, formatMoney, formatNumber, formatPercent, parseDecimal } from "../src/lib/format";
import { formatCents } from "../src/finance/rules";

// ru-RU groups digits with no-break spaces; a number keeps its sign (₽, %) and a plus or
// minus keeps its number on the same line.
const nb = (s: string) => s.replace(/(\d) (?=\d|%|[₽$€]|TON)/g, "$1\u00a0").replace(/([−+]) /g, "$1\u00a0");

describe("money in ru-RU", () => {
  const cases: [string, number | null | undefined, string | null, object, string][] = [
    ["grouping and comma, two decimals", 12345.5, "₽", {}, "12 345,50 ₽"],
    ["half a unit", 0.5, "₽", {}, "0,50 ₽"],
    ["one decimal gets its second", 10.1, "₽", {}, "10,10 ₽"],
    ["dollars by sign", 12.5, "$", {}, "12,50 $"],
    ["dollars by id", 12.5, "usd", {}, "12,50 $"],
    ["euro by upper-case id", 3, "EUR", {}, "3 €"],
    ["unknown currency as given", 7, "TON", {}, "7 TON"],
    ["no currency", 1200, null, {}, "1 200"],
    ["negative with a true minus", -89.6, "₽", {}, "−89,60 ₽"],
    ["zero", 0, "₽", {}, "0 ₽"],
    ["minus zero after rounding", -0.001, "₽", {}, "0 ₽"],
    ["big", 1234567890.12, "₽", {}, "1 234 567 890,12 ₽"],
    ["rounded to cents", 10.005, "₽", {}, "10,01 ₽"],
    ["signed plus", 5, "₽", { signed: true }, "+ 5 ₽"],
    ["signed minus", -5, "₽", { signed: true }, "− 5 ₽"],
    ["signed zero has no sign", 0, "₽", { signed: true }, "0 ₽"],
    ["cents: whole stays whole", 100, "₽", { cents: true }, "100 ₽"],
    ["cents: half a cent below whole is whole", 99.996, "₽", { cents: true }, "100 ₽"],
    ["cents: a cent off whole shows two digits", 99.99, "₽", { cents: true }, "99,99 ₽"],
    ["cents: one decimal gets two", 12345.5, "₽", { cents: true }, "12 345,50 ₽"],
    ["half a cent below whole is whole", 1500.004, "₽", {}, "1 500 ₽"],
    ["just over half a cent from whole is not", 1500.006, "₽", {}, "1 500,01 ₽"],
    ["coins keep their own decimals", 1.23456, "TON", { digits: 4 }, "1,2346 TON"],
    ["missing", null, "₽", {}, "—"],
    ["not a number", Number.NaN, "₽", {}, "—"],
  ];
  it.each(cases)("%s", (_name, value, currency, options, want) => {
    expect(formatMoney(value, currency, options)).toBe(nb(want));
  });

  it("a sign never parts from its number", () => {
    for (const text of [formatMoney(1200, "₽"), formatMoney(-5, "$", { signed: true }), formatMoney(5, "€", { signed: true }), formatPercent(3)]) {
      expect(text).not.toMatch(/ /);
    }
  });

  it("the finance lists write cents the same way", () => {
    expect(formatCents(-123450, "rub", true)).toBe(nb("− 1 234,50 ₽"));
    expect(formatCents(100, "usd")).toBe(nb("1 $"));
  });
});

describe("numbers typed the Russian way", () => {
  it.each([
    [",5", 0.5],
    ["0,5", 0.5],
    ["5,", 5],
    ["1.5", 1.5],
    ["1 200,5", 1200.5],
    ["1\u00a0200", 1200],
    ["-3", -3],
    ["", null],
    [",", null],
    ["1,2,3", null],
    ["12abc", null],
  ] as const)("%j is %s", (text, want) => {
    expect(parseDecimal(text)).toBe(want);
  });
});

describe("numbers, percents and dates", () => {
  it.each([
    [-89.6, {}, "−89,6 %"],
    [12, { signed: true }, "+12 %"],
    [-12, { signed: true }, "−12 %"],
    [0, { signed: true }, "0 %"],
    [3.14159, { digits: 2 }, "3,14 %"],
  ] as const)("percent %s %o", (value, options, want) => {
    expect(formatPercent(value, options)).toBe(nb(want));
  });

  it("numbers keep the minus sign off a zero", () => {
    expect(formatNumber(-0.004)).toBe("0");
    expect(formatNumber(-1500)).toBe(nb("−1 500"));
  });

  it("dates in the ru-RU order", () => {
    const d = new Date(2026, 11, 18, 12);
    expect(formatDate(d)).toBe("18.12.2026");
    expect(formatDate(d, true)).toBe("18 декабря 2026 г.");
  });
});

describe("dates of another year", () => {
  const now = new Date(2026, 0, 1, 0, 10);
  const plain = (s: string) => s.replace(/[\u00a0\u202f]/g, " ");
  it.each([
    [new Date(2026, 0, 1, 0, 6), "1 января в 00:06"],
    [new Date(2025, 11, 31, 23, 59), "31 декабря 2025 г. в 23:59"],
    [new Date(2025, 0, 1, 0, 6), "1 января 2025 г. в 00:06"],
    [new Date(2027, 0, 1, 0, 0), "1 января 2027 г. в 00:00"],
  ])("%s with the time", (at, want) => {
    expect(plain(dateTime(at, now))).toBe(want);
  });
  it.each([
    [new Date(2026, 11, 31), "31 декабря"],
    [new Date(2025, 11, 31), "31 декабря 2025 г."],
  ])("%s as day and month", (at, want) => {
    expect(plain(dayMonth(at, now))).toBe(want);
  });
});
