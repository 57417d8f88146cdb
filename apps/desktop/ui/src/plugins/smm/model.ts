// The SMM plugin's rules as plain functions: the panel's services, jobs and their done
// quantity, the page's sentence, lot packs, prices and the lot maker's template values.
import { plural } from "../../home/rules";
import { formatNumber } from "../../lib/format";
import { charCount } from "../../lib/textChecks";
import { lookupIn, renderLine, renderText } from "../../lib/template";
import { TITLE_LIMIT } from "../parts/wizard";

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: unknown): string => (typeof v === "string" ? v : "");

export interface SmmService {
  id: number;
  name: string;
  category: string;
  network: string;
  description: string;
  rate: number;
  min: number;
  max: number;
  refill: boolean;
  cancel: boolean;
  link: { ru: string; en: string; keepRu: string; keepEn: string };
}

// A service as `smm_services` sends it; readServices keeps what the pages use.
export interface PanelService extends SmmService {
  kind: string;
}

// The panel's balance as `smm_key_save` answers it.
export interface PanelBalance {
  amount: number;
  currency: string;
}

// The server's "smm.status", passed on as it came (the pages check each member): also the
// answer of the order actions and of forgetting the key. A type, so that it is also a record.
export type SmmStatus = {
  connected?: boolean;
  balance?: PanelBalance | number | null;
  currency?: string | null;
  balanceAt?: number | null;
  key?: boolean;
  keyOk?: boolean;
  keyState?: string | null;
  jobs?: Partial<SmmJob>[];
  message?: string | null;
};

export function readServices(answer: unknown): SmmService[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .map(rec)
    .filter((s) => num(s.id) !== null && (s.id as number) > 0)
    .map((s) => {
      const link = rec(s.link);
      return {
        id: s.id as number,
        name: text(s.name),
        category: text(s.category),
        network: text(s.network),
        description: text(s.description),
        rate: num(s.rate) ?? 0,
        min: num(s.min) ?? 1,
        max: num(s.max) ?? 0,
        refill: s.refill === true,
        cancel: s.cancel === true,
        link: { ru: text(link.ru), en: text(link.en), keepRu: text(link.keepRu), keepEn: text(link.keepEn) },
      };
    });
}

// Refill days as the service's name tells them ("♻️ 30 дней", "R30", "30 days").
export function refillDays(service: Pick<SmmService, "name" | "refill">): number | null {
  if (!service.refill) return null;
  const m = /(\d{1,3})\s*(?:дн|дней|день|days?\b|d\b)/iu.exec(service.name) ?? /\bR(\d{1,3})\b/u.exec(service.name);
  return m ? Number(m[1]) : null;
}

export function refillText(service: SmmService): string {
  if (!service.refill) return "Без гарантии";
  const days = refillDays(service);
  return days ? `♻️ ${days} дн.` : "♻️ с гарантией";
}

// The kinds of service the lot maker knows: nominative, genitive plural, English, emoji.
interface Kind {
  match: RegExp;
  ru: string;
  many: string;
  en: string;
  icon: string;
}

const KINDS: Kind[] = [
  { match: /подписчик|участник|follower|subscriber|member/iu, ru: "подписчики", many: "подписчиков", en: "followers", icon: "👥" },
  { match: /просмотр|view/iu, ru: "просмотры", many: "просмотров", en: "views", icon: "👁" },
  { match: /реакци|reaction/iu, ru: "реакции", many: "реакций", en: "reactions", icon: "🔥" },
  { match: /лайк|like/iu, ru: "лайки", many: "лайков", en: "likes", icon: "❤️" },
  { match: /коммент|comment/iu, ru: "комментарии", many: "комментариев", en: "comments", icon: "💬" },
  { match: /репост|share|repost/iu, ru: "репосты", many: "репостов", en: "reposts", icon: "🔁" },
];

export function serviceKind(service: Pick<SmmService, "name" | "category">): Kind | null {
  return KINDS.find((k) => k.match.test(service.name)) ?? KINDS.find((k) => k.match.test(service.category)) ?? null;
}

