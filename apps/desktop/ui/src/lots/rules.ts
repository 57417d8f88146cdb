// Pure rules of the lots list: search, filters, sorts, duplicates, grouping, merging.
import type { LotItem, SectionView } from "./types";

export type Filter = "all" | "active" | "inactive" | "auto" | "low" | "rent";
export type Sort = "default" | "priceAsc" | "priceDesc" | "title";

export const LOW_AMOUNT = 3;

export function fold(text: string): string {
  return text.toLowerCase().replace(/ё/g, "е");
}

// What a rental binding says about a lot's supplier stock.
export interface RentInfo {
  hours?: number | null;
  // Free accounts at the supplier; null when unknown.
  free?: number | null;
  // The supplier's balance is what keeps the lot short.
  noMoney?: boolean;
}

export interface LotContext {
  sections: Map<number, SectionView>;
  rent: Map<number, RentInfo>;
}

export function sectionMap(sections: SectionView[]): Map<number, SectionView> {
  return new Map(sections.map((s) => [s.nodeId, s]));
}

export function matchesSearch(lot: LotItem, section: SectionView | undefined, query: string): boolean {
  const words = fold(query).trim();
  if (!words) return true;
  const hay = [lot.title, lot.server ?? "", lot.side ?? "", section?.name ?? "", section?.game ?? "", String(lot.id)].map(fold).join("\n");
  return hay.includes(words);
}

const RENT_WORD = /аренд|(^|[^a-z])rent([^a-z]|$)/i;

export function isRental(lot: LotItem, rent: Map<number, RentInfo>): boolean {
  // Neither word has "ё", and the pattern ignores case: no folding needed.
  return rent.has(lot.id) || RENT_WORD.test(lot.title);
}

export function isLow(lot: LotItem, rent: Map<number, RentInfo>): boolean {
  if (lot.auto && lot.amount != null && lot.amount <= LOW_AMOUNT) return true;
  const bound = rent.get(lot.id);
  if (!bound) return false;
  return bound.noMoney === true || (bound.free != null && bound.free <= 2);
}

export function passes(lot: LotItem, filter: Filter, rent: Map<number, RentInfo>): boolean {
  switch (filter) {
    case "all":
      return true;
    case "active":
      return lot.active;
    case "inactive":
      return !lot.active;
    case "auto":
      return lot.auto;
    case "low":
      return isLow(lot, rent);
    case "rent":
      return isRental(lot, rent);
  }
}

export const FILTERS: Filter[] = ["all", "active", "inactive", "auto", "low", "rent"];

export function filterCounts(lots: LotItem[], rent: Map<number, RentInfo>): Record<Filter, number> {
  const out = { all: lots.length, active: 0, inactive: 0, auto: 0, low: 0, rent: 0 } as Record<Filter, number>;
  for (const lot of lots) {
    if (lot.active) out.active += 1;
    else out.inactive += 1;
    if (lot.auto) out.auto += 1;
    if (isLow(lot, rent)) out.low += 1;
    if (isRental(lot, rent)) out.rent += 1;
  }
  return out;
}

const collator = new Intl.Collator("ru", { sensitivity: "base", numeric: true });

export function sortLots(lots: LotItem[], sort: Sort): LotItem[] {
  if (sort === "default") return lots;
  const price = (l: LotItem) => l.price ?? 0;
  const copy = [...lots];
  if (sort === "priceAsc") copy.sort((a, b) => price(a) - price(b));
  else if (sort === "priceDesc") copy.sort((a, b) => price(b) - price(a));
  else copy.sort((a, b) => collator.compare(a.title, b.title));
  return copy;
}

export function duplicateKey(lot: LotItem): string | null {
  const clean = (t: string | null | undefined) => fold(t ?? "").replace(/[^\p{L}\p{N}]/gu, "");
  const title = clean(lot.title);
  if (!title) return null;
  return `${lot.nodeId}|${clean(lot.server)}|${clean(lot.side)}|${title}`;
}

// Ids of lots that have a twin in their section.
export function duplicateIds(lots: LotItem[]): Set<number> {
  const byKey = new Map<string, number[]>();
  for (const lot of lots) {
    const key = duplicateKey(lot);
    if (key === null) continue;
    byKey.set(key, [...(byKey.get(key) ?? []), lot.id]);
  }
  const out = new Set<number>();
  for (const ids of byKey.values()) if (ids.length > 1) ids.forEach((id) => out.add(id));
  return out;
}

