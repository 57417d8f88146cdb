// The status line of each plugin on its card and header: text, tone, and the reason its
// switch is disabled while it is off.
import { plural, waitText } from "../home/rules";
import type { Settings } from "../lib/types";
import { SKINS_MARKET, pluginSection, type PluginId } from "./registry";
import { rentSentence } from "./rent/model";

export type Tone = "good" | "warn" | "idle";

export interface StatusLine {
  text: string;
  tone: Tone;
  blocked: string | null;
}

export interface SkinsKeyState {
  key: boolean;
  hint?: string | null;
}

export interface StatusInput {
  settings: Settings | null;
  // The plugin's status answer, or null while none has arrived.
  status: unknown;
  // The last status load failed.
  failed: boolean;
  member: boolean;
  skinsKey?: SkinsKeyState | null;
  // The automation status (its "promo" entries per chat).
  automation?: Record<string, unknown> | null;
  nowSeconds?: number;
  // Consecutive failed status loads, where the store counts them.
  failures?: number;
}

type Rec = Record<string, unknown>;
const obj = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === "object") : []);

const line = (text: string, tone: Tone = "idle", blocked: string | null = null): StatusLine => ({ text, tone, blocked });

const lotsWord = (n: number) => `${n} ${plural(n, "лот", "лота", "лотов")}`;

// "Работает · 3 лота" with the plugin's tail, or the warning that nothing is bound.
function sellingOn(lots: number, tail: string): StatusLine {
  if (!lots) return line("Включена, но лоты не привязаны", "warn");
  return line(`Работает · ${lotsWord(lots)}${tail}`, "good");
}

function supplierOn(lots: number): StatusLine {
  if (!lots) return line("Включена, но лоты не привязаны", "warn");
  return line(`Лотов с автовыдачей: ${lots}`, "good");
}

const FAILED = line("Не загрузилось, откройте плагин", "warn");

function promoLine(section: Rec, input: StatusInput): StatusLine {
  const chats = list(section.chats);
  const texts = (c: Rec) => Array.isArray(c.texts) && c.texts.some((t) => typeof t === "string" && t.trim() !== "");
  if (section.enabled !== true) {
    if (chats.some(texts)) return line("Выключена");
    return line("Ещё не настроена", "idle", "Сначала добавьте чат и текст объявления");
  }
  const live = chats.filter((c) => c.enabled !== false && texts(c));
  if (!live.length) return line("Включена, но все объявления выключены", "warn");
  const games = new Set(live.map((c) => c.gameId));
  const entries = list(obj(input.automation).promo).filter((e) => games.has(e.gameId));
  const problem = entries.find((e) => e.problem === true && typeof e.note === "string" && e.note.trim() && e.note !== "Объявление отправлено");
  if (problem) return line(String(problem.note), "warn");
  const now = input.nowSeconds ?? Math.floor(Date.now() / 1000);
  const next = entries.map((e) => e.nextAt).filter((n): n is number => typeof n === "number" && Number.isFinite(n));
  const head = `Пишет в ${live.length} ${plural(live.length, "чат", "чата", "чатов")}`;
  if (!next.length) return line(head, "good");
  return line(`${head} · следующее через ${waitText(Math.min(...next) - now)}`, "good");
}

export function statusLine(id: PluginId, input: StatusInput): StatusLine {
  if (id === "skins") {
    const key = input.skinsKey;
    if (!key) return line("Проверяем ключ");
    if (key.key) return line(`Готов · ${SKINS_MARKET}`, "good");
    return input.member ? line("Владелец ещё не подключил ключ", "warn") : line(`Нужен API-ключ ${SKINS_MARKET}`, "warn");
  }
  if (!input.settings) return line("Загружаем", "idle", "Загружаем настройки");
  const section = pluginSection(input.settings, id);
  const on = section.enabled === true;
  const lots = list(section.lots).length;
  const status = input.status == null ? null : obj(input.status);

  switch (id) {
    case "telegram": {
      if (on) return sellingOn(lots, " с автовыдачей");
      const ready = !!status && !!status.wallet && status.fragment === true;
      return ready ? line("Выключена") : line("Нужен TON-кошелёк и вход в Fragment", "idle", "Сначала подключите TON-кошелёк и войдите в Fragment");
    }
    case "steam": {
      const n = list(section.sections).length;
      const sections = `${n} ${plural(n, "раздел", "раздела", "разделов")}`;
      if (on) return n ? line(`Работает · ${sections} с шаблонами`, "good") : line("Работает · добавьте разделы", "warn");
      return line(n ? `Помощник выключен · ${sections}` : "Выгрузка из файла доступна");
    }
    case "rent": {
      if (on) return sellingOn(lots, " аренды");
      // Only a status that says so counts as a missing key.
      if (status && !status.key) return line("Нужен API-ключ DORade", "idle", "Сначала вставьте API-ключ DORade");
      return line("Выключена");
    }
    case "vodozivu":
    case "smm":
    case "topup":
    case "fox": {
      if (input.failed) return FAILED;
      if (on) {
        if (id === "vodozivu") return sellingOn(lots, " со скинами");
        if (id === "smm") return sellingOn(lots, " с накруткой");
        return supplierOn(lots);
      }
      if (status?.connected === true) return line("Выключена");
      const need = {
        vodozivu: ["Нужно подключить Steam", "Сначала подключите Steam-аккаунт со скинами"],
        smm: ["Нужен API-ключ Twiboost", "Сначала подключите API-ключ Twiboost"],
        topup: ["Нужен аккаунт поставщика", "Сначала подключите аккаунт поставщика"],
        fox: ["Нужен ключ поставщика", "Сначала подключите ключ поставщика"],
      }[id];
      return line(need[0], "idle", need[1]);
    }
    case "promo":
      return promoLine(section, input);
  }
  return line("Выключена");
}

// The main status sentence of a selling plugin's page.
export function mainSentence(id: PluginId, input: StatusInput & { checks: number }): { text: string; tone: Tone } {
  if (!input.settings) return { text: "Загружаем", tone: "idle" };
  const section = pluginSection(input.settings, id);
  if (id === "rent")
    return rentSentence({
      on: section.enabled === true,
      lots: list(section.lots).length,
      view: input.status == null ? null : obj(input.status),
      failures: input.failures ?? 0,
    });
  if (section.enabled !== true) {
    const blocked = statusLine(id, input).blocked;
    return { text: blocked ?? "Выключена", tone: "idle" };
  }
  if (!list(section.lots).length) return { text: "Включена, но ни один лот не привязан", tone: "warn" };
  if (input.checks > 0) return { text: `Нужна проверка: ${input.checks}`, tone: "warn" };
  return { text: "Работает, ждём оплаченные заказы", tone: "good" };
}

// Whether a plugin's switch can be pressed, the same on its card and on its page: a team
// member reads the owner's settings without changing them, and a plugin that is off stays
// off while the catalogue names what it still needs.
export const MEMBER_READS = "Настройки плагина меняет владелец аккаунта";

export function switchRule(line: StatusLine, on: boolean, member: boolean): { disabled: boolean; reason: string | null } {
  if (member) return { disabled: true, reason: MEMBER_READS };
  if (!on && line.blocked) return { disabled: true, reason: line.blocked };
  return { disabled: false, reason: null };
}