const capital = (s: string) => (s ? s[0].toUpperCase() + s.slice(1) : s);

// What one unit of the service is: "подписчиков в Telegram", or "шт." for an unknown kind.
export function serviceLabel(service: SmmService): string {
  const kind = serviceKind(service);
  return kind ? `${kind.many} в ${service.network}`.trim() : "шт.";
}

// ---- Packs

export function isPiece(pack: number): boolean {
  return !(pack > 1);
}

export function packShort(pack: number): string {
  return isPiece(pack) ? "поштучно" : `в 1 шт. лота ${formatCount(pack)}`;
}

export function packHint(pack: number): string {
  if (isPiece(pack)) return "Поштучный лот: сколько штук купят, столько и запустится";
  return `Пачка: 1 шт. лота = ${formatCount(pack)}, купят 3 шт. — запустится ${formatCount(pack * 3)}`;
}

export function packWizard(pack: number): string {
  return isPiece(pack) ? "за 1 шт., количество покупатель выберет сам" : `за ${formatCount(pack)} шт.`;
}

export const PACK_LIMIT = 1_000_000;

export function formatCount(n: number): string {
  return formatNumber(n, 0);
}

// The pack a lot's title states ("1000 подписчиков", "5к просмотров", "цена за 1 шт"), read
// the way the program reads rivals' titles: a per-one phrase first, then the first number
// followed by a unit word; 1 when the title states none.
const PER_ONE = ["за 1 шт", "за 1шт", "за 1 ед", "за штуку", "per 1 ", "per 1)", "цена за 1 ", "1 шт = 1", "1шт=1"];
const UNIT_WORDS = [
  "шт",
  "прослуш",
  "подпис",
  "просмотр",
  "реакц",
  "лайк",
  "коммент",
  "репост",
  "зрител",
  "голос",
  "views",
  "likes",
  "followers",
  "subs",
  "pcs",
];
const THOUSANDS = ["тыс", "к", "k"];
const SPACE = "\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
const LEAD_SPACE = new RegExp(`^[${SPACE}]+`, "u");
const LEAD_SPACE_DOTS = new RegExp(`^[${SPACE}.]+`, "u");
const U64_MAX = (1n << 64n) - 1n;

export function titlePack(title: string): number {
  const t = title.toLowerCase().replace(/ё/g, "е");
  if (PER_ONE.some((p) => `${t} `.includes(p))) return 1;
  const chars = Array.from(t);
  const digit = (i: number) => i < chars.length && chars[i] >= "0" && chars[i] <= "9";
  const unit = (rest: string) => UNIT_WORDS.some((u) => rest.startsWith(u));
  let i = 0;
  while (i < chars.length) {
    if (!digit(i)) {
      i += 1;
      continue;
    }
    let digits = "";
    let j = i;
    while (j < chars.length) {
      if (digit(j)) digits += chars[j++];
      // A thousands group: a separator and exactly three digits.
      else if ((chars[j] === " " || chars[j] === "," || chars[j] === ".") && digit(j + 1) && digit(j + 2) && digit(j + 3) && !digit(j + 4)) j += 1;
      else break;
    }
    let rest = chars.slice(j).join("").replace(LEAD_SPACE, "");
    let times = 1n;
    if (!unit(rest)) {
      const m = THOUSANDS.find((x) => rest.startsWith(x));
      if (m) {
        rest = rest.slice(m.length);
        times = 1000n;
      }
    }
    rest = rest.replace(LEAD_SPACE_DOTS, "");
    if (unit(rest)) {
      const value = BigInt(digits);
      const count = value * times;
      if (value <= U64_MAX && count > 0n) return count > BigInt(PACK_LIMIT) ? PACK_LIMIT : Number(count);
    }
    i = j;
  }
  return 1;
}

// ---- Prices

