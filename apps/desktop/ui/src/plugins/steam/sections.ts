// The section templates of the settings section "steam" and how the pages change them.
import type { CatalogSection } from "../../lots/catalog";
import { savePluginSection } from "../parts/Sections";
import { pluginSection } from "../registry";
import type { Settings } from "../../lib/types";
import { DEFAULT_DELIVERY, defaultTitles } from "./upload";

export interface SteamEntry {
  nodeId: number;
  gameId: number;
  game: string;
  name: string;
  titleRu: string;
  titleEn: string;
  price: number;
  fields: Record<string, string>;
}

export interface SteamSettings {
  enabled: boolean;
  delivery: string;
  paymentRu: string;
  paymentEn: string;
  deactivateAfterSale: boolean;
  skipKnown: boolean;
  // The currency of the section prices, a code such as "rub".
  currency: string;
  sections: SteamEntry[];
}

export function steamSettings(settings: Settings | null): SteamSettings {
  const s = pluginSection(settings, "steam");
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    enabled: s.enabled === true,
    delivery: text(s.delivery) || DEFAULT_DELIVERY,
    paymentRu: text(s.paymentRu),
    paymentEn: text(s.paymentEn),
    deactivateAfterSale: s.deactivateAfterSale !== false,
    skipKnown: s.skipKnown !== false,
    currency: text(s.currency),
    sections: Array.isArray(s.sections) ? (s.sections as SteamEntry[]) : [],
  };
}

// A new entry of a picked section: the default titles, no price, no parameters.
export function newEntry(section: Pick<CatalogSection, "nodeId" | "gameId" | "game" | "name">): SteamEntry {
  const titles = defaultTitles();
  return {
    nodeId: section.nodeId,
    gameId: section.gameId,
    game: section.game,
    name: section.name,
    titleRu: titles.ru,
    titleEn: titles.en,
    price: 0,
    fields: {},
  };
}

// The entry an upload works on: the one of its section (a new one when the list has none),
// else the first.
export function entryFor(list: SteamEntry[], section: Pick<CatalogSection, "nodeId" | "gameId" | "game" | "name"> | null): SteamEntry | null {
  if (section) return list.find((e) => e.nodeId === section.nodeId) ?? newEntry(section);
  return list[0] ?? null;
}

// Replaces the entry with the same section, or appends it.
export function withEntry(list: SteamEntry[], entry: SteamEntry): SteamEntry[] {
  return list.some((e) => e.nodeId === entry.nodeId) ? list.map((e) => (e.nodeId === entry.nodeId ? entry : e)) : [...list, entry];
}

export const saveEntry = (entry: SteamEntry) =>
  savePluginSection("steam", (section) => ({ sections: withEntry(Array.isArray(section.sections) ? (section.sections as SteamEntry[]) : [], entry) }));

export const removeEntry = (nodeId: number) =>
  savePluginSection("steam", (section) => ({
    sections: (Array.isArray(section.sections) ? (section.sections as SteamEntry[]) : []).filter((e) => e.nodeId !== nodeId),
  }));

// The ready sections of "Быстро добавить:", found in the catalogue by game and section name.
export const QUICK_SECTIONS: { game: string; name: string }[] = [
  { game: "Steam", name: "Аккаунты с играми" },
  { game: "Counter-Strike 2", name: "Аккаунты" },
  { game: "Dota 2", name: "Аккаунты" },
  { game: "PUBG", name: "Аккаунты" },
  { game: "Rust", name: "Аккаунты" },
];

const same = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

export function quickSection(sections: CatalogSection[], quick: { game: string; name: string }): CatalogSection | null {
  return (
    sections.find((s) => same(s.game, quick.game) && same(s.name, quick.name) && !s.region) ??
    sections.find((s) => same(s.game, quick.game) && same(s.name, quick.name)) ??
    null
  );
}
