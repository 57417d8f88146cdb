// The rental page's rules as plain functions: the status sentence, hour words, the review
// bonus line of the lots, the pricing note, the lot wizard's prices, checks and plan, and
// the texts of the rental actions' answers.
import { formatMoney, formatPercent } from "../../lib/format";
import { charCount } from "../../lib/textChecks";
import { clampHours, TITLE } from "../../lots/editor/model";
import { plural } from "../../lots/rules";
import { UNKNOWN_STATUS } from "../parts/orders";
import { TITLE_LIMIT } from "../parts/wizard";
import type { Settings } from "../../lib/types";
import { foldText, pluginSection } from "../registry";

type Rec = Record<string, unknown>;
export const rec = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});
export const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === "object") : []);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

// "3 часа", "1 день": whole days in days, else in hours.
export function hoursText(hours: number): string {
  if (hours > 0 && hours % 24 === 0) {
    const d = hours / 24;
    return `${d} ${plural(d, "день", "дня", "дней")}`;
  }
  return `${hours} ${plural(hours, "час", "часа", "часов")}`;
}

export function hoursTextEn(hours: number): string {
  if (hours > 0 && hours % 24 === 0) {
    const d = hours / 24;
    return `${d} ${d === 1 ? "day" : "days"}`;
  }
  return `${hours} ${hours === 1 ? "hour" : "hours"}`;
}

// The hours of a binding: whole hours from 1 to 720.
export const bindingHours = (value: number) => clampHours(value);

export interface SentenceInput {
  on: boolean;
  lots: number;
  // The status answer, or null while none has arrived.
  view: Rec | null;
  failures: number;
  member?: boolean;
}

export type SentenceTone = "good" | "warn" | "idle";

// Failed rentals and running ones, as the status lists them.
export const isFailedRental = (job: Rec) => job.status === "failed";
export const isRunningRental = (job: Rec) => job.status === "active";

// The status words of a rental row.
export const RENTAL_STATUS: Record<string, string> = {
  pending: "Ждёт",
  working: "Выдаём",
  active: "Идёт",
  extended: "Продление",
  ended: "Закончилась",
  failed: "Ошибка",
  refunded: "Возврат",
};

// The badge of a rental; a status this version does not know is named as such.
export const rentalStatus = (job: Rec): string | null => (typeof job.status === "string" ? (RENTAL_STATUS[job.status] ?? UNKNOWN_STATUS) : null);

// When the rental ends, in Unix seconds.
export const rentalEnd = (job: Rec): number | null => num(job.expiresAt);

export function rentSentence(input: SentenceInput): { text: string; tone: SentenceTone } {
  if (input.failures > 0) return { text: "Сервер не ответил, пробуем ещё раз", tone: "warn" };
  if (!input.view) return { text: "Проверяем подключение", tone: "idle" };
  if (!input.on) return input.view.key ? { text: "Выключена", tone: "idle" } : { text: "Вставьте API-ключ DORade", tone: "idle" };
  if (!input.lots) return { text: "Включена, но ни один лот не привязан", tone: "warn" };
  const jobs = recs(input.view.jobs);
  const failed = jobs.filter(isFailedRental).length;
  if (failed) return { text: `Нужна проверка: ${failed}`, tone: "warn" };
  const running = jobs.filter(isRunningRental).length;
  if (running) return { text: `Идёт аренд: ${running}`, tone: "good" };
  return { text: "Работает, ждём оплаченные заказы", tone: "good" };
}

// ---- Review bonus line of the lots ----

export interface MarkText {
  title: string;
  short: string;
  desc: string;
}

export interface BonusMark {
  ru: MarkText;
  en: MarkText;
}

export function bonusMark(hours: number): BonusMark {
  return {
    ru: {
      title: ` · 🎁 +${hoursText(hours)} за отзыв`,
      short: ` · 🎁+${hours} ч`,
      desc: `\n🎁 Бонус за отзыв: после отзыва аренда продлится на ${hoursText(hours)} бесплатно.`,
    },
    en: {
      title: ` · 🎁 +${hoursTextEn(hours)} for a review`,
      short: ` · 🎁+${hours}h`,
      desc: `\n🎁 Review bonus: leave a review and the rental gets ${hoursTextEn(hours)} more for free.`,
    },
  };
}