export interface Market {
  // The rivals' cheapest quarter per 1000, as buyers see it on the showcase.
  quarter: number | null;
  // The buyer's price over the seller's (the marketplace's commission), null when unknown.
  factor: number | null;
  offers: number;
}

export interface Pricing {
  mode: "market" | "markup";
  floor: number;
  markup: number;
}

const cents = (v: number) => Math.ceil(Math.round(v * 1e6) / 1e4) / 100;

// The marketplace's smallest price: a cent in dollars and euros, one unit of any other
// currency (the program raises a lower price to it when saving).
export function minPrice(currency: string | null | undefined): number {
  const sign = (currency ?? "").trim().toUpperCase();
  return sign.includes("$") || sign.includes("€") || sign === "USD" || sign === "EUR" ? 0.01 : 1;
}

// The price of one lot unit: the rivals' cheapest quarter per 1000 but never below the
// purchase plus the least margin; the purchase plus the markup without market figures;
// never under the marketplace's smallest price. The showcase shows buyers' prices, the lot
// holds the seller's: with a known commission the quarter is taken before it.
export function autoPrice(rate: number, pack: number, pricing: Pricing, market: Market | null, least = 0.01): number {
  const units = Math.max(pack, 1);
  const withMarkup = rate * (1 + pricing.markup / 100);
  let per1000 = withMarkup;
  if (pricing.mode === "market" && market && market.quarter !== null && market.quarter > 0) {
    const rivals = market.factor !== null && market.factor > 0 ? market.quarter / market.factor : market.quarter;
    per1000 = Math.max(rivals, rate * (1 + pricing.floor / 100));
  }
  return Math.max(cents((per1000 * units) / 1000), least);
}

// "За 1000 шт.: закупка 35 ₽ · вам 70 ₽ · прибыль 35 ₽ · покупатель заплатит 75,60 ₽"; the
// buyer's part only with the commission factor known.
export function economics(rate: number, price: number, pack: number, factor: number | null, money: (v: number) => string): string {
  const per1000 = (price * 1000) / Math.max(pack, 1);
  let line = `За 1000 шт.: закупка ${money(rate)} · вам ${money(per1000)} · прибыль ${money(per1000 - rate)}`;
  if (factor !== null && factor > 0) line += ` · покупатель заплатит ${money(per1000 * factor)}`;
  return line;
}

// ---- Template values

export interface TemplateTexts {
  titleRu: string;
  titleEn: string;
  descRu: string;
  descEn: string;
}

export function templateValues(service: SmmService, pack: number): Record<string, string> {
  const kind = serviceKind(service);
  const days = refillDays(service);
  const units = Math.max(pack, 1);
  const ru = kind ? kind.ru : service.name;
  const limits = service.max > 0 ? `от ${formatCount(service.min)} до ${formatCount(service.max)} шт.` : `от ${formatCount(service.min)} шт.`;
  const limitsEn = service.max > 0 ? `from ${service.min} to ${service.max} pcs` : `from ${service.min} pcs`;
  const inLot = units === 1 ? `1 шт. лота = 1 шт., заказ ${limits}` : `1 шт. лота = ${formatCount(units)} шт., заказ ${limits}`;
  const inLotEn = units === 1 ? `1 lot unit = 1 pc, order ${limitsEn}` : `1 lot unit = ${units} pcs, order ${limitsEn}`;
  return {
    платформа: service.network,
    услуга: ru,
    услуга_en: capital(kind ? kind.en : service.name),
    гарантия: service.refill ? (days ? `гарантия ${days} дн.` : "с гарантией") : "",
    гарантия_en: service.refill ? (days ? `${days}-day refill` : "with refill") : "",
    за: units === 1 ? "цена за 1 шт" : `${units} шт`,
    за_en: units === 1 ? "price per 1" : `${units} pcs`,
    значок: kind?.icon ?? "✨",
    в_лоте: inLot,
    в_лоте_en: inLotEn,
    ссылка: service.link.ru || "ссылку",
    ссылка_en: service.link.en || "the link",
    условие: service.link.keepRu || "Ссылка должна быть открытой, пока заказ выполняется",
    условие_en: service.link.keepEn || "The link must stay public while the order runs",
    докрутка: service.refill ? "Если часть спишется, напишите !докрутка в чат заказа: бот докрутит недостачу" : "",
    докрутка_en: service.refill ? "If some drop, type !refill in the order chat and the bot will top it up" : "",
    лимиты: limits,
    лимиты_en: limitsEn,
  };
}

