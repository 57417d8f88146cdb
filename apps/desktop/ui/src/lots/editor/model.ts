// The lot editor's data: the form as the program sends it and the rules worked on it.
import { formatNumber } from "../../lib/format";
import { cents, plural } from "../rules";
import type { Analysis, LotItem, MethodPrice, Rival } from "../types";
import { withoutValues } from "../../lib/template";
import type { RentQuote } from "../../plugins/rent/types";

export type Pairs = [string, string][];

export interface ControlKind {
  type: "select" | "radio" | "text" | "number" | "textarea" | "checkbox" | "images" | "range";
  options?: { value: string; label: string }[];
}

export interface Control {
  name: string;
  field?: string | null;
  locale?: string | null;
  label: string;
  help?: string | null;
  unit?: string | null;
  placeholder?: string | null;
  kind: ControlKind;
}

export interface FieldRule {
  id: string;
  type: number;
  conditions: { id: string; list: string[] }[];
}

export interface EditorForm {
  offerId: number;
  nodeId: number;
  currency: string | null;
  stock: number | null;
  values: Pairs;
  rules: FieldRule[];
  controls: Control[];
  images: { id: string; thumb: string | null; full: string | null }[];
  uploadLimit: number | null;
}

export const TITLE = { ru: "fields[summary][ru]", en: "fields[summary][en]" };
export const DESC = { ru: "fields[desc][ru]", en: "fields[desc][en]" };
export const IMAGES = "fields[images]";
export const PRICE = "price";
export const AMOUNT = "amount";
export const ACTIVE = "active";
export const AUTO = "auto_delivery";
export const GOODS = "secrets";
export const AFTER_SALE = "deactivate_after_sale";
// Names the editor draws in its own sections rather than among the section's parameters.
const OWN = new Set([PRICE, AMOUNT, ACTIVE, AUTO, GOODS, AFTER_SALE, IMAGES]);

export function isTextControl(c: Control): boolean {
  return !!c.locale && (c.kind.type === "text" || c.kind.type === "textarea");
}
export function isParameter(c: Control): boolean {
  return !OWN.has(c.name) && !isTextControl(c) && c.kind.type !== "images";
}

// A conditional field is shown while every condition's field holds one of the listed values.
export function visibleControls(controls: Control[], rules: FieldRule[], values: Map<string, string>): Control[] {
  const byField = new Map(controls.filter((c) => c.field).map((c) => [c.field!, c]));
  const ruleOf = new Map(rules.map((r) => [r.id, r]));
  return controls.filter((c) => {
    const rule = c.field ? ruleOf.get(c.field) : undefined;
    if (!rule || !rule.conditions.length) return true;
    return rule.conditions.every((cond) => {
      const other = byField.get(cond.id);
      const value = (other ? values.get(other.name) : undefined) ?? "";
      return cond.list.some((v) => v.toLowerCase() === value.toLowerCase());
    });
  });
}

// What is posted: the form's pairs with the edited values, without fields switched off.
export function formPairs(form: EditorForm, values: Map<string, string>): Pairs {
  const hidden = new Set(form.controls.map((c) => c.name));
  for (const c of visibleControls(form.controls, form.rules, values)) hidden.delete(c.name);
  const seen = new Set<string>();
  const out: Pairs = [];
  for (const [name] of form.values) {
    if (hidden.has(name) || seen.has(name)) continue;
    seen.add(name);
    out.push([name, values.get(name) ?? ""]);
  }
  for (const [name, value] of values) {
    if (!seen.has(name) && !hidden.has(name)) out.push([name, value]);
  }
  return out;
}

// ---- "Создать похожий": numbers in the titles become variables ----

export interface Variable {
  key: string;
  label: string;
  value: string;
}
export interface Templates {
  vars: Variable[];
  texts: Record<string, string>;
}

const NUMBER = /(?<![\p{L}\p{N}.,])\d+(?:[.,]\d+)?(?![\p{N}]|[.,]\d)/gu;
const WORD_AFTER = /^\s*([\p{L}]+)/u;

