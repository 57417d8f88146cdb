// The lot wizard of the supplier plugins as plain functions: which rows are ready, which
// lots are updated through their own form and which are created per section, and the
// values a new lot is posted with.
import {
  ACTIVE,
  DESC,
  PRICE,
  TITLE,
  adviceChoices,
  formPairs,
  isParameter,
  visibleControls,
  type Analysis,
  type EditorForm,
  type Pairs,
} from "../../lots/editor/model";
import { charCount } from "../../lib/textChecks";
import type { CatalogItem } from "./TestPurchase";

export const TITLE_LIMIT = 100;

export interface WizardRow {
  key: number;
  item: CatalogItem;
  group: string;
  on: boolean;
  title: string;
  titleEn: string;
  description: string;
  descriptionEn: string;
  price: number | null;
  // The price as typed, while it is being typed ("1," on the way to "1,5").
  priceText?: string;
  // The seller's own lot that already sells this item: updated, not created again.
  existing: { offerId: number; nodeId: number } | null;
  // What the seller gets at the market's price, when the market was asked and answered.
  market?: number | null;
  // The buyer instruction a lot of this item sends after the goods.
  instruction?: string;
  // What its marketplace section is chosen for: its group, or the item itself.
  place?: string;
}

// Where a row's new lot goes: the section picked for its place.
export const placeOf = (row: WizardRow) => row.place ?? row.group;

// The marketplace takes at most this many new lots in one creation run.
export const LOTS_PER_CALL = 200;

export const INSTRUCTION_LIMIT = 1500;

// The texts of the checks; each plugin words its own.
export interface WizardTexts {
  none: string;
  noPrice: string;
  belowMinimum: string;
}

export const DEFAULT_TEXTS: WizardTexts = {
  none: "Выберите хотя бы один лот",
  noPrice: "Укажите цену у каждого выбранного лота",
  belowMinimum: "Цена ниже минимума: поднимите её или выключите лот",
};

// What a row checks its price against: the lowest price that keeps the minimum markup.
export interface WizardPricing {
  minimum: (row: WizardRow) => number | null;
  // When set, a row without a typed price takes the suggested one.
  suggest?: boolean;
  // The minimum is a floor the seller cannot go under.
  strict?: boolean;
}

const up = (n: number) => Math.ceil(n - 1e-9);

// The lowest price in roubles that leaves `markupPercent` over the cost after the
// withdrawal fee is taken off the sale.
export function minimumPrice(cost: number | null, markupPercent: number, feePercent: number): number | null {
  if (cost === null || !Number.isFinite(cost) || cost <= 0) return null;
  const kept = 1 - Math.min(Math.max(feePercent, 0), 99) / 100;
  return up((cost * (1 + Math.max(markupPercent, 0) / 100)) / kept);
}

// What a sale leaves after the withdrawal fee and the cost.
export function profitOf(price: number, cost: number, feePercent: number): number {
  return Math.round((price * (1 - feePercent / 100) - cost) * 100) / 100;
}

// The price a row is created with: the typed one, else (when suggested) the market's
// price raised to the minimum.
export function rowPrice(row: WizardRow, pricing?: WizardPricing): number | null {
  if (row.price !== null && row.price > 0) return row.price;
  if (!pricing?.suggest) return null;
  const min = pricing.minimum(row);
  if (min === null) return null;
  return Math.max(min, up(row.market ?? 0));
}

// Rows whose market price is above their minimum: worth selling now.
export function profitableRows(rows: WizardRow[], pricing: WizardPricing): WizardRow[] {
  return rows.filter((r) => {
    const min = pricing.minimum(r);
    return min !== null && r.market != null && r.market >= min && r.item.stock !== 0;
  });
}

export function titleTooLong(title: string): boolean {
  return charCount(title) > TITLE_LIMIT;
}

// What stops the creation; empty when the chosen rows can go.
export function wizardErrors(
  rows: WizardRow[],
  sections: Record<string, number | null>,
  pricing?: WizardPricing,
  texts: WizardTexts = DEFAULT_TEXTS,
): string[] {
  const chosen = rows.filter((r) => r.on);
  if (!chosen.length) return [texts.none];
  const errors: string[] = [];
  if (chosen.some((r) => rowPrice(r, pricing) === null)) errors.push(texts.noPrice);
  if (
    pricing?.strict &&
    chosen.some((r) => {
      const price = rowPrice(r, pricing);
      const min = pricing.minimum(r);
      return price !== null && min !== null && price < min;
    })
  )
    errors.push(texts.belowMinimum);
  if (chosen.some((r) => titleTooLong(r.title) || titleTooLong(r.titleEn))) errors.push(`Заголовок длиннее ${TITLE_LIMIT} символов`);
  if (chosen.some((r) => charCount(r.instruction ?? "") > INSTRUCTION_LIMIT)) errors.push(`Инструкция длиннее ${INSTRUCTION_LIMIT} символов`);
  const places = new Set(chosen.filter((r) => !r.existing).map(placeOf));
  for (const place of places) if (!sections[place]) errors.push(`Выберите раздел Zuvelo для «${place}»`);
  return errors;
}

export interface CreationPlan {
  update: WizardRow[];
  create: { nodeId: number; rows: WizardRow[] }[];
}

