// The buyback chats of the settings section "promo" and the lines the page shows of them.
import { timeOfDay, toDate } from "../../lib/format";
import { plural, waitText } from "../../home/rules";

export interface PromoChat {
  id: number;
  gameId: number;
  game: string;
  texts: string[];
  intervalMinutes: number;
  enabled: boolean;
}

// One chat's entry of the automation status.
export interface PromoEntry {
  gameId: number;
  lastAt?: number | null;
  nextAt?: number | null;
  note?: string | null;
  problem?: boolean;
}

export interface Peek {
  exists: boolean;
  total: number;
  hidden: number;
  mineVisible: boolean;
  mineHidden: boolean;
  messages: { id: number; author: string; text: string; mine: boolean }[];
}

export const MAX_TEXTS = 3;
export const MAX_CHATS = 5;
export const INTERVALS = [
  { minutes: 30, label: "30 мин" },
  { minutes: 60, label: "1 ч" },
  { minutes: 120, label: "2 ч" },
  { minutes: 240, label: "4 ч" },
];
const SENT_NOTE = "Объявление отправлено";

export const chatsWord = (n: number) => plural(n, "чат", "чата", "чатов");
export const hasText = (c: PromoChat) => c.texts.some((t) => t.trim() !== "");
const intervalLabel = (m: number) => INTERVALS.find((i) => i.minutes === m)?.label ?? `${m} мин`;

// A new chat starts off: the program refuses an enabled chat without a text.
export function newChat(gameId: number, game: string, chats: PromoChat[]): PromoChat {
  const id = chats.reduce((m, c) => Math.max(m, c.id), 0) + 1;
  return { id, gameId, game, texts: [], intervalMinutes: 60, enabled: false };
}

export function promoHead(on: boolean, chats: PromoChat[]): string {
  if (!on) return "Выключена";
  const live = chats.filter((c) => c.enabled && hasText(c)).length;
  if (!live) return "Включите хотя бы одно объявление ниже";
  return `Сервер пишет в ${live} ${chatsWord(live)} круглосуточно`;
}

export interface StateLine {
  text: string;
  tone: "muted" | "tone-success" | "tone-warning";
}

export function chatState(chat: PromoChat, entry: PromoEntry | undefined, pluginOn: boolean, nowSeconds: number): StateLine {
  if (!hasText(chat)) return { text: "Напишите текст и включите", tone: "muted" };
  if (!chat.enabled) return { text: "Выключено", tone: "muted" };
  if (!pluginOn) return { text: `Раз в ${intervalLabel(chat.intervalMinutes)}, рассылка выключена`, tone: "muted" };
  const note = entry?.note?.trim() && entry.note !== SENT_NOTE ? entry.note : null;
  if (note && entry?.problem) return { text: note, tone: "tone-warning" };
  if (note) return { text: typeof entry?.nextAt === "number" ? `${note} · проверка через ${waitText(entry.nextAt - nowSeconds)}` : note, tone: "tone-warning" };
  const parts: string[] = [];
  if (typeof entry?.lastAt === "number") parts.push(`последнее в ${timeOfDay(toDate(entry.lastAt))}`);
  if (typeof entry?.nextAt === "number") parts.push(`следующее через ${waitText(entry.nextAt - nowSeconds)}`);
  return parts.length ? { text: parts.join(" · "), tone: "tone-success" } : { text: "Сервер скоро проверит чат", tone: "muted" };
}

// What a look at the chat tells beside its messages.
export function peekLines(peek: Peek, game: string): StateLine[] {
  if (!peek.exists)
    return [{ text: `У «${game}» нет общего чата на Zuvelo, объявление отправлять некуда. Удалите его и выберите другую игру.`, tone: "tone-warning" }];
  const out: StateLine[] = [];
  if (peek.hidden || peek.mineVisible) {
    const hidden = peek.hidden ? `Из последних ${peek.total} сообщений Zuvelo скрыл ${peek.hidden}.` : "";
    const mine = peek.mineVisible ? " Ваше сообщение ещё на виду, новое сервер пока не отправит." : "";
    out.push({ text: (hidden + mine).trim(), tone: "muted" });
  }
  if (peek.mineHidden) out.push({ text: "Zuvelo уже скрывал ваше сообщение в этом чате. Проверьте текст, прежде чем включать.", tone: "tone-warning" });
  return out;
}
