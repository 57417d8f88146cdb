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

// The design tokens of :root that are plain colours.
function tokens(css: string): Map<string, string> {
  const root = /:root\s*\{([^}]*)\}/.exec(css)?.[1] ?? "";
  return new Map([...root.matchAll(/--([\w-]+):\s*(#[0-9a-f]{6})\b/gi)].map((m) => [m[1], m[2]]));
}

function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const sheets = cssFiles(src).map((file) => ({ file: file.slice(src.length + 1), css: readFileSync(file, "utf8").replace(/\/\*[\s\S]*?\*\//g, "") }));
const palette = tokens(sheets.find((s) => s.file === "styles.css")!.css);
const colour = (value: string): string | null => {
  const v = value.trim().replace(/\s*!important$/, "");
  const token = /^var\(--([\w-]+)\)$/.exec(v);
  if (token) return palette.get(token[1]) ?? null;
  if (/^#[0-9a-f]{6}$/i.test(v)) return v;
  if (/^#[0-9a-f]{3}$/i.test(v)) return "#" + [...v.slice(1)].map((c) => c + c).join("");
  return null;
};

describe("text contrast", () => {
  it.each([
    ["#ffffff", "#000000", 21],
    ["#ffffff", "#7b6cff", 3.87],
    ["#ffffff", "#ff5d6c", 2.99],
  ])("%s on %s is %s:1", (fg, bg, want) => {
    expect(contrast(fg, bg)).toBeCloseTo(want, 2);
  });

  // Text of every tone on every surface of the dark theme.
  const surfaces = ["bg", "bg-2", "card", "card-2"];
  const tones = ["text", "muted", "brand", "ok", "warn", "risk", "bad"];
  it.each(tones.flatMap((t) => surfaces.map((s) => [t, s])))("--%s on --%s reaches 4.5:1", (tone, surface) => {
    expect(contrast(palette.get(tone)!, palette.get(surface)!)).toBeGreaterThanOrEqual(4.5);
  });

  it("every rule that sets both a text colour and a plain background reaches 4.5:1 (3:1 for large text)", () => {
    const weak: string[] = [];
    for (const { file, css } of sheets) {
      for (const m of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
        const body = m[2];
        const fg = /(?:^|[;\s])color:\s*([^;]+)/.exec(body);
        const bg = /background(?:-color)?:\s*([^;]+)/.exec(body);
        if (!fg || !bg) continue;
        const [a, b] = [colour(fg[1]), colour(bg[1])];
        if (!a || !b) continue;
        const size = Number(/font-size:\s*(\d+)px/.exec(body)?.[1] ?? 0);
        const large = size >= 24 || (size >= 19 && /font-weight:\s*(bold|[7-9]00)/.test(body));
        const ratio = contrast(a, b);
        if (ratio < (large ? 3 : 4.5)) weak.push(`${file}: ${m[1].trim()} ${ratio.toFixed(2)}:1`);
      }
    }
    expect(weak).toEqual([]);
  });
});