// Every text a bonus line of these hours leaves in a lot, for removal before a new mark.
export function bonusStrip(hours: number[]): string[] {
  const out = new Set<string>();
  for (const h of hours) {
    const mark = bonusMark(h);
    for (const t of [mark.ru, mark.en]) {
      out.add(t.title);
      out.add(t.short);
      out.add(t.desc);
    }
  }
  return [...out];
}

// A title with the bonus line: the full one when it fits, else the short one, else none.
export function titleWithBonus(title: string, mark: MarkText | null): string {
  const base = title.trimEnd();
  if (!mark) return base;
  for (const tail of [mark.title, mark.short]) if (charCount(base + tail) <= TITLE_LIMIT) return base + tail;
  return base;
}

export const bonusApplies = (lotHours: number, bonus: { on: boolean; from: number }) => bonus.on && lotHours >= bonus.from;

// ---- Pricing ----

export interface RepriceRules {
  markup: number;
  min: number;
  games: Record<string, number>;
  currency: string;
}

// The note of "Держать цену от DORade" while it is on.
export function repriceNote(r: RepriceRules): string {
  const own = Object.keys(r.games).length;
  let text = `Цена лотов аренды: себестоимость DORade плюс ${formatPercent(r.markup)}`;
  if (own) text += `, у ${own} ${plural(own, "игры", "игр", "игр")} своя наценка`;
  if (r.min > 0) text += `, не дешевле ${formatMoney(r.min, r.currency, { cents: true })}`;
  return `${text}. Сервер сам поправит её, когда DORade поменяет цену`;
}

export type PriceMode = "market" | "markup";

const up = (v: number) => Math.ceil(v * 100 - 1e-6) / 100;

// A wizard lot's price: by the market a kopeck under the cheapest trusted rival, never below
// the cost plus the floor margin; without a rival, or in the markup mode, cost plus markup.
export function wizardPrice(input: { mode: PriceMode; cost: number | null; target: number | null; floor: number; markup: number }): number | null {
  const { cost, target } = input;
  if (cost == null) return input.mode === "market" && target != null ? up(target) : null;
  const byMarkup = up(cost * (1 + input.markup / 100));
  if (input.mode === "markup" || target == null) return byMarkup;
  return Math.max(up(target), up(cost * (1 + input.floor / 100)));
}

// ---- Lot wizard ----

export interface WizardGame {
  id: number;
  name: string;
  free?: number | null;
}

export interface WizardLot {
  key: number;
  game: WizardGame;
  hours: number;
  title: string;
  titleEn: string;
  price: number | null;
}

export function fillTemplate(template: string, game: string, hours: number): string {
  return template.replaceAll("{игра}", game).replaceAll("{срок_en}", hoursTextEn(hours)).replaceAll("{срок}", hoursText(hours));
}

// The wizard's lots: one per game and term, titles filled from the templates with the bonus
// line where the term reaches the threshold.
export function wizardLots(
  games: WizardGame[],
  terms: number[],
  templates: { titleRu: string; titleEn: string },
  bonus: { on: boolean; from: number; hours: number },
  price: (game: WizardGame, hours: number) => number | null,
): WizardLot[] {
  const mark = bonus.on ? bonusMark(bonus.hours) : null;
  const out: WizardLot[] = [];
  let key = 1;
  for (const game of games)
    for (const hours of terms) {
      const withBonus = mark && bonusApplies(hours, bonus);
      out.push({
        key: key++,
        game,
        hours,
        title: titleWithBonus(fillTemplate(templates.titleRu, game.name, hours), withBonus ? mark.ru : null),
        titleEn: templates.titleEn.trim() ? titleWithBonus(fillTemplate(templates.titleEn, game.name, hours), withBonus ? mark.en : null) : "",
        price: price(game, hours),
      });
    }
  return out;
}

export const tooLong = (lot: WizardLot) => charCount(lot.title) > TITLE_LIMIT || charCount(lot.titleEn) > TITLE_LIMIT;

// Terms as the list keeps them: whole hours 1..720, ascending, no repeats, at most 8.
export function normalTerms(terms: number[]): number[] {
  return [
    ...new Set(
      terms
        .filter((h) => Number.isFinite(h))
        .map((h) => Math.round(h))
        .filter((h) => h >= 1 && h <= 720),
    ),
  ]
    .sort((a, b) => a - b)
    .slice(0, 8);
}