// Each distinct number of the Russian title (then the English one) is a variable; every
// whole occurrence of it in the given texts is replaced by its slot.
export function variablesFrom(titles: string[], texts: Record<string, string>): Templates {
  const vars: Variable[] = [];
  for (const title of titles) {
    for (const m of title.matchAll(NUMBER)) {
      if (vars.some((v) => v.value === m[0])) continue;
      const after = title.slice(m.index! + m[0].length).match(WORD_AFTER)?.[1];
      vars.push({ key: `v${vars.length + 1}`, label: after ? `${m[0]} ${after}` : `Число ${m[0]}`, value: m[0] });
    }
  }
  const out: Record<string, string> = {};
  for (const [name, text] of Object.entries(texts)) {
    out[name] = text.replace(NUMBER, (n) => {
      const v = vars.find((x) => x.value === n);
      return v ? `{{${v.key}}}` : n;
    });
  }
  return { vars, texts: out };
}

export function fillTemplates(t: Templates, values: Record<string, string>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, text] of Object.entries(t.texts)) {
    out[name] = text.replace(/\{\{(v\d+)\}\}/g, (all, key: string) => values[key] ?? t.vars.find((v) => v.key === key)?.value ?? all);
  }
  return out;
}

// ---- auto-delivery goods ----

export function goodsCount(text: string): { count: number; repeats: number } {
  const lines = text
    .split("\n")
    .map((l) => l.trim())
    .filter(Boolean);
  return { count: lines.length, repeats: lines.length - new Set(lines).size };
}
export const dropEmptyLines = (text: string) =>
  text
    .split("\n")
    .filter((l) => l.trim())
    .join("\n");
export function dropRepeats(text: string): string {
  const seen = new Set<string>();
  return text
    .split("\n")
    .filter((l) => {
      const k = l.trim();
      if (!k) return true;
      if (seen.has(k)) return false;
      seen.add(k);
      return true;
    })
    .join("\n");
}
export function goodsLine(text: string): string {
  const { count, repeats } = goodsCount(text);
  if (!count) return "Товаров нет: лот не включится";
  return `Товаров: ${count}${repeats ? ` · повторов ${repeats}` : ""}`;
}

// ---- price advice ----

export type { Analysis, Rival };

export type ChoiceKey = "fast" | "optimal" | "market";
export interface Choice {
  key: ChoiceKey;
  title: string;
  showcase: number;
  // What the seller gets; null when the markup is unknown and nothing can be put in.
  price: number | null;
  note: string;
  current: boolean;
}

// The showcase price includes the section's markup; the seller's own price is it divided out.
export function adviceChoices(a: Analysis, ownPrice: number | null): Choice[] {
  const markup = a.markup && a.markup > 0 ? a.markup : null;
  const anchorPrice = a.rivals.find((r) => r.seller === a.anchor)?.price;
  const rows: [ChoiceKey, string, number | null, string][] = [
    [
      "fast",
      "Продать быстрее",
      a.fast,
      a.anchor && anchorPrice != null ? `Чуть дешевле самого дешёвого проверенного продавца (${anchorPrice})` : "Нижняя граница честных цен",
    ],
    ["optimal", "Оптимально", a.optimal, "В нижней трети цен проверенных продавцов: продаётся и не обваливает рынок"],
    ["market", "По рынку", a.market, "Средняя цена честных лотов, отзывы и рейтинг продавцов дают больший вес"],
  ];
  return rows
    .filter((r): r is [ChoiceKey, string, number, string] => r[2] != null)
    .map(([key, title, showcase, note]) => {
      const price = markup ? cents(showcase / markup) : null;
      return { key, title, showcase, price, note, current: ownPrice != null && price != null && Math.abs(price - ownPrice) < 0.005 };
    });
}

