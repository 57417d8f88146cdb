import { describe, expect, it } from "vitest";
import { offersWord, quoteOf, salesText, searchAnswer, valuationOf } from "../src/plugins/skins/model";

describe("skins answers", () => {
  it("reads search results as exact or similar", () => {
    expect(searchAnswer({ groups: ["AWP | Asiimov (Field-Tested)"] }, "asiimov awp")).toEqual({
      exact: true,
      results: [{ name: "AWP | Asiimov (Field-Tested)", price: null, offers: null }],
    });
    expect(searchAnswer({ items: [{ name: "M4A4 | Asiimov", price: 61.2, offers: 3 }] }, "awp asiimov").exact).toBe(false);
    expect(searchAnswer({ exact: false, items: [{ name: "AWP | Asiimov" }] }, "asiimov").exact).toBe(false);
    expect(searchAnswer(null, "x")).toEqual({ exact: false, results: [] });
  });

  it.each([
    [1, "1 предложение"],
    [3, "3 предложения"],
    [11, "11 предложений"],
    [21, "21 предложение"],
  ])("%i offers read %s", (n, text) => expect(offersWord(n)).toBe(text));

  it.each([
    [1, "неделю", "По 1 продаже за неделю"],
    [2, "", "По 2 продажам"],
    [5, "30 дней", "По 5 продажам за 30 дней"],
    [11, "", "По 11 продажам"],
    [21, "", "По 21 продаже"],
    [null, "неделю", "По продажам за неделю"],
  ])("%s sales over %j read %s", (sales, period, text) => expect(salesText({ sales, period })).toBe(text));

  it("reads a quote, the server's bare price included, and works out the spread", () => {
    expect(quoteOf({ name: "AK", price: 10 }, "AK")).toMatchObject({ name: "AK", buyNow: 10, quickSale: null, average: null, spread: null, listings: [] });
    const q = quoteOf(
      {
        buyNow: 100,
        buyOrder: { price: 90, count: 2 },
        average: { price: 95, sales: 12, period: "неделю", median: 94 },
        lastSale: { price: 97 },
        listings: [
          { price: 100, count: 2 },
          { price: "x", count: 1 },
        ],
      },
      "AWP",
    );
    expect(q).toMatchObject({
      name: "AWP",
      quickSale: 90,
      orders: 2,
      average: 95,
      sales: 12,
      period: "неделю",
      median: 94,
      lastSale: 97,
      listings: [{ price: 100, count: 2 }],
    });
    expect(q.spread).toBeCloseTo(10);
  });

  it("lists valued items dearest first and keeps the unpriced apart", () => {
    const v = valuationOf({
      count: 4,
      total: 148.9,
      items: [
        { name: "a", count: 2, price: 18.25 },
        { name: "b", count: 1, price: 112.4, title: "B" },
      ],
      missing: [{ name: "c", count: 1 }],
    });
    expect(v.items.map((i) => i.title)).toEqual(["B", "a"]);
    expect(v.missing).toEqual([{ name: "c", title: "c", count: 1, price: null }]);
  });
});
