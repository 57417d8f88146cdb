// The lot wizard of the supplier plugins as plain functions: which rows are ready, which
// lots are updated through their own form and which are created per section, and the
// values a new lot is posted with.
import { DESC, PRICE, TITLE, formPairs, type EditorForm, type Pairs } from "../../lots/editor/model";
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
  // The seller's own lot that already sells this item: updated, not created again.
  existing: { offerId: number; nodeId: number } | null;
}

export function titleTooLong(title: string): boolean {
  return charCount(title) > TITLE_LIMIT;
}

// What stops the creation; empty when the chosen rows can go.
export function wizardErrors(rows: WizardRow[], sections: Record<string, number | null>): string[] {
  const chosen = rows.filter((r) => r.on);
  if (!chosen.length) return ["Выберите хотя бы один лот"];
  const errors: string[] = [];
  if (chosen.some((r) => !(r.price && r.price > 0))) errors.push("Укажите цену у каждого выбранного лота");
  if (chosen.some((r) => titleTooLong(r.title) || titleTooLong(r.titleEn))) errors.push(`Заголовок длиннее ${TITLE_LIMIT} символов`);
  const groups = new Set(chosen.filter((r) => !r.existing).map((r) => r.group));
  for (const group of groups) if (!sections[group]) errors.push(`Выберите раздел Zuvelo для «${group}»`);
  return errors;
}

export interface CreationPlan {
  update: WizardRow[];
  create: { nodeId: number; rows: WizardRow[] }[];
}

export function creationPlan(rows: WizardRow[], sections: Record<string, number | null>): CreationPlan {
  const chosen = rows.filter((r) => r.on);
  const create = new Map<number, WizardRow[]>();
  for (const row of chosen) {
    if (row.existing) continue;
    const node = sections[row.group];
    if (!node) continue;
    create.set(node, [...(create.get(node) ?? []), row]);
  }
  return { update: chosen.filter((r) => r.existing), create: [...create].map(([nodeId, list]) => ({ nodeId, rows: list })) };
}

const textPairs = (row: WizardRow): Pairs => [
  [TITLE.ru, row.title.trim()],
  [TITLE.en, row.titleEn.trim()],
  [DESC.ru, row.description.trim()],
  [DESC.en, row.descriptionEn.trim()],
  [PRICE, String(row.price ?? 0)],
];

// A new lot: the titles, descriptions and price; the section's form fills in the rest.
export function newLotValues(row: WizardRow): Pairs {
  return textPairs(row);
}

// An existing lot's own form with the wizard's texts and price put in.
export function updatedPairs(form: EditorForm, row: WizardRow): Pairs {
  const values = new Map(form.values);
  for (const [name, value] of textPairs(row)) values.set(name, value);
  return formPairs(form, values);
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