// What stops the creation, and the warning about titles that will be skipped.
export function wizardChecks(input: { games: WizardGame[]; terms: number[]; lots: WizardLot[]; needEnglish: boolean | ((lot: WizardLot) => boolean) }): {
  errors: string[];
  skipped: string | null;
} {
  const errors: string[] = [];
  if (!input.games.length) errors.push("Выберите хотя бы одну игру");
  if (!input.terms.length) errors.push("Добавьте хотя бы один срок");
  if (input.terms.length > 8) errors.push("Не больше 8 сроков");
  const going = input.lots.filter((l) => !tooLong(l));
  if (going.some((l) => !(l.price && l.price > 0))) errors.push("Укажите цену у каждого лота");
  const needs = input.needEnglish;
  if (going.some((l) => (typeof needs === "function" ? needs(l) : needs) && !l.titleEn.trim())) errors.push("В этом разделе Zuvelo нужно английское название");
  const long = input.lots.filter(tooLong);
  const skipped = long.length
    ? `У ${long.length} ${plural(long.length, "лота", "лотов", "лотов")} название длиннее ${TITLE_LIMIT} символов, например «${long[0].title}». Сократите шаблон, иначе эти лоты пропустим`
    : null;
  if (input.lots.length && !going.length) errors.push("Все названия длиннее 100 символов");
  return { errors, skipped };
}

export interface CreatorChoices {
  nodeId: number;
  games: WizardGame[];
  // The section each game's lots went to, by the game's id; absent ones went to `nodeId`.
  places?: Record<string, number>;
  terms: number[];
  mode: PriceMode;
  markup: number;
  floor: number;
  active: boolean;
  titleRu: string;
  titleEn: string;
  fields: Record<string, string>;
  // Descriptions as edited in the wizard; absent ones keep the record's.
  descRu?: string;
  descEn?: string;
}

// The creator record with one run's choices: this section's form values and each game's
// section replaced, every other entry kept.
export function creatorWith(creator: Rec, run: CreatorChoices): Rec {
  const fields = { ...(rec(creator.fields) as Record<string, Record<string, string>>) };
  if (Object.keys(run.fields).length) fields[String(run.nodeId)] = { ...run.fields };
  const places = { ...(rec(creator.places) as Record<string, number>) };
  for (const g of run.games) places[String(g.id)] = run.places?.[String(g.id)] ?? run.nodeId;
  return {
    ...creator,
    fields,
    places,
    hours: normalTerms(run.terms),
    mode: run.mode,
    markup: run.markup,
    floor: run.floor,
    active: run.active,
    titleRu: run.titleRu,
    titleEn: run.titleEn,
    ...(run.descRu !== undefined ? { descRu: run.descRu } : {}),
    ...(run.descEn !== undefined ? { descEn: run.descEn } : {}),
  };
}

// A section's new-lot form (`lots_editor` {nodeId}) asks for the English title when it has
// the English title field and no Russian one: there the English title is the lot's only
// title. Where both are present the English one may stay empty, as in the lot editor.
export function needsEnglishTitle(form: unknown): boolean {
  const controls = recs(rec(form).controls);
  const has = (locale: "ru" | "en") => controls.some((c) => c.name === TITLE[locale] || (c.field === "summary" && c.locale === locale));
  return has("en") && !has("ru");
}

// The wizard works in roubles (DORade's cost and the market query); an account in another
// currency would get rouble figures as its prices. Unknown currency: no warning.
export function currencyWarning(accountSign: string | null | undefined): string | null {
  const sign = (accountSign ?? "").trim();
  if (!sign || sign === "₽") return null;
  return `Валюта аккаунта Zuvelo ${sign}, а мастер считает себестоимость DORade и рынок в рублях. Проверьте цены лотов или смените валюту аккаунта на рубли`;
}

