// Texts built from values: numbers, dates, versions, keys and codes.

export const LOCALE = "ru-RU";

// The one place numbers become text: ru-RU grouping and comma, and a true minus sign
// ("−", not the hyphen Intl gives for ru-RU).
const MINUS = "\u2212";

export function formatNumber(value: number, maxDigits = 2, minDigits = 0): string {
  const text = new Intl.NumberFormat(LOCALE, { minimumFractionDigits: minDigits, maximumFractionDigits: maxDigits }).format(Math.abs(value));
  // A value that rounds to zero carries no sign.
  return value < 0 && /[1-9]/.test(text) ? MINUS + text : text;
}

// The sign a currency is written with: ids ("rub", "USD") and signs ("₽") both work;
// anything unknown is written as given.
export function currencySign(currency: string | null | undefined): string {
  if (!currency) return "";
  return currencyById(currency.toLowerCase())?.symbol ?? currency;
}

export interface MoneyOptions {
  // "+ 5 ₽" / "− 5 ₽": the sign always shown, apart from the number.
  signed?: boolean;
  // Money has no decimals when whole and two otherwise; the flag is how older callers asked
  // for that and changes nothing.
  cents?: boolean;
  // Coins that are not money (TON, stars): up to this many decimals instead.
  digits?: number;
}

// Between a number and its sign, and between a plus or minus and its number: the two never
// part at a line break.
export const NBSP = "\u00a0";

// "12 345,50 ₽", "−0,50 $", "+ 1 200 ₽". A missing or non-finite value is "—".
export function formatMoney(value: number | null | undefined, currency?: string | null, options: MoneyOptions = {}): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return "—";
  let text: string;
  if (options.digits !== undefined) text = formatNumber(Math.abs(value), options.digits);
  else {
    const whole = Math.abs(value - Math.round(value)) < 0.005;
    text = formatNumber(Math.abs(value), 2, whole ? 0 : 2);
  }
  const zero = !/[1-9]/.test(text);
  if (options.signed) text = `${zero ? "" : value < 0 ? MINUS + NBSP : "+" + NBSP}${text}`;
  else if (value < 0 && !zero) text = MINUS + text;
  const sign = currencySign(currency);
  return sign ? text + NBSP + sign : text;
}

// "−89,6 %", "+12 %" when signed: the value is in percent already.
export function formatPercent(value: number | null | undefined, options: { signed?: boolean; digits?: number } = {}): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return "—";
  const text = formatNumber(value, options.digits ?? 1);
  const plus = options.signed && value > 0 && /[1-9]/.test(text) ? "+" : "";
  return `${plus}${text}\u00a0%`;
}

// A calendar date as "18.12.2026"; with `long`, "18 декабря 2026 г.".
export function formatDate(date: Date, long = false): string {
  return new Intl.DateTimeFormat(
    LOCALE,
    long ? { day: "numeric", month: "long", year: "numeric" } : { day: "2-digit", month: "2-digit", year: "numeric" },
  ).format(date);
}