export interface GameGroup {
  key: string;
  gameId: number | null;
  name: string;
  count: number;
  sections: { section: SectionView; count: number }[];
}

export function sectionTitle(section: SectionView | undefined, nodeId: number): string {
  return section?.name || `Раздел ${nodeId}`;
}

// Sections left without lots drop out of the column, apart from the one shown (`keep`).
export function groupGames(sections: SectionView[], lots: LotItem[], keep: number | null = null): GameGroup[] {
  const perSection = new Map<number, number>();
  for (const lot of lots) perSection.set(lot.nodeId, (perSection.get(lot.nodeId) ?? 0) + 1);
  const groups = new Map<string, GameGroup>();
  for (const section of sections) {
    if (!perSection.get(section.nodeId) && section.nodeId !== keep) continue;
    const key = section.gameId != null ? `g${section.gameId}` : `s${section.nodeId}`;
    let group = groups.get(key);
    if (!group) {
      group = {
        key,
        gameId: section.gameId ?? null,
        name: section.gameId != null && section.game ? section.game : `Раздел ${section.nodeId}`,
        count: 0,
        sections: [],
      };
      groups.set(key, group);
    }
    const count = perSection.get(section.nodeId) ?? 0;
    group.count += count;
    group.sections.push({ section, count });
  }
  return [...groups.values()].sort((a, b) => b.count - a.count || collator.compare(a.name, b.name));
}

// A section's new lots take the place of its first old lot; other lots keep their order.
export function mergeSection(lots: LotItem[], nodeId: number, fresh: LotItem[]): LotItem[] {
  const at = lots.findIndex((l) => l.nodeId === nodeId);
  const rest = lots.filter((l) => l.nodeId !== nodeId);
  if (at < 0) return [...rest, ...fresh];
  const before = lots.slice(0, at).filter((l) => l.nodeId !== nodeId).length;
  return [...rest.slice(0, before), ...fresh, ...rest.slice(before)];
}

export function plural(n: number, one: string, few: string, many: string): string {
  const a = Math.abs(n) % 100;
  const b = a % 10;
  if (a > 10 && a < 20) return many;
  if (b === 1) return one;
  if (b >= 2 && b <= 4) return few;
  return many;
}

export const cents = (v: number) => Math.round(v * 100) / 100;

export type PriceMode = "percent" | "delta" | "set";

// The price a bulk change gives one lot: null when the change would send nothing, refused
// when the price would come to zero or below (that lot is left as it is).
export function bulkPrice(price: number | null, mode: PriceMode, value: number): { next: number | null; refused: boolean } {
  if (price === null) return { next: null, refused: false };
  const next = newPrice(price, mode, value);
  return { next, refused: next !== null && next <= 0 };
}

// The typed value is a size: for percent and amount the direction switch gives the sign.
export function signedValue(typed: string, mode: PriceMode, raise: boolean): number {
  const value = Number(typed.replace(",", ".").replace(/\s/g, ""));
  if (mode === "set") return value;
  return raise ? Math.abs(value) : -Math.abs(value);
}

// Null when the change would send nothing.
export function newPrice(price: number, mode: PriceMode, value: number): number | null {
  if (!Number.isFinite(value)) return null;
  if (mode === "set") return value > 0 ? cents(value) : null;
  if (value === 0) return null;
  return mode === "percent" ? cents(price * (1 + value / 100)) : cents(price + value);
}

export const PREVIEW_LINES = 50;

export function rentHours(hours: number): string {
  if (hours % 24 === 0) {
    const d = hours / 24;
    return `${d} ${plural(d, "день", "дня", "дней")}`;
  }
  return `${hours} ч`;
}

// The supplier's stock as a rental lot's badge; null when there is enough.
export function stockBadge(info: RentInfo | undefined): string | null {
  if (!info) return null;
  if (info.noMoney) return "мало денег на DORade";
  if (info.free === 0) return "аккаунты закончились";
  if (info.free != null && info.free <= 2) return `мало · ${info.free} ${plural(info.free, "аккаунт", "аккаунта", "аккаунтов")}`;
  return null;
}