// What DORade charged per rental order, from the server's books (`books_view`): the rent
// deals' costs summed by order, extensions included.
export function rentCharges(books: unknown): Map<string, number> {
  const out = new Map<string, number>();
  for (const d of recs(rec(books).deals)) {
    const cost = num(d.cost);
    if (d.plugin !== "rent" || cost === null || d.test === true) continue;
    const code = String(d.code ?? "")
      .replace(/^#/, "")
      .trim();
    if (!code) continue;
    out.set(code, Math.round(((out.get(code) ?? 0) + cost) * 100) / 100);
  }
  return out;
}

// ---- Answers of the rental actions ----

// The code with the seconds it still works, `elapsed` seconds after it arrived.
export function codeText(answer: unknown, elapsed = 0): string {
  const a = rec(answer);
  const code = typeof a.code === "string" && a.code.trim() ? a.code.trim() : null;
  if (!code) return "DORade не дал код";
  const left = codeLeft(answer, elapsed);
  return left > 0 ? `${code} · ещё ${left} сек.` : `${code} · код истёк, запросите новый`;
}

export function codeLeft(answer: unknown, elapsed: number): number {
  return Math.max(0, Math.ceil((num(rec(answer).expiresIn) ?? 30) - elapsed));
}

// An extension's quote has the form of a rental price: the total in roubles and in
// dollars, of which the one DORade is paid with is shown.
export function extendPriceText(answer: unknown, pay: string): string {
  const a = rec(answer);
  const usd = pay === "USD";
  const price = usd ? num(a.totalUsd) : num(a.totalRub);
  if (price == null) return "DORade не назвал цену";
  return `DORade возьмёт ${a.estimated === true ? "примерно " : ""}${formatMoney(price, usd ? "USD" : "RUB", { cents: true })}. Покупатель получит сообщение о продлении`;
}

// The answer of "Добавить" in the friend line dialog. The server goes through its lots with a
// pause between saves, about 6 a minute as its repricing does.
export function describeText(answer: unknown, count: number): string {
  const a = rec(answer);
  if (a.started === false) return "Описания уже обновляются";
  const n = num(a.lots) ?? count;
  return `Обновляю описания ${n} ${plural(n, "лота", "лотов", "лотов")}, примерно ${Math.max(1, Math.ceil(n / 6))} мин. Итог появится в журнале`;
}

export type SessionTask = "password" | "logout";
export const TASK_NAME: Record<SessionTask, string> = { password: "Смена пароля", logout: "Выход из всех сессий" };

export type SessionState = "done" | "failed" | "running";

export function sessionState(answer: unknown): SessionState {
  const a = rec(answer);
  if (a.failed === true) return "failed";
  if (a.done === true) return "done";
  return "running";
}

// The server's own words about the task while it runs.
export function sessionProgress(answer: unknown): string | null {
  const a = rec(answer);
  for (const t of [a.message, a.status]) if (typeof t === "string" && t.trim()) return t.trim();
  return null;
}

export function sessionText(task: SessionTask, state: SessionState | "late"): { text: string; hint: string | null } {
  const name = TASK_NAME[task];
  if (state === "late") return { text: "DORade долго выполняет, проверьте позже", hint: null };
  if (state === "failed") return { text: `${name} не удалась`, hint: null };
  if (state === "running") return { text: `${name} ещё идёт`, hint: null };
  return {
    text: `${name}: готово`,
    hint: task === "password" ? "Отправьте покупателю новые данные кнопкой «Данные ещё раз»" : "Все входы в этот аккаунт Steam закрыты",
  };
}

// ---- Rentals list ----

export function rentalMarks(job: Rec): string[] {
  const marks: string[] = [];
  if (job.friend === true) marks.push("другу");
  if (job.bonus === "review" || job.bonus === true) marks.push("бонус за отзыв");
  if (job.bonus === "next") marks.push("бонус на следующую");
  if (job.bonus === "waiting") marks.push("бонус ждёт");
  // Over without the account ever reaching the buyer.
  if (job.delivered === false && ["ended", "failed", "refunded"].includes(String(job.status))) marks.push("Не выдано");
  return marks;
}

export function leftText(endsAt: number | null, nowSeconds: number): string | null {
  if (endsAt == null) return null;
  const left = endsAt - nowSeconds;
  if (left <= 0) return null;
  const h = Math.floor(left / 3600);
  const m = Math.floor((left % 3600) / 60);
  return h ? `${h} ч ${m} мин` : `${Math.max(1, m)} мин`;
}

export function recentRentals(jobs: unknown, limit = 40): Rec[] {
  const at = (j: Rec) => num(j.createdAt) ?? num(j.startedAt) ?? 0;
  return recs(jobs)
    .slice()
    .sort((a, b) => at(b) - at(a))
    .slice(0, limit);
}

// The rental period a lot title announces after "аренда на " (or "rental for " when the
// Russian phrase is absent), in hours; null when it names none. The settings check reads
// the same phrase and keeps that period as the binding's hours.
export function titlePeriod(title: string): number | null {
  const text = title.toLowerCase();
  let marker = "аренда на ";
  let at = text.indexOf(marker);
  if (at < 0) {
    marker = "rental for ";
    at = text.indexOf(marker);
  }
  if (at < 0) return null;
  const rest = text.slice(at + marker.length);
  const next = rest.indexOf(marker);
  const period = (next < 0 ? rest : rest.slice(0, next)).replace(/^\s+/u, "");
  const digits = /^[0-9]+/.exec(period)?.[0] ?? "";
  let n: number;
  let unit: string;
  if (digits) {
    n = Number(digits);
    unit = period.slice(digits.length).replace(/^\s+/u, "");
  } else {
    const word = /^\p{Alphabetic}+/u.exec(period)?.[0] ?? "";
    if (!["час", "день", "дня", "сутки", "неделю", "неделя", "месяц", "hour", "day", "week", "month"].includes(word)) return null;
    n = 1;
    unit = period;
  }
  const per = /^(час|hour)/.test(unit) ? 1 : /^(д|сут|day)/.test(unit) ? 24 : /^(недел|week)/.test(unit) ? 168 : /^(месяц|month)/.test(unit) ? 720 : null;
  if (per === null || !n || !Number.isSafeInteger(n * per)) return null;
  return n * per;
}

// What an unbound lot's title tells: the game (the longest catalogue name it holds) and the
// period it names. Null when either is missing, so nothing is bound on half a guess.
export function bindingGuess(lot: { id: number; nodeId: number; title: string }, products: { id: number; name: string }[]): Rec | null {
  const title = foldText(lot.title);
  let game: { id: number; name: string } | null = null;
  for (const p of products) {
    const name = foldText(p.name).trim();
    if (name && title.includes(name) && (!game || name.length > game.name.length)) game = p;
  }
  const hours = titlePeriod(lot.title);
  if (!game || hours === null || hours > 720) return null;
  return { lotId: lot.id, nodeId: lot.nodeId, title: lot.title, productId: game.id, product: game.name, hours };
}

// The seller's own lot each wizard lot updates instead of creating a new one: the lot bound
// to the same game and term while it is still among the seller's lots, else an unbound lot
// in the wizard lot's section whose title names that game and term. A lot bound elsewhere
// is never guessed, and no lot serves two wizard lots.
export function ownRentLots<L extends { id: number; nodeId: number; title: string }>(
  lots: { key: number; game: { id: number }; hours: number; nodeId: number }[],
  bound: Rec[],
  mine: L[],
  products: { id: number; name: string }[],
): Map<number, L> {
  const byId = new Map(mine.map((l) => [l.id, l]));
  const boundIds = new Set(bound.map((b) => b.lotId));
  const guesses = new Map(mine.filter((l) => !boundIds.has(l.id)).map((l) => [l.id, bindingGuess(l, products)]));
  const taken = new Set<number>();
  const out = new Map<number, L>();
  for (const want of lots) {
    const byBinding = bound
      .map((b) => (b.productId === want.game.id && b.hours === want.hours ? byId.get(b.lotId as number) : undefined))
      .find((l) => l && !taken.has(l.id));
    const lot =
      byBinding ??
      mine.find(
        (l) => l.nodeId === want.nodeId && !taken.has(l.id) && guesses.get(l.id)?.productId === want.game.id && guesses.get(l.id)?.hours === want.hours,
      );
    if (!lot) continue;
    taken.add(lot.id);
    out.set(want.key, lot);
  }
  return out;
}

// A bound lot's stock badge facts: the server's reason for holding the lot off (the balance,
// or the stock) wins over the catalogue's free accounts.
export function rentStock(hours: number, free: number | null, reason: string | null | undefined): { hours: number; free: number | null; noMoney: boolean } {
  const why = String(reason ?? "");
  if (/balance|money|баланс|денег/i.test(why)) return { hours, free, noMoney: true };
  if (/stock|налич|аккаунт/i.test(why)) return { hours, free: 0, noMoney: false };
  return { hours, free, noMoney: false };
}

// ---- The plugin's section and its bound lots ----

export type { RentProduct } from "./types";

// A lot of the seller's that reads as a rental by its title or section.
export const RENT_TITLE = /аренд|rent/i;

export const rentSection = (settings: Settings | null) => pluginSection(settings, "rent");
export const rentLots = (settings: Settings | null) => recs(rentSection(settings).lots);