export const TAG_BADGE: Partial<Record<Rival["tag"], string>> = {
  trusted: "проверенный",
  newbie: "новичок",
  dumping: "слив",
  suspicious: "подозрительно дёшево",
  overpriced: "завышена",
};

export function adviceNotes(a: Analysis): string[] {
  if (!a.total) return ["На витрине раздела нет других продавцов, ориентироваться не на кого."];
  if (!a.counted)
    return ["Похожих по названию лотов на витрине не нашлось. Уточните название: добавьте игру, товар или главное слово, по которому лот ищут покупатели."];
  const notes: string[] = [];
  notes.push(
    a.markup
      ? "Нажмите на цену, чтобы подставить её. Это сумма, которую получите вы."
      : "Комиссию раздела узнать не удалось, поэтому показаны цены на витрине и подставить их нельзя.",
  );
  let basis = a.trusted
    ? `Опираемся на ${a.counted} ${plural(a.counted, "честный лот", "честных лота", "честных лотов")}, из них ${a.trusted} у проверенных продавцов (от 20 отзывов и 4 звёзд).`
    : `Проверенных продавцов среди похожих нет, считаем по ${a.counted} ${plural(a.counted, "лоту", "лотам", "лотам")}.`;
  if (a.beaten) basis += ` Оптимальная цена ниже, чем у ${a.beaten} из ${a.counted}.`;
  notes.push(basis);
  const skipped = a.suspicious + a.dumping;
  if (skipped) {
    const parts = [];
    if (a.suspicious) parts.push(`${a.suspicious} подозрительно дешёвых`);
    if (a.dumping) parts.push(`${a.dumping} ${plural(a.dumping, "слив", "слива", "сливов")} от новичков`);
    notes.push(`Не учли ${skipped} ${plural(skipped, "лот", "лота", "лотов")}: ${parts.join(" и ")}`);
  }
  return notes;
}

// ---- buyer prices ----

export type { MethodPrice };

// `lots_calc` calls run one after another; an answer is kept per section and price.
export function createCalcQueue(calc: (nodeId: number, price: number) => Promise<MethodPrice[]>) {
  const cache = new Map<string, Promise<MethodPrice[]>>();
  let tail: Promise<unknown> = Promise.resolve();
  return (nodeId: number, price: number): Promise<MethodPrice[]> => {
    const key = `${nodeId}:${price}`;
    const known = cache.get(key);
    if (known) return known;
    const run = tail.then(() => calc(nodeId, price));
    tail = run.catch(() => undefined);
    cache.set(key, run);
    // A failure is not kept: the next ask tries again.
    run.catch(() => cache.delete(key));
    return run;
  };
}

export function cheapest(prices: MethodPrice[], currency: string | null): MethodPrice | null {
  const own = prices.filter((p) => !currency || p.currency === currency);
  return own.reduce<MethodPrice | null>((best, p) => (!best || p.price < best.price ? p : best), null);
}

export const surcharge = (buyer: number, price: number) => (price > 0 ? Math.round((buyer / price - 1) * 1000) / 10 : 0);

// ---- rental ----

export type { RentQuote };
export function rentMargin(price: number | null, quote: RentQuote | null, payCurrency: string): number | null {
  if (price == null || !quote) return null;
  const cost = payCurrency === "USD" ? quote.totalUsd : quote.totalRub;
  return cents(price - cost);
}
export const clampHours = (h: number) => Math.min(720, Math.max(1, Math.round(h) || 1));

// ---- Steam accounts: a section's lot template ----

export interface SteamSection {
  nodeId: number;
  titleRu?: string;
  titleEn?: string;
  price?: number;
  fields?: Record<string, string>;
}

// A title template filled without an accounts file: no column has a value, so every
// bracketed part with a placeholder drops out, as the program drops it.
export function titleWithoutColumns(template: string): string {
  return withoutValues(template).split(/\s+/).filter(Boolean).join(" ");
}

export interface SteamFill {
  label: "Подставить шаблон раздела" | "Подставить название и цену";
  values: Pairs;
}