export function renderLot(t: TemplateTexts, service: SmmService, pack: number): TemplateTexts {
  const lookup = lookupIn(templateValues(service, pack));
  return {
    titleRu: renderLine(t.titleRu, lookup),
    titleEn: renderLine(t.titleEn, lookup),
    descRu: renderText(t.descRu, lookup),
    descEn: renderText(t.descEn, lookup),
  };
}

// ---- Lot maker checks

export interface DraftLot {
  key: number;
  section: string;
  title: string;
  price: number | null;
}

const sameTitle = (t: string) => t.trim().toLowerCase().replace(/\s+/gu, " ");

// The keys of lots whose title repeats another new lot's or an existing own lot's in
// the same section.
export function duplicateKeys(lots: DraftLot[], existing: { section: string; title: string }[] = []): Set<number> {
  const seen = new Map<string, number>();
  for (const l of [...lots, ...existing]) {
    const id = `${l.section}\u0000${sameTitle(l.title)}`;
    seen.set(id, (seen.get(id) ?? 0) + 1);
  }
  return new Set(lots.filter((l) => sameTitle(l.title) && (seen.get(`${l.section}\u0000${sameTitle(l.title)}`) ?? 0) > 1).map((l) => l.key));
}

export function badTitle(title: string): boolean {
  return !title.trim() || charCount(title) > TITLE_LIMIT;
}

export function lotChecks(lots: DraftLot[], existing: { section: string; title: string }[] = []): string[] {
  const out: string[] = [];
  const bad = lots.filter((l) => badTitle(l.title)).length;
  if (bad) out.push(`У ${bad} ${plural(bad, "лота", "лотов", "лотов")} название пустое или длиннее ${TITLE_LIMIT} символов`);
  const unpriced = lots.filter((l) => !(l.price !== null && l.price > 0)).length;
  if (unpriced) out.push(`Укажите цену у ${unpriced} ${plural(unpriced, "лота", "лотов", "лотов")}`);
  const dup = duplicateKeys(lots, existing).size;
  if (dup) out.push(`Одинаковые названия у ${dup} лотов: Zuvelo запрещает дублировать предложения, сделайте их разными`);
  return out;
}

// ---- Jobs

export interface PanelOrder {
  quantity: number;
  remains: number | null;
  status: string;
}

export interface SmmJob {
  orderId: string;
  buyer: string;
  service: string;
  quantity: number;
  status: string;
  orders: PanelOrder[];
  note: string | null;
  link: string;
  cost: number | null;
  currency: string | null;
  createdAt: number;
}

export function readJobs(jobs: unknown): SmmJob[] {
  if (!Array.isArray(jobs)) return [];
  return jobs
    .map(rec)
    .filter((j) => typeof j.orderId === "string" && typeof j.status === "string")
    .map((j) => ({
      orderId: j.orderId as string,
      buyer: text(j.buyer),
      service: text(j.service) || text(j.title) || text(j.product),
      quantity: num(j.quantity) ?? 0,
      status: j.status as string,
      orders: (Array.isArray(j.orders) ? j.orders : [])
        .map(rec)
        .map((o) => ({ quantity: num(o.quantity) ?? 0, remains: num(o.remains), status: text(o.status) })),
      note: typeof j.note === "string" && j.note ? j.note : null,
      link: text(j.link),
      cost: num(j.cost),
      currency: typeof j.currency === "string" ? j.currency : null,
      createdAt: num(j.createdAt) ?? num(j.updatedAt) ?? 0,
    }));
}

