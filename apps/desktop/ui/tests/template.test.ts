import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { lookupIn, normalizeKey, parseTemplate, renderLine, renderText, templatePlaceholders } from "../src/lib/template";
import { steamLine } from "../src/lots/editor/PluginPanels";

// The cases the program's own template code is tested with too.
const cases = JSON.parse(readFileSync(new URL("../../../../libs/autopilot/tests/data/template-cases.json", import.meta.url), "utf8")) as {
  normalize: { text: string; key: string }[];
  placeholders: { text: string; names: string[] }[];
  render: { text: string; values: Record<string, string>; line: string; lines?: string }[];
};

describe("template syntax (shared cases)", () => {
  it.each(cases.normalize)("normalizeKey($text)", ({ text, key }) => {
    expect(normalizeKey(text)).toBe(key);
    // Normalising a key changes nothing.
    expect(normalizeKey(key)).toBe(key);
  });
  it.each(cases.placeholders)("placeholders of $text", ({ text, names }) => {
    expect(templatePlaceholders(text)).toEqual(names);
  });
  it.each(cases.render)("render $text", ({ text, values, line, lines }) => {
    expect(renderLine(text, lookupIn(values))).toBe(line);
    if (lines !== undefined) expect(renderText(text, lookupIn(values))).toBe(lines);
  });
});

describe("template structure", () => {
  it("an unclosed or nested bracket is literal; an optional part holds its placeholders", () => {
    expect(parseTemplate("a [b [{c}] d]")).toEqual([
      { kind: "literal", text: "a " },
      { kind: "literal", text: "[" },
      { kind: "literal", text: "b " },
      { kind: "optional", parts: [{ kind: "placeholder", name: "c" }] },
      { kind: "literal", text: " d]" },
    ]);
  });

  // The editor's delivery line is filled as the program fills the upload's lines.
  const full = "Логин Steam: {логин} | Пароль: {пароль}[ | Почта: {почта} | Пароль от почты: {пароль_почты}]";
  it.each([
    [full, ["l", "p", "", ""], "Логин Steam: l | Пароль: p"],
    [full, ["l", "p", "m@x", "q"], "Логин Steam: l | Пароль: p | Почта: m@x | Пароль от почты: q"],
    // An e-mail without its password: the bracketed part goes whole.
    [full, ["l", "p", "m@x", ""], "Логин Steam: l | Пароль: p"],
    [full, ["l", "p", "m@x", "   "], "Логин Steam: l | Пароль: p"],
    ["{Логин}:{ПАРОЛЬ}", ["l", "p", "", ""], "l:p"],
    ["{логин}:{пароль} ({логин})", ["l", "p", "", ""], "l:p (l)"],
    ["{логин}:{пароль}[:{почта}]", ["l", "p", "m@x", ""], "l:p:m@x"],
  ] as const)("steamLine(%j, %j)", (template, [login, password, email, emailPassword], line) => {
    expect(steamLine(template, { login, password, email, emailPassword })).toBe(line);
  });
});