// What the section's template puts into this form: the titles, the price, and the default
// parameter values the form still has (an option the form no longer offers is left out).
// The full label only when parameters come along.
export function steamTemplateFill(section: SteamSection | undefined, controls: Control[]): SteamFill | null {
  if (!section) return null;
  const byName = new Map(controls.map((c) => [c.name, c]));
  const values: Pairs = [];
  for (const [name, template] of [
    [TITLE.ru, section.titleRu],
    [TITLE.en, section.titleEn],
  ] as const) {
    const title = titleWithoutColumns(template ?? "");
    if (title && byName.has(name)) values.push([name, title]);
  }
  const price = Number(section.price);
  if (price > 0) values.push([PRICE, String(cents(price))]);
  let params = 0;
  for (const [name, raw] of Object.entries(section.fields ?? {})) {
    const c = byName.get(name);
    const value = raw.trim();
    if (!c || !isParameter(c) || !value) continue;
    if (c.kind.options && !c.kind.options.some((o) => o.value === value)) continue;
    values.push([name, value]);
    params += 1;
  }
  if (!values.length) return null;
  return { label: params ? "Подставить шаблон раздела" : "Подставить название и цену", values };
}

// ---- after saving ----

const same = (a: string, b: string) => a.toLowerCase().replace(/\s+/g, " ").trim() === b.toLowerCase().replace(/\s+/g, " ").trim();

// By id, else the newest lot of the section with that title (a new lot has the highest id).
export function findSavedLot(lots: LotItem[], want: { id: number; nodeId: number; title: string }): LotItem | null {
  if (want.id) {
    const byId = lots.find((l) => l.id === want.id);
    if (byId) return byId;
  }
  return lots.filter((l) => l.nodeId === want.nodeId && same(l.title, want.title)).reduce<LotItem | null>((a, l) => (!a || l.id > a.id ? l : a), null);
}

export function isDuplicateTitle(lots: LotItem[], nodeId: number, offerId: number, title: string): boolean {
  if (!title.trim()) return false;
  return lots.some((l) => l.nodeId === nodeId && l.id !== offerId && same(l.title, title));
}

// ---- images ----

export const MAX_IMAGES = 10;
export type ImageState = "queued" | "uploading" | "ready" | "error";
export interface EditorImage {
  key: number;
  id: string | null;
  url: string | null;
  file: Blob | null;
  state: ImageState;
  error: string | null;
}

export const megabytes = (bytes: number) => formatNumber(bytes / 1048576, 1, 1);

export interface AddOutcome {
  take: Blob[];
  tooBig: boolean; // some are over the form's limit
  tooLarge: boolean; // some are over what the program takes
  overflow: string | null;
}

// Which of the dropped files join the lot: too large ones are refused, the rest up to ten.
// The most the program takes in one upload, whatever the form allows.
export const MAX_UPLOAD_BYTES = 20_971_520;

export function admitFiles(have: number, files: Blob[], limit: number | null): AddOutcome {
  const tooLarge = files.some((f) => f.size > MAX_UPLOAD_BYTES);
  const small = files.filter((f) => f.size <= MAX_UPLOAD_BYTES);
  const fit = small.filter((f) => !limit || f.size <= limit);
  const room = Math.max(0, MAX_IMAGES - have);
  const take = fit.slice(0, room);
  let overflow: string | null = null;
  if (fit.length > room) {
    overflow = take.length ? `Добавлено ${take.length}, остальные пропущены` : "Удалите лишние, чтобы добавить новые";
  }
  return { take, tooBig: fit.length < small.length, tooLarge, overflow };
}

export const imagesValue = (images: EditorImage[]) =>
  images
    .filter((i) => i.state === "ready" && i.id)
    .map((i) => i.id)
    .join(",");

export const uploadsPending = (images: EditorImage[]) => images.some((i) => i.state === "queued" || i.state === "uploading");

export function moveItem<T>(list: T[], from: number, to: number): T[] {
  const out = [...list];
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}