// Own lots are updated; new ones go per section, in runs the marketplace accepts.
export function creationPlan(rows: WizardRow[], sections: Record<string, number | null>): CreationPlan {
  const chosen = rows.filter((r) => r.on);
  const create = new Map<number, WizardRow[]>();
  for (const row of chosen) {
    if (row.existing) continue;
    const node = sections[placeOf(row)];
    if (!node) continue;
    create.set(node, [...(create.get(node) ?? []), row]);
  }
  const batches: CreationPlan["create"] = [];
  for (const [nodeId, list] of create) for (let i = 0; i < list.length; i += LOTS_PER_CALL) batches.push({ nodeId, rows: list.slice(i, i + LOTS_PER_CALL) });
  return { update: chosen.filter((r) => r.existing), create: batches };
}

// Sections that get more new lots than one run takes: they are created in parts.
export function sectionLimitNotes(rows: WizardRow[], sections: Record<string, number | null>, names: Record<number, string>): string[] {
  const counts = new Map<number, number>();
  for (const row of rows) {
    const node = row.on && !row.existing ? sections[placeOf(row)] : null;
    if (node) counts.set(node, (counts.get(node) ?? 0) + 1);
  }
  return [...counts]
    .filter(([, n]) => n > LOTS_PER_CALL)
    .map(([node, n]) => `В раздел «${names[node] ?? node}» за один раз создаётся не больше ${LOTS_PER_CALL} лотов, а выбрано ${n}: создадим их по очереди`);
}

// The empty choices of the picked sections' forms: each item named when they block the
// creation, or the missing options listed once when they only warn.
export function formNotes(gaps: { name: string; missing: string[] }[], mode: "block" | "warn"): string[] {
  const found = gaps.filter((g) => g.missing.length);
  if (mode === "block") return found.map((g) => `Заполните в форме Zuvelo для «${g.name}»: ${g.missing.join(", ")}`);
  return found.length ? [`В форме Zuvelo нет варианта: ${[...new Set(found.flatMap((g) => g.missing))].join(", ")}`] : [];
}

const textPairs = (row: WizardRow, pricing?: WizardPricing): Pairs => [
  [TITLE.ru, row.title.trim()],
  [TITLE.en, row.titleEn.trim()],
  [DESC.ru, row.description.trim()],
  [DESC.en, row.descriptionEn.trim()],
  [PRICE, String(rowPrice(row, pricing) ?? 0)],
];

// A new lot: the titles, descriptions, price and whether it is on at once; the section's
// form fills in the rest.
export function newLotValues(row: WizardRow, pricing?: WizardPricing, active?: boolean): Pairs {
  const pairs = textPairs(row, pricing);
  return active === undefined ? pairs : [...pairs, [ACTIVE, active ? "on" : ""]];
}

// An existing lot's own form with `pairs` put in: every other value the seller gave it stays.
export function withValues(form: EditorForm, pairs: Pairs): Pairs {
  const values = new Map(form.values);
  for (const [name, value] of pairs) values.set(name, value);
  return formPairs(form, values);
}

// An existing lot's own form with the wizard's texts and price put in.
export function updatedPairs(form: EditorForm, row: WizardRow, pricing?: WizardPricing): Pairs {
  return withValues(form, textPairs(row, pricing));
}

// The seller's existing lot for an item: a bound lot of that item, else an own lot with
// the same title.
export function findExisting(
  item: CatalogItem,
  title: string,
  bound: { lotId?: unknown; itemId?: unknown }[],
  mine: { id: number; nodeId: number; title: string }[],
): { offerId: number; nodeId: number } | null {
  const byId = new Map(mine.map((l) => [l.id, l]));
  for (const b of bound) {
    const lot = typeof b.lotId === "number" ? byId.get(b.lotId) : undefined;
    if (lot && b.itemId === item.id) return { offerId: lot.id, nodeId: lot.nodeId };
  }
  const same = mine.find((l) => l.title.trim().toLowerCase() === title.trim().toLowerCase());
  return same ? { offerId: same.id, nodeId: same.nodeId } : null;
}

// What the seller would get for an item at the market's price: the section's advised
// price with the marketplace's markup taken off; null when the market cannot tell.
export function marketPrice(answer: Analysis | null | undefined): number | null {
  if (!answer || typeof answer !== "object") return null;
  const choices = adviceChoices({ ...answer, rivals: Array.isArray(answer.rivals) ? answer.rivals : [] }, null);
  const pick = choices.find((c) => c.key === "optimal") ?? choices.find((c) => c.key === "market");
  return pick?.price ?? null;
}

// The choices of a section's new-lot form the wizard leaves empty: shown selects and radios
// without a value once the wizard's texts and price are in.
export function missingChoices(form: EditorForm, row: WizardRow, pricing?: WizardPricing): string[] {
  const values = new Map(form.values);
  for (const [name, value] of newLotValues(row, pricing)) values.set(name, value);
  return visibleControls(form.controls, form.rules, values)
    .filter((c) => isParameter(c) && (c.kind.type === "select" || c.kind.type === "radio") && !(values.get(c.name) ?? "").trim())
    .map((c) => c.label);
}
