import { useStore } from "../lib/store";
import { navStore } from "../stores/nav";

// The settings page's sections in the order of the column, with their groups.
export interface SectionInfo {
  id: string;
  label: string;
  icon: string;
  group: "Приложение" | "Автоматизация" | "История";
}

export const SECTIONS: SectionInfo[] = [
  { id: "general", label: "Основное", icon: "settings", group: "Приложение" },
  { id: "bot", label: "Telegram-бот", icon: "chat", group: "Приложение" },
  { id: "team", label: "Совместный доступ", icon: "team", group: "Приложение" },
  { id: "proxy", label: "Прокси", icon: "globe", group: "Приложение" },
  { id: "withdraw", label: "Автовывод", icon: "wallet", group: "Автоматизация" },
  { id: "dump", label: "Автодемпинг", icon: "diamond", group: "Автоматизация" },
  { id: "raise", label: "Автоподнятие", icon: "spark", group: "Автоматизация" },
  { id: "autoreply", label: "Автоответы", icon: "chat", group: "Автоматизация" },
  { id: "reviews", label: "Отзывы", icon: "gift", group: "Автоматизация" },
  { id: "orders", label: "Заказы", icon: "orders", group: "Автоматизация" },
  { id: "journal", label: "Журнал действий", icon: "inbox", group: "История" },
];

// A team member never sees the withdrawals: money stays with the owner.
export function visibleSections(member: boolean): SectionInfo[] {
  return member ? SECTIONS.filter((s) => s.id !== "withdraw") : SECTIONS;
}

// The section to show for a requested id: unknown or hidden ones fall back to "general".
export function pickSection(requested: string, member: boolean): string {
  return visibleSections(member).some((s) => s.id === requested) ? requested : "general";
}

// Pages stay mounted when another one is shown; periodic reads run only while this one is.
export function useSettingsShown(): boolean {
  return useStore(navStore, (s) => s.page === "settings");
}
