// The checker page's texts and rule edits, free of the page so that they can be tested.
import { dayMonth, formatMoney, timeOfDay, toDate } from "../lib/format";
import type { CheckRule, CheckerSettings, RuleState } from "./types";

export const INTERVALS = [
  { secs: 10, label: "10 с" },
  { secs: 20, label: "20 с" },
  { secs: 30, label: "30 с" },
  { secs: 60, label: "1 мин" },
  { secs: 120, label: "2 мин" },
];

export const SELLER_AGES = [
  { days: 0, label: "Любой" },
  { days: 30, label: "От месяца" },
  { days: 180, label: "От полугода" },
  { days: 365, label: "От года" },
];

const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

// "только что", "5 мин назад", "сегодня в 14:05", "вчера в 09:10", "3 марта в 12:00".
export function timeWords(at: Date, now: Date): string {
  const diff = now.getTime() - at.getTime();
  if (diff < 60_000) return "только что";
  if (diff < 3_600_000) return `${Math.floor(diff / 60_000)} мин назад`;
  const days = Math.round((startOfDay(now) - startOfDay(at)) / 86_400_000);
  if (days === 0) return `сегодня в ${timeOfDay(at)}`;
  if (days === 1) return `вчера в ${timeOfDay(at)}`;
  return `${dayMonth(at)} в ${timeOfDay(at)}`;
}

// How long a purchase has waited, once it is older than a day.
export function waitingAge(at: Date, now: Date): string | null {
  const hours = Math.floor((now.getTime() - at.getTime()) / 3_600_000);
  if (hours < 24) return null;
  if (hours < 48) return `ждёт ${hours} ч`;
  return `ждёт ${Math.floor(hours / 24)} дн`;
}

export function money(value: number | null | undefined, currency?: string | null): string {
  return formatMoney(value, currency || "₽");
}

// The rule as the preview gets it: only what decides which lots match.
export function previewRule(rule: CheckRule): Partial<CheckRule> {
  const { name: _name, buyer: _buyer, intervalSecs: _interval, resale: _resale, resaleMarkup: _markup, resaleActive: _active, ...kept } = rule;
  return { ...kept, action: "notify" };
}

// The line under a rule's name.
export function ruleStateLine(rule: CheckRule, checkerOn: boolean, state: RuleState | undefined, currency: string | null | undefined, now: Date): string {
  if (!checkerOn) return "Чекер выключен";
  if (!rule.enabled) return "Правило выключено";
  if (!state?.checkedAt) return "Первая проверка...";
  let line = `Проверено в ${timeOfDay(toDate(state.checkedAt))} · подходит ${state.matches ?? 0} из ${state.pool ?? 0}`;
  if (state.market !== null && state.market !== undefined && Number.isFinite(state.market)) line += ` · рынок ${money(state.market, currency)}`;
  void now;
  return line;
}

export function newRule(id: number, section: { nodeId: number; game: string; name: string }): CheckRule {
  return {
    id,
    name: "",
    enabled: true,
    nodeId: section.nodeId,
    game: section.game,
    section: section.name,
    filters: {},
    include: "",
    exclude: "",
    minPrice: 0,
    maxPrice: 0,
    minDiscount: 0,
    minReviews: 0,
    minStars: 0,
    minSellerDays: 0,
    onlineOnly: false,
    autoOnly: false,
    skipRisky: true,
    onlyNew: true,
    quantity: 1,
    buyer: {},
    action: "notify",
    intervalSecs: 20,
    resale: false,
    resaleMarkup: 30,
    resaleActive: true,
  };
}

// A new id above every id in use.
export function nextRuleId(rules: CheckRule[], now = Date.now()): number {
  return Math.max(now, ...rules.map((r) => r.id + 1));
}

export function copyRule(rules: CheckRule[], rule: CheckRule): CheckRule {
  const base = rule.name || rule.section;
  return { ...rule, filters: { ...rule.filters }, buyer: { ...rule.buyer }, id: nextRuleId(rules), name: `${base} (копия)` };
}

// Required buyer fields left empty, by label.
export function missingBuyerFields(rule: CheckRule, fields: { name: string; label: string }[]): string[] {
  if (rule.action !== "buy") return [];
  return fields.filter((f) => !(rule.buyer[f.name] ?? "").trim()).map((f) => f.label || f.name);
}

export function checkerSettings(value: unknown): CheckerSettings {
  const raw = (value && typeof value === "object" ? value : {}) as Partial<CheckerSettings>;
  return {
    enabled: raw.enabled === true,
    rules: Array.isArray(raw.rules) ? raw.rules : [],
    dailyBudget: typeof raw.dailyBudget === "number" ? raw.dailyBudget : 0,
    dailyLimit: typeof raw.dailyLimit === "number" ? raw.dailyLimit : 5,
    sellerOnce: raw.sellerOnce !== false,
    currency: typeof raw.currency === "string" ? raw.currency : "",
  };
}

// The price the seller gets for a re-listed purchase.
export function resalePrice(paid: number, markupPercent: number): number {
  const markup = Math.min(1000, Math.max(0, markupPercent));
  return Math.round(paid * (1 + markup / 100) * 100) / 100;
}

// Account data one item a line, blank lines dropped.
export function dataLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter(Boolean);
}
