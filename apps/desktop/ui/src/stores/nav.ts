// Which page of the main window is shown, and what the pages were asked to open.
import { checker } from "../checker/store";
import { createStore } from "../lib/store";
import { PLUGIN_IDS as REGISTRY_IDS } from "../plugins/registry";

export const PAGES = [
  { id: "home", label: "Главная", icon: "home" },
  { id: "finance", label: "Финансы", icon: "wallet" },
  { id: "lots", label: "Лоты", icon: "shop" },
  { id: "checker", label: "Чекер", icon: "diamond" },
  { id: "plugins", label: "Плагины", icon: "cube" },
  { id: "settings", label: "Настройки", icon: "settings" },
] as const;

export type PageId = (typeof PAGES)[number]["id"];

export function isPage(value: unknown): value is PageId {
  return typeof value === "string" && PAGES.some((p) => p.id === value);
}

// Plugin ids known to the plugins page; any other target names a settings section.
export const PLUGIN_IDS: ReadonlySet<string> = new Set<string>(REGISTRY_IDS);

export interface NavState {
  page: PageId;
  plugin: string | null;
  section: string;
}

export const navStore = createStore<NavState>({
  page: "home",
  plugin: null,
  section: "general",
});

export const nav = {
  go(page: PageId) {
    const patch: Partial<NavState> = { page };
    if (page === "plugins") patch.plugin = null;
    navStore.set(patch);
    // Opening the checker shows its new finds.
    if (page === "checker") checker.seen();
  },
  // A settings section or a plugin, from any page.
  open(target: string) {
    if (PLUGIN_IDS.has(target)) navStore.set({ page: "plugins", plugin: target });
    else navStore.set({ page: "settings", section: target });
  },
};
