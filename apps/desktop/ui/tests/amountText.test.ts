import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const src = join(__dirname, "../src");
const FORMATTER = "lib/format.ts";

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sources(path) : /\.tsx?$/.test(name) ? [path] : [];
  });
}

// A number joined to a currency by hand: an expression right before "₽" or "€", or before
// a spaced "$"; an expression, a space and an expression naming a unit or currency; or a
// space and a unit added on ("${n}${unit ? ` ${unit}` : ""}").
const RAW_AMOUNT = [
  /\}[ \u00a0]*[₽€]/,
  /\}[ \u00a0]+\$(?!\{)/,
  /` [ \u00a0]?\$\{(?:\w+\.)?(?:unit|currency|symbol|sign)\}`/,
  /\}[ \u00a0]+\{(?:\w+\.)?(?:unit|currency|symbol|sign)\}/,
  /\$\{[^{}]*\}[ \u00a0]+\$\{[^{}]*\b(?:unit|currency|\w+Currency|symbol|sign)\b[^{}]*\}/,
];

export function rawAmounts(text: string): string[] {
  return text
    .split("\n")
    .filter((line) => !/^\s*\/\//.test(line) && RAW_AMOUNT.some((re) => re.test(line)))
    .map((line) => line.trim());
}

describe("amounts are written by the formatter", () => {
  it.each([
    ["`${w.total} ${w.unit}`", 1],
    ["`Можно вывести ${available} ₽`", 1],
    ["{formatNumber(x)} ₽", 1],
    ["`${n} $`", 1],
    ["`${paidAmount} ${paidCurrency}`", 1],
    ['`${formatNumber(n)}${unit ? ` ${unit}` : ""}`', 1],
    ["new RegExp(`^${A.source}|${A.source}$`)", 0],
    ["/^[a-z]{2,64}$/", 0],
    ["{quote.totalRub} {sign}", 1],
    ["`${formatMoney(x, unit)}`", 0],
    ["`${a}${b}`", 0],
    ["`#${o.id} · ${o.title}`", 0],
    ["// `${w.total} ${w.unit}` in a comment", 0],
  ])("%s", (line, found) => {
    expect(rawAmounts(line)).toHaveLength(found);
  });

  it("no page joins a number and a unit itself", () => {
    const files = sources(src).filter((file) => relative(src, file) !== FORMATTER);
    // A scan that reads no page finds nothing and would pass.
    expect(files.map((file) => relative(src, file))).toEqual(expect.arrayContaining(["App.tsx", "finance/Operations.tsx", "layout/Header.tsx"]));
    const found = files.flatMap((file) => rawAmounts(readFileSync(file, "utf8")).map((line) => `${relative(src, file)}: ${line}`));
    expect(found).toEqual([]);
  });
});
