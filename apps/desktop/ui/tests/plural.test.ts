import { describe, expect, it } from "vitest";
import { plural as financePlural } from "../src/finance/rules";
import { plural as homePlural } from "../src/home/rules";
import { plural as lotsPlural } from "../src/lots/rules";

// Every page's plural picks the same Russian form; 11 to 14 take the many form whatever
// their last digit.
describe.each([
  ["finance", financePlural],
  ["home", homePlural],
  ["lots", lotsPlural],
])("%s plural", (_page, plural) => {
  it.each([
    [1, "лот"],
    [2, "лота"],
    [4, "лота"],
    [5, "лотов"],
    [10, "лотов"],
    [11, "лотов"],
    [12, "лотов"],
    [14, "лотов"],
    [15, "лотов"],
    [20, "лотов"],
    [21, "лот"],
    [22, "лота"],
    [111, "лотов"],
    [112, "лотов"],
    [121, "лот"],
  ])("%d", (n, form) => {
    expect(plural(n, "лот", "лота", "лотов")).toBe(form);
  });
});
