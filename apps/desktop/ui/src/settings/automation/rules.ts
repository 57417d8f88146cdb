// The rules of the automation sections: what may be switched on, the fee and price hints,
// the reply rule warnings. Kept apart from the views so they are checked on their own.
import { formatMoney, formatNumber } from "../../lib/format";

// ---- Withdrawal ----

export interface WithdrawSection {
  enabled?: boolean;
  currency?: string;
  channel?: string;
  bank?: string | null;
  wallet?: string;
  threshold?: number;
  reserve?: number;
  intervalMinutes?: number;
  feePercent?: number | null;
  [key: string]: unknown;
}

export const WITHDRAW_INTERVALS = [5, 15, 30, 60];

// Automatic withdrawal needs somewhere to send the money and a sum to wait for.
export function withdrawReady(w: WithdrawSection): boolean {
  if (!w.channel?.trim() || !w.wallet?.trim()) return false;
  if (w.channel === "fps" && !w.bank?.trim()) return false;
  return typeof w.threshold === "number" && w.threshold > 0;
}

// Applies a change; a change that leaves the section unfit switches it off.
export function changeWithdraw(w: WithdrawSection, patch: Partial<WithdrawSection>): WithdrawSection {
  const next = { ...w, ...patch };
  if (next.enabled && !withdrawReady(next)) next.enabled = false;
  return next;
}

export interface Fee {
  percent: number;
  minimum: number;
}

const NUMBER = String.raw`(\d+(?:[.,]\d+)?)`;

function readNumber(text: string): number {
  return Number(text.replace(",", "."));
}

// "7%, не менее 10 ₽" → 7 % with at least 10; a text without a percentage has no fee we know.
export function parseFee(text: string | null | undefined): Fee | null {
  if (!text) return null;
  const percent = new RegExp(`${NUMBER}\\s*%`).exec(text);
  if (!percent) return null;
  const minimum = new RegExp(`не\\s+менее\\s*${NUMBER}`, "i").exec(text);
  return { percent: readNumber(percent[1]), minimum: minimum ? readNumber(minimum[1]) : 0 };
}

export function feeFor(threshold: number, fee: Fee): number {
  return Math.max((threshold * fee.percent) / 100, fee.minimum);
}

export interface FeeLine {
  text: string;
  warn: boolean;
}

// The line under the threshold: what the method's fee takes from one withdrawal.
export function feeLine(threshold: number, feeText: string | null | undefined, unit = ""): FeeLine {
  const fee = parseFee(feeText);
  if (!fee || !(threshold > 0)) return { text: "Сколько должно накопиться сверх остатка", warn: false };
  const amount = feeFor(threshold, fee);
  const money = (n: number) => formatMoney(n, unit);
  const share = (amount / threshold) * 100;
  if (share > 5) {
    return { text: `Комиссия Zuvelo съест ${formatNumber(share, 1)}% от ${money(threshold)}, лучше поднять порог`, warn: true };
  }
  return { text: `С ${money(threshold)} комиссия Zuvelo ≈ ${money(amount)}, придёт ≈ ${money(threshold - amount)}`, warn: false };
}

// ---- Undercutting ----

export interface DumpLot {
  lotId: number;
  nodeId: number;
  title: string;
  enabled: boolean;
  min: number;
  max: number;
  step: number;
  round: number;
  intervalSecs: number;
  keywords: string;
  ignoreOffline: boolean;
  ignoreNoReviews: boolean;
  minStars: number;
  ignoreFriends: boolean;
  onlyTargets: boolean;
  ignoreBelowMin: boolean;
  raiseToMax: boolean;
  cost: number;
}

export const DUMP_INTERVALS: [number, string][] = [
  [60, "Раз в минуту"],
  [120, "Раз в 2 мин"],
  [300, "Раз в 5 мин"],
  [600, "Раз в 10 мин"],
  [1800, "Раз в 30 мин"],
];

function isRoubles(currency: string | null | undefined): boolean {
  const c = (currency ?? "").trim().toLowerCase();
  return c === "" || c === "₽" || c === "rub" || c === "руб" || c === "р";
}

export function newDumpLot(lot: { id: number; nodeId: number; title: string }, currency: string | null | undefined): DumpLot {
  return {
    lotId: lot.id,
    nodeId: lot.nodeId,
    title: lot.title,
    enabled: false,
    min: 0,
    max: 0,
    step: isRoubles(currency) ? 1 : 0.01,
    round: 0,
    intervalSecs: 120,
    keywords: "",
    ignoreOffline: true,
    ignoreNoReviews: false,
    minStars: 1,
    ignoreFriends: false,
    onlyTargets: false,
    ignoreBelowMin: true,
    raiseToMax: false,
    cost: 0,
  };
}

export function dumpBoundsValid(lot: Pick<DumpLot, "min" | "max">): boolean {
  return lot.min > 0 && lot.max > 0 && lot.max >= lot.min;
}

// A lot is stored switched off while its bounds would let the price run anywhere.
export function storedDumpLot(lot: DumpLot): DumpLot {
  return lot.enabled && !dumpBoundsValid(lot) ? { ...lot, enabled: false } : lot;
}

// What the seller keeps of a price after the withdrawal fee.
export function afterFee(price: number, feePercent: number): number {
  return price * (1 - feePercent / 100);
}

