// What a supplier plugin hands its lot wizard: its catalogue, how items group, bind and
// price, and which checks and fields the wizard shows.
import type { ReactNode } from "react";
import type { PluginId } from "../registry";
import type { CatalogItem } from "./TestPurchase";
import type { WizardRow, WizardTexts } from "./wizard";

export interface WizardSetup {
  id: PluginId;
  title: string;
  subtitle: string;
  currency: string;
  loadCatalog: () => Promise<CatalogItem[]>;
  groupOf: (item: CatalogItem) => string;
  describe: (item: CatalogItem) => string;
  // The item a bound lot of the plugin delivers.
  boundItem: (lot: Record<string, unknown>) => unknown;
  binding: (item: CatalogItem, row?: WizardRow) => Record<string, unknown>;
  bound: Record<string, unknown>[];
  // Ready texts of an item in both languages; without it the title is the item's name.
  textsOf?: (item: CatalogItem) => { title: string; titleEn: string; description: string; descriptionEn: string };
  // Roubles: the cost of an item, the floor over it, and whether prices are suggested.
  pricing?: {
    cost: (item: CatalogItem) => number | null;
    minimum: (item: CatalogItem) => number | null;
    feePercent: number;
    suggest: boolean;
    strict: boolean;
  };
  // The fields above the list (the dollar's cost, the minimum markup) and notes under it.
  head?: ReactNode;
  warnings?: (chosen: WizardRow[]) => string[];
  // Ask the market for the chosen rows' prices once their section is known.
  market?: boolean;
  // A buyer instruction per row, from the catalogue's.
  instructions?: boolean;
  search?: boolean;
  texts?: Partial<WizardTexts>;
  // Read each picked section's new-lot form: its empty choices block the creation ("block",
  // with the item named) or are only shown ("warn").
  formCheck?: "block" | "warn";
  // The plugin's switch: created lots deliver nothing while it is off.
  enabled?: boolean;
  onEnable?: () => void;
  // A marketplace section is picked for each group (the default) or for each item.
  sectionPer?: "group" | "item";
}
