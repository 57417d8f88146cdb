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

  it("every rule that sets both a text colour and a background reaches 4.5:1 (3:1 for large text), a tint on every surface and at the rule's opacity", () => {
    expect(weakRules()).toEqual([]);
  });

  it.each([
    [".x { color: var(--bad); background: rgba(255, 93, 108, 0.12); font-size: 11px; }", 1],
    [".x { color: var(--text); background: rgba(255, 255, 255, 0.05); }", 0],
    [".x { opacity: 0.6; }", 1],
    [".x { opacity: 0.95; }", 0],
    [".x { color: var(--text); opacity: 0.86; }", 0],
    [".x:disabled { opacity: 0.45; }", 0],
    ["@keyframes pulse { 50% { opacity: 0.45; } }", 0],
    [".chart rect { fill: var(--ok); opacity: 0.6; }", 0],
  ])("the check reads %s: %d weak", (css, found) => {
    expect(weakRules([{ file: "x.css", css }])).toHaveLength(found);
  });
});

// A colour with its alpha: "#rrggbb", "#rgb", a token, or rgba().
type Rgba = [number, number, number, number];
const rgb = (hex: string): Rgba => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).concat(1) as Rgba;
const hexOf = ([r, g, b]: Rgba) => "#" + [r, g, b].map((c) => Math.round(c).toString(16).padStart(2, "0")).join("");
function paint(value: string): Rgba | null {
  const plain = colour(value);
  if (plain) return rgb(plain);
  const m = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(value.trim().replace(/\s*!important$/, ""));
  return m ? [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])] : null;
}
// `top` at its alpha (times `fade`) over an opaque `under`.
const over = (top: Rgba, under: Rgba, fade = 1): Rgba => {
  const a = top[3] * fade;
  return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1) as Rgba;
};

// Rules too weak to read on the dark theme's surfaces. A tinted background is laid over each
// surface it may sit on; a rule's opacity fades its text and background into that surface,
// and without a colour of its own the text is the body's or a muted line inside it.
// Disabled controls, animations and drawn shapes are not text.
function weakRules(list = sheets): string[] {
  const surfaces = ["bg", "bg-2", "card", "card-2"].map((s) => rgb(palette.get(s)!));
  const weak: string[] = [];
  for (const { file, css } of list) {
    const plainCss = css.replace(/@keyframes[^{]*\{(?:[^{}]*\{[^{}]*\})*[^{}]*\}/g, "");
    for (const m of plainCss.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
      const selector = m[1].trim();
      const body = m[2];
      const fg = /(?:^|[;\s])color:\s*([^;]+)/.exec(body);
      const bg = /background(?:-color)?:\s*([^;]+)/.exec(body);
      const opacity = Number(/(?:^|[;\s])opacity:\s*([\d.]+)/.exec(body)?.[1] ?? 1);
      const faded = opacity < 1 && !/:disabled|\b(rect|path|svg|circle)\b/.test(selector);
      if (!faded && (!fg || !bg)) continue;
      const texts = fg ? [paint(fg[1])] : [rgb(palette.get("text")!), rgb(palette.get("muted")!)];
      const back = bg ? paint(bg[1]) : null;
      if (texts.some((t) => !t) || (bg && !back)) continue;
      const size = Number(/font-size:\s*(\d+)px/.exec(body)?.[1] ?? 0);
      const large = size >= 24 || (size >= 19 && /font-weight:\s*(bold|[7-9]00)/.test(body));
      let worst = Infinity;
      for (const surface of surfaces) {
        const box = over(back ?? surface, surface, faded ? opacity : 1);
        for (const text of texts) worst = Math.min(worst, contrast(hexOf(over(text!, box, faded ? opacity : 1)), hexOf(box)));
      }
      if (worst < (large ? 3 : 4.5)) weak.push(`${file}: ${selector} ${worst.toFixed(2)}:1`);
    }
  }
  return weak;
}