const COMPLETED = new Set(["completed", "complete", "done"]);

// Delivered units: per panel order its quantity less the remains (none left once it
// completed, all of it while unknown), the remains held within 0..quantity, and never
// more than the job's quantity.
export function doneQuantity(job: Pick<SmmJob, "quantity" | "orders">): number {
  let sum = 0;
  for (const o of job.orders) {
    const quantity = Math.max(o.quantity, 0);
    const completed = COMPLETED.has(o.status.trim().toLowerCase());
    const remains = o.remains ?? (completed ? 0 : quantity);
    sum += quantity - Math.min(Math.max(remains, 0), quantity);
  }
  return Math.min(sum, Math.max(job.quantity, 0));
}

export type BadgeTone = "idle" | "work" | "good" | "warn" | "bad";

const BADGES: Record<string, [string, BadgeTone]> = {
  waiting: ["Ждёт ссылку", "idle"],
  confirming: ["Ждёт «да»", "idle"],
  queued: ["В очереди", "idle"],
  placing: ["Запускается", "work"],
  running: ["Выполняется", "work"],
  done: ["Выполнен", "good"],
  refunded: ["Возврат", "idle"],
  failed: ["Нужна помощь", "bad"],
  unconfirmed: ["Проверьте", "warn"],
};
const IN_PROGRESS = new Set(["waiting", "confirming", "queued", "placing", "running"]);

export function jobBadge(status: string): { text: string; tone: BadgeTone } {
  const b = BADGES[status];
  return b ? { text: b[0], tone: b[1] } : { text: status, tone: "idle" };
}

export const inProgress = (status: string) => IN_PROGRESS.has(status);

// The host without a leading "www." and the path of a buyer's link.
export function linkParts(link: string): { host: string; path: string } | null {
  const raw = link.trim();
  if (!raw) return null;
  try {
    const url = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(raw) ? raw : `https://${raw}`);
    return { host: url.hostname.replace(/^www\./i, ""), path: decodeURIComponent(url.pathname + url.search).replace(/^\/$/, "") };
  } catch {
    return { host: raw, path: "" };
  }
}

export type JobAction = "retry" | "attach" | "stop" | "refund" | "resolve" | "open";

export function jobActions(job: Pick<SmmJob, "status">, owner: boolean): JobAction[] {
  if (!owner) return [];
  const s = job.status;
  const out: JobAction[] = [];
  if (s === "failed" || s === "unconfirmed" || s === "queued") out.push("retry");
  if (s === "failed" || s === "unconfirmed" || s === "queued" || s === "placing") out.push("attach");
  if (s === "running" || s === "placing" || s === "queued") out.push("stop");
  if (s !== "done" && s !== "refunded") out.push("refund");
  if (s === "failed" || s === "unconfirmed" || s === "running") out.push("resolve");
  out.push("open");
  return out;
}

// A panel order number: digits only; 0 is none.
// The panel's order number stays as typed, every digit of it; only a number the page can
// send exactly goes out, a longer one is refused rather than rounded.
export const panelOrderDigits = (value: string) => value.replace(/\D+/g, "");
export const panelOrderTooLong = (digits: string) => /^\d+$/.test(digits) && BigInt(digits) > BigInt(Number.MAX_SAFE_INTEGER);
export const panelOrderReady = (digits: string) => /^\d+$/.test(digits) && BigInt(digits) > 0n && !panelOrderTooLong(digits);

// ---- The page's sentence

export interface Sentence {
  text: string;
  tone: "good" | "warn" | "idle";
  detail?: string;
  retry?: boolean;
}