// The lowest price that covers the cost once the withdrawal fee is taken; null when fine.
export function breakEven(min: number, cost: number, feePercent: number): number | null {
  if (!(cost > 0) || feePercent >= 100) return null;
  const need = cost / (1 - feePercent / 100);
  return min + 1e-9 < need ? Math.ceil(need * 100) / 100 : null;
}

export function namesText(names: unknown): string {
  return Array.isArray(names) ? names.join(", ") : "";
}

export function parseNames(text: string): string[] {
  const out: string[] = [];
  for (const raw of text.split(",")) {
    const name = raw.trim();
    if (name && !out.some((n) => n.toLowerCase() === name.toLowerCase())) out.push(name);
  }
  return out;
}

// ---- Auto-replies ----

export interface ReplyRule {
  id: number;
  name: string;
  triggers: string;
  wholeWord: boolean;
  text: string;
  cooldownMinutes: number;
  enabled: boolean;
}

export const MAX_RULES = 50;
export const RULE_LIMIT_TEXT = `В лаунчере не больше ${MAX_RULES} правил.`;
export const COOLDOWNS: [number, string][] = [
  [15, "15 мин"],
  [60, "1 ч"],
  [360, "6 ч"],
  [1440, "Сутки"],
];

export const PLUGIN_WORDS = ["код", "коды", "кодстим", "время", "данные", "другу", "продлить", "продление", "продавец", "докрутка", "статус"];

export function splitTriggers(text: string): string[] {
  return text
    .split(",")
    .map((t) => t.trim())
    .filter(Boolean);
}

function wordForm(trigger: string): string {
  return trigger.toLowerCase().replace(/ё/g, "е").replace(/\s+/g, " ");
}

// The word a command trigger stands for: "!код" and "/код" both mean "код".
function commandWord(trigger: string): string {
  return wordForm(trigger).replace(/^[!/]+/, "");
}

export function newRule(rules: ReplyRule[]): ReplyRule {
  const id = rules.reduce((m, r) => Math.max(m, r.id), 0) + 1;
  return { id, name: "", triggers: "", wholeWord: false, text: "", cooldownMinutes: 60, enabled: false };
}

// Warnings for one rule, read against the rules above it.
export function ruleWarnings(rules: ReplyRule[], index: number): string[] {
  const rule = rules[index];
  const out: string[] = [];
  const triggers = splitTriggers(rule.triggers);
  if (triggers.some((t) => !/[\p{L}\p{N}]/u.test(t))) out.push("В команде нет букв и цифр, такой триггер не сработает.");
  const own = triggers.map(wordForm);
  const before = rules.slice(0, index);
  const same = own.length
    ? before.find((r) => {
        const theirs = splitTriggers(r.triggers).map(wordForm);
        return theirs.length === own.length && theirs.every((t) => own.includes(t));
      })
    : undefined;
  if (same) {
    out.push(`Уже есть: «${same.name || "Новый ответ"}».`);
  } else {
    for (const word of own) {
      const other = before.find((r) => splitTriggers(r.triggers).map(wordForm).includes(word));
      if (other) {
        out.push(`Это слово уже есть в правиле «${other.name || "Новый ответ"}».`);
        break;
      }
    }
  }
  if (triggers.some((t) => PLUGIN_WORDS.includes(commandWord(t)))) {
    out.push("Такое же слово используют команды плагинов, ответа может быть два.");
  }
  // "!купить,ключ": the comma splits what was meant as one command.
  if (/(^|,\s*)[!/][^,\s]*,\S/u.test(rule.triggers)) out.push("Запятая в команде разделит её на два слова.");
  return out;
}

export function moveItem<T>(items: T[], index: number, by: -1 | 1): T[] {
  const to = index + by;
  if (to < 0 || to >= items.length) return items;
  const next = items.slice();
  [next[index], next[to]] = [next[to], next[index]];
  return next;
}

export function awayText(enabled: boolean, from: string, to: string): string {
  return enabled && from && to ? `С ${from} до ${to} по времени компьютера` : "Например, ночью или в выходные";
}

// ---- Reviews ----

export const REVIEW_LIMIT = 999;
export const RATING_WORDS: Record<number, string> = { 5: "Отлично", 4: "Хорошо", 3: "Средне", 2: "Плохо", 1: "Ужасно" };

// The reply as buyers see it, with sample values in the placeholders.
export function reviewPreview(text: string, stars: number): string {
  return text
    .replace(/\{покупатель\}/g, "Покупатель")
    .replace(/\{игра\}/g, "Игра")
    .replace(/\{заказ\}/g, "#A1B2C3D4")
    .replace(/\{оценка\}/g, RATING_WORDS[stars] ?? "");
}

// ---- Shared placeholders ----

export const CHAT_PLACEHOLDERS = ["{покупатель}", "{ник}", "{время}", "{дата}"].map((token) => ({ token }));
export const ORDER_PLACEHOLDERS = ["{покупатель}", "{заказ}", "{лот}", "{сумма}", "{ник}"].map((token) => ({ token }));
export const REVIEW_PLACEHOLDERS = ["{покупатель}", "{игра}", "{заказ}", "{оценка}"].map((token) => ({ token }));
