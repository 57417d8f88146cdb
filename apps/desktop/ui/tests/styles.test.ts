import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const src = join(__dirname, "../src");

function cssFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? cssFiles(path) : name.endsWith(".css") ? [path] : [];
  });
}

// The leading class of every selector of a style sheet: `.chip.on`, `.chip:hover` and
// `.chip span` all style `.chip`.
export function leadingClasses(css: string): string[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "").replace(/@keyframes[^{]*\{(?:[^{}]*\{[^{}]*\})*[^{}]*\}/g, "");
  const out: string[] = [];
  for (const m of text.matchAll(/([^{}@]+)\{[^{}]*\}/g)) {
    for (const selector of m[1].split(",")) {
      const lead = /^\s*(?:[a-z]+)?\.([\w-]+)/.exec(selector);
      if (lead) out.push(lead[1]);
    }
  }
  return out;
}

describe("one style system", () => {
  it("finds the leading class of a selector", () => {
    expect(leadingClasses(".a, .b:hover { x: 1 } button.c .d { y: 2 } @media (x) { .e { z: 3 } } .f > .g {}")).toEqual([
      "a",
      "b",
      "c",
      "e",
      "f",
    ]);
  });

  it("no class is styled from two style sheets", () => {
    const owners = new Map<string, Set<string>>();
    for (const file of cssFiles(src)) {
      for (const cls of leadingClasses(readFileSync(file, "utf8"))) {
        const set = owners.get(cls) ?? new Set<string>();
        set.add(file.slice(src.length + 1));
        owners.set(cls, set);
      }
    }
    const clashes = [...owners].filter(([, files]) => files.size > 1).map(([cls, files]) => `.${cls}: ${[...files].join(", ")}`);
    expect(clashes).toEqual([]);
  });
});
