// The journal's view: area names, the problem filter, search and the friendlier texts of
// some server entries.
import type { JournalEntry } from "../lib/types";

export const JOURNAL_AREAS: [string, string][] = [
  ["orders", "Заказы"],
  ["checker", "Чекер"],
  ["withdraw", "Автовывод"],
  ["dump", "Автодемпинг"],
  ["raise", "Автоподнятие"],
  ["replies", "Автоответы"],
  ["reviews", "Отзывы"],
  ["promo", "Скупка в чатах"],
  ["rent", "Аренда"],
  ["trade", "Скины CS2"],
  ["smm", "Накрутка"],
  ["topup", "Пополнение Steam"],
  ["fox", "Нейросети и подписки"],
  ["lots", "Лоты"],
  ["online", "Сервер и вход"],
];

const AREA_NAMES = new Map([...JOURNAL_AREAS, ["telegram", "Telegram"], ["app", "Лаунчер"]]);
export const areaName = (area: string) => AREA_NAMES.get(area) ?? area;

export const JOURNAL_PAGE = 50;

// The server writes these for its own log; the seller reads what they mean.
const FRIENDLY: [RegExp, string][] = [
  [/^settings (updated|applied|received)/i, "Настройки обновлены из лаунчера"],
  [/^(credentials|secrets|keys) (updated|received|stored)/i, "Сервер получил новые ключи из лаунчера"],
  [/^automation started/i, "Сервер запустил автоматизацию"],
  [/^automation stopped.*(shutdown|restart)/i, "Сервер остановил автоматизацию: сервер перезапускается"],
];

export function friendlyText(message: string): string {
  return FRIENDLY.find(([pattern]) => pattern.test(message))?.[1] ?? message;
}

export interface JournalFilter {
  query: string;
  problems: boolean;
  area: string;
}

const fold = (text: string) => text.toLowerCase().replace(/ё/g, "е");

export function filterJournal(entries: JournalEntry[], filter: JournalFilter): JournalEntry[] {
  const words = fold(filter.query).split(/\s+/).filter(Boolean);
  return entries.filter((entry) => {
    if (filter.problems && entry.level !== "warn" && entry.level !== "error") return false;
    if (filter.area && entry.area !== filter.area) return false;
    if (!words.length) return true;
    const text = fold(`${friendlyText(entry.message)} ${entry.message} ${areaName(entry.area)}`);
    return words.every((w) => text.includes(w));
  });
}