// Download amounts in megabytes with one decimal.
export function megabytes(bytes: number): string {
  return new Intl.NumberFormat(LOCALE, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(bytes / 1_000_000);
}

export function progressAmounts(downloaded: number, total: number | null | undefined): string {
  if (total && total > 0) return `${megabytes(downloaded)} из ${megabytes(total)} МБ`;
  return `${megabytes(downloaded)} МБ`;
}

// The share of an update downloaded, as the prompt shows it.
export function progressPercent(p: { downloaded: number; total: number | null; done: boolean } | null): number {
  if (!p) return 0;
  if (p.done) return 100;
  if (p.total && p.total > 0) return Math.min(99, Math.floor((p.downloaded / p.total) * 100));
  return 0;
}

// Two versions are the same when equal up to the first "-".
export function sameVersion(a: string, b: string): boolean {
  const cut = (v: string) => {
    const i = v.indexOf("-");
    return i < 0 ? v : v.slice(0, i);
  };
  return cut(a) === cut(b);
}

export function noteLines(notes: string | null | undefined): string[] {
  if (!notes) return [];
  return notes
    .split(/\r?\n/)
    .map((line) => line.replace(/^\s*[-*•]\s*/, "").trim())
    .filter((line) => line !== "");
}

export type KeyCheck = { ok: true; text: string } | { ok: false; text: string };

// The session key is 32 lower-case Latin letters and digits. The kind of character is
// checked before the length, so a wrong letter is named first.
export function checkGoldenKey(raw: string): KeyCheck | null {
  const key = raw.trim();
  if (key === "") return null;
  if (!/^[a-z0-9]*$/.test(key)) return { ok: false, text: "Только строчные латинские буквы и цифры" };
  if (key.length !== 32) return { ok: false, text: `Нужно 32 символа, сейчас ${key.length}` };
  return { ok: true, text: "Формат верный" };
}

export const KEY_HINT = "32 символа: строчные латинские буквы и цифры";

// A date of another year than now's carries its year: "1 января" alone would read as this one.
const otherYear = (date: Date, now: Date) => date.getFullYear() !== now.getFullYear();

// Dates as day and month.
export function dayMonth(date: Date, now: Date = new Date()): string {
  return new Intl.DateTimeFormat(LOCALE, { day: "numeric", month: "long", year: otherYear(date, now) ? "numeric" : undefined }).format(date);
}

export function timeOfDay(date: Date): string {
  return new Intl.DateTimeFormat(LOCALE, { hour: "2-digit", minute: "2-digit" }).format(date);
}

export function dateTime(date: Date, now: Date = new Date()): string {
  return new Intl.DateTimeFormat(LOCALE, {
    day: "numeric",
    month: "long",
    year: otherYear(date, now) ? "numeric" : undefined,
    hour: "2-digit",
    minute: "2-digit",
  }).format(date);
}

// Unix seconds or milliseconds to a Date (values below 10^11 are seconds).
export function toDate(at: number | string): Date {
  if (typeof at === "string") return new Date(at);
  return new Date(at < 1e11 ? at * 1000 : at);
}

export function noticeTime(at: Date, now: Date): string {
  const diff = now.getTime() - at.getTime();
  if (diff < 60_000) return "сейчас";
  if (diff < 3_600_000) return `${Math.floor(diff / 60_000)} мин назад`;
  return timeOfDay(at);
}

export function dayGroup(at: Date, now: Date): string {
  const start = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const days = Math.round((start(now) - start(at)) / 86_400_000);
  if (days === 0) return "Сегодня";
  if (days === 1) return "Вчера";
  return dayMonth(at, now);
}

export function badgeText(count: number): string {
  return count > 9 ? "9+" : String(count);
}

export const CURRENCIES = [
  { id: "rub", symbol: "₽", name: "Рубли", accusative: "рубли" },
  { id: "usd", symbol: "$", name: "Доллары", accusative: "доллары" },
  { id: "eur", symbol: "€", name: "Евро", accusative: "евро" },
] as const;

export type CurrencyId = (typeof CURRENCIES)[number]["id"];

export function currencyBySymbol(symbol: string | null | undefined) {
  return CURRENCIES.find((c) => c.symbol === symbol) ?? null;
}

export function currencyById(id: string | null | undefined) {
  return CURRENCIES.find((c) => c.id === id) ?? null;
}

// A conversion rate as "1 € = 98,5 ₽": the dearer currency on the left.
export function formatRate(rate: number, from: string, to: string): string {
  if (!(rate > 0) || !Number.isFinite(rate)) return "";
  const [left, right, value] = rate >= 1 ? [from, to, rate] : [to, from, 1 / rate];
  return `1${NBSP}${left} = ${formatNumber(value, 2)}${NBSP}${right}`;
}

// A note loses its trailing dots and spaces before more text is put after it.
export function trimNote(note: string): string {
  return note.replace(/[.\s]+$/u, "");
}

// A number typed the Russian way ("55,5", "1 200"); null when it is not one.
export function parseDecimal(text: string): number | null {
  const t = text.replace(/[\s\u00a0\u202f]/g, "").replace(",", ".");
  if (!t || !/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

// A number to put back into an input: a decimal comma, no grouping.
export function inputNumber(n: number | null | undefined): string {
  if (n == null || !Number.isFinite(n)) return "";
  return String(Math.round(n * 1e8) / 1e8).replace(".", ",");
}