export function smmSentence(input: { settings: boolean; section: Rec; view: Rec | null; failed: boolean }): Sentence {
  if (!input.view) {
    if (input.failed) return { text: "Не загрузилось", detail: "Не получилось загрузить плагин", tone: "warn", retry: true };
    return { text: "Загружаем", tone: "idle" };
  }
  if (!input.settings) return { text: "Загружаем", tone: "idle" };
  const on = input.section.enabled === true;
  if (!on) return input.view.connected === true ? { text: "Выключена", tone: "idle" } : { text: "Сначала подключите Twiboost", tone: "idle" };
  const lots = Array.isArray(input.section.lots) ? input.section.lots.length : 0;
  if (!lots) return { text: "Включена, но лоты не привязаны", tone: "warn" };
  const jobs = readJobs(input.view.jobs);
  const failed = jobs.filter((j) => j.status === "failed").length;
  if (failed) return { text: `Нужна ваша помощь: ${failed}`, tone: "warn" };
  const working = jobs.filter((j) => inProgress(j.status)).length;
  if (working) return { text: `Заказов в работе: ${working}`, tone: "good" };
  if (typeof input.view.message === "string" && input.view.message.trim()) return { text: `Работает · ${input.view.message.trim()}`, tone: "good" };
  return { text: "Работает, ждём оплаченные заказы", tone: "good" };
}

// ---- Catalogue

export function searchServices(list: SmmService[], query: string, refillOnly: boolean, category: string | null): SmmService[] {
  const q = query.trim().toLowerCase().replace(/ё/g, "е");
  return list.filter((s) => {
    if (refillOnly && !s.refill) return false;
    if (category && s.category !== category) return false;
    if (!q) return true;
    if (/^\d+$/.test(q) && String(s.id).startsWith(q)) return true;
    return `${s.name} ${s.category}`.toLowerCase().replace(/ё/g, "е").includes(q);
  });
}

// The panel service a lot title most likely sells: the most shared words with the
// service's name, network and category; the network must match when the title names one.
export function guessService(title: string, services: SmmService[], section = ""): SmmService | null {
  const words = (s: string) =>
    new Set(
      s
        .toLowerCase()
        .replace(/ё/g, "е")
        .split(/[^\p{L}\p{N}]+/u)
        .filter((w) => w.length > 2),
    );
  const want = words(`${title} ${section}`);
  const kind = serviceKind({ name: title, category: "" });
  let best: SmmService | null = null;
  let score = 0;
  for (const s of services) {
    let n = 0;
    for (const w of words(`${s.name} ${s.network} ${s.category}`)) if (want.has(w)) n += 1;
    if (kind && serviceKind(s) === kind) n += 2;
    if (n > score) {
      score = n;
      best = s;
    }
  }
  return best;
}

// The seller's own lot in the section that already sells this service in this pack: a lot
// bound to it, else an unbound lot whose title guesses it (by the whole catalogue) and
// states the same pack. Such a lot is updated, not sold twice.
export function ownSmmLot<L extends { id: number; nodeId: number; title: string; game?: string | null }>(
  service: SmmService,
  pack: number,
  nodeId: number,
  lots: L[],
  bound: { lotId?: unknown; serviceId?: unknown; pack?: unknown }[],
  catalog: SmmService[],
): L | null {
  const here = lots.filter((l) => l.nodeId === nodeId);
  const bindings = new Map(bound.map((b) => [Number(b.lotId), b]));
  const byBinding = here.find((l) => {
    const b = bindings.get(l.id);
    return b !== undefined && Number(b.serviceId) === service.id && (Number(b.pack) || 1) === pack;
  });
  if (byBinding) return byBinding;
  return here.find((l) => !bindings.has(l.id) && titlePack(l.title) === pack && guessService(l.title, catalog, l.game ?? "")?.id === service.id) ?? null;
}

export function bindingOf(lot: { id: number; nodeId: number; title: string }, service: SmmService, pack: number): Rec {
  return {
    lotId: lot.id,
    nodeId: lot.nodeId,
    title: lot.title,
    serviceId: service.id,
    service: service.name,
    network: service.network,
    category: service.category,
    label: serviceLabel(service),
    pack: Math.min(Math.max(Math.round(pack), 1), PACK_LIMIT),
  };
}
