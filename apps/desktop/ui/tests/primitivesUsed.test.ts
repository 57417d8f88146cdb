// The looks that have a primitive in src/ui are drawn through it: a button's classes come
// from buttonClass (or Button), a switch from Switch (or Toggle). A copy made by hand drifts
// from the shared one in look and keyboard behaviour.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const src = new URL("../src/", import.meta.url).pathname;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sources(path) : /\.(tsx?|jsx?)$/.test(name) ? [path] : [];
  });
}

const RULES: [string, RegExp][] = [
  ["a raw button look", /className=(?:"|\{\s*["'`])button\b/],
  ["a button look chosen in a condition", /className=\{[^}]*\?\s*["'`]button\b/],
  ["a raw number input", /type=(?:"|\{\s*["'`])number\b/],
  ["a hand-made switch", /role=(?:"|\{\s*["'`])switch\b/],
];

describe("the shared primitives are used", () => {
  it("no file outside src/ui draws a button look, a switch or a number field by hand", () => {
    const found: string[] = [];
    for (const file of sources(src)) {
      const name = relative(src, file);
      if (name.startsWith("ui/")) continue;
      readFileSync(file, "utf8")
        .split("\n")
        .forEach((line, i) => {
          for (const [what, pattern] of RULES) if (pattern.test(line)) found.push(`${name}:${i + 1}: ${what}`);
        });
    }
    expect(found).toEqual([]);
  });

  it("the check sees both kinds of copy", () => {
    const hits = (line: string) => RULES.filter(([, pattern]) => pattern.test(line)).map(([what]) => what);
    expect(hits('<button type="button" className="button small">')).toEqual(["a raw button look"]);
    expect(hits("<a className={`button ${x}`}>")).toEqual(["a raw button look"]);
    expect(hits('<button role="switch" aria-checked={on}>')).toEqual(["a hand-made switch"]);
    expect(hits('className={x ? "button danger" : "button primary"}')).toEqual(["a button look chosen in a condition"]);
    expect(hits('className={s === next ? "button primary small" : "button small"}')).toEqual(["a button look chosen in a condition"]);
    expect(hits('<input className="input" type="number" min={1} />')).toEqual(["a raw number input"]);
    expect(hits('<NumberInput label="Часов" />')).toEqual([]);
    expect(hits('className={on ? "chip on" : "chip"}')).toEqual([]);
    expect(hits('<Button small className="grow">')).toEqual([]);
    expect(hits('<div className="buttons">')).toEqual([]);
  });
});
