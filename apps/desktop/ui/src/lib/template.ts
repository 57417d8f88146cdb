// Texts with placeholders ("{name}") and optional parts ("[... {name} ...]") that vanish
// when a value they show is missing or blank: the same syntax the program fills titles and
// delivery lines with, so what the seller sees here is what the server sends. Parsing
// never fails: whatever is not a well-formed placeholder or optional part is literal text.

export type TemplatePart = { kind: "literal"; text: string } | { kind: "placeholder"; name: string } | { kind: "optional"; parts: TemplatePart[] };

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const BLANK = /\s/u;

// Trimmed, lower-cased, "ё" folded; runs of blanks, "_" and "-" become one "_", other
// punctuation goes; no "_" at either end. "Пароль почты" gives "пароль_почты".
export function normalizeKey(text: string): string {
  const folded = text.trim().toLowerCase().replace(/ё/g, "е");
  let out = "";
  for (const c of folded) {
    if (LETTER_OR_DIGIT.test(c)) out += c;
    else if ((BLANK.test(c) || c === "_" || c === "-") && !out.endsWith("_")) out += "_";
  }
  return out.replace(/^_+|_+$/g, "");
}

// Placeholders and literals of a text in which square brackets are not special.
export function parsePlaceholders(text: string): TemplatePart[] {
  const parts: TemplatePart[] = [];
  let literal = "";
  let pos = 0;
  while (pos < text.length) {
    if (text[pos] === "{") {
      const close = text.indexOf("}", pos + 1);
      if (close >= 0) {
        const name = text.slice(pos + 1, close);
        if (name && !/[{[\]]/.test(name)) {
          if (literal) parts.push({ kind: "literal", text: literal });
          literal = "";
          parts.push({ kind: "placeholder", name: normalizeKey(name) });
          pos = close + 1;
          continue;
        }
      }
    }
    literal += text[pos++];
  }
  if (literal) parts.push({ kind: "literal", text: literal });
  return parts;
}

export function parseTemplate(text: string): TemplatePart[] {
  const parts: TemplatePart[] = [];
  let pos = 0;
  for (;;) {
    const open = text.indexOf("[", pos);
    if (open < 0) {
      parts.push(...parsePlaceholders(text.slice(pos)));
      return parts;
    }
    parts.push(...parsePlaceholders(text.slice(pos, open)));
    const close = text.indexOf("]", open + 1);
    const inner = close < 0 ? "" : text.slice(open + 1, close);
    if (close < 0 || inner.includes("[")) {
      parts.push({ kind: "literal", text: "[" });
      pos = open + 1;
      continue;
    }
    const inside = parsePlaceholders(inner);
    if (inside.some((p) => p.kind === "placeholder")) parts.push({ kind: "optional", parts: inside });
    else parts.push({ kind: "literal", text: `[${inner}]` });
    pos = close + 1;
  }
}

function collect(parts: TemplatePart[], names: string[]): void {
  for (const part of parts) {
    if (part.kind === "optional") collect(part.parts, names);
    else if (part.kind === "placeholder" && !names.includes(part.name)) names.push(part.name);
  }
}

// The distinct placeholder names of a text, in order of first appearance.
export function templatePlaceholders(text: string): string[] {
  const names: string[] = [];
  collect(parseTemplate(text), names);
  return names;
}

export type Lookup = (name: string) => string | null | undefined;

function fill(parts: TemplatePart[], lookup: Lookup): string {
  let out = "";
  for (const part of parts) {
    if (part.kind === "literal") out += part.text;
    else if (part.kind === "placeholder") out += lookup(part.name) ?? "";
    else {
      const names: string[] = [];
      collect(part.parts, names);
      if (names.every((n) => (lookup(n) ?? "").trim() !== "")) out += fill(part.parts, lookup);
    }
  }
  return out;
}

// Optional parts and placeholders filled, white space left as it stands.
export function fillTemplate(text: string, lookup: Lookup): string {
  return fill(parseTemplate(text), lookup);
}

export const lookupIn =
  (values: Record<string, string | null | undefined>): Lookup =>
  (name) =>
    values[name];

// A text with no values at all: every optional part goes, a bare placeholder stays (by its
// key) so the seller sees what is still to be filled in.
export function withoutValues(text: string): string {
  return parseTemplate(text)
    .map((p) => (p.kind === "literal" ? p.text : p.kind === "placeholder" ? `{${p.name}}` : ""))
    .join("");
}

// On one line, as titles and delivery lines go: every run of white space is one space.
export function renderLine(text: string, lookup: Lookup): string {
  return fill(parseTemplate(text), lookup).replace(/\s+/gu, " ").trim();
}

// Keeping line feeds, as descriptions go: blanks within a line fold into one space, lines
// lose blanks at their ends, and the text loses empty lines at its ends.
export function renderText(text: string, lookup: Lookup): string {
  return fill(parseTemplate(text), lookup)
    .split(/\r?\n/)
    .map((line) => line.replace(/[^\S\n]+/gu, " ").trim())
    .join("\n")
    .replace(/^\n+|\n+$/g, "");
}
