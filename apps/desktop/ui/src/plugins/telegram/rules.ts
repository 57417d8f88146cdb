// The Telegram delivery page as plain functions: the status sentences of both tabs, the
// wallet phrase's word count, the purchase rate, the wizard's warnings, the automatic
// binding of the seller's lots and an NFT's profit.
import { formatMoney, formatNumber } from "../../lib/format";
import { MIN_STARS, type TelegramProduct } from "./product";

type Rec = Record<string, unknown>;
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x): x is Rec => !!x && typeof x === "object") : []);

export type Tone = "good" | "warn" | "idle";

// The sentence of "Premium и звёзды".
export function premiumSentence(section: Rec, status: Rec | null): { text: string; tone: Tone } {
  const jobs = list(status?.jobs);
  if (section.enabled !== true) {
    const ready = !!status?.wallet && status?.fragment === true;
    return ready ? { text: "Выключена", tone: "idle" } : { text: "Сначала подключите TON-кошелёк и войдите в Fragment", tone: "idle" };
  }
  const lots = list(section.lots);
  if (!lots.length) return { text: "Включена, но ни один лот не привязан", tone: "warn" };
  const unchosen = lots.filter((l) => !(l.kind === "premium" && Number(l.months) > 0) && !(l.kind === "stars" && Number(l.stars) > 0)).length;
  if (unchosen) return { text: `У ${unchosen} не выбран товар`, tone: "warn" };
  const checks = jobs.filter((j) => j.status === "failed" || j.status === "unconfirmed").length;
  if (checks) return { text: `Нужна проверка: ${checks}`, tone: "warn" };
  const funds = jobs.filter((j) => j.status === "funds").length;
  if (funds) return { text: `Ждут пополнения кошелька: ${funds}`, tone: "warn" };
  const waiting = jobs.filter((j) => j.status === "waiting" || j.status === "confirming").length;
  if (waiting) return { text: `Ждём ответа покупателей: ${waiting}`, tone: "good" };
  if (typeof status?.message === "string" && status.message.trim()) return { text: `Работает · ${status.message.trim()}`, tone: "good" };
  return { text: "Работает, ждём оплаченные заказы", tone: "good" };
}

// The sentence of "Подарки".
export function giftsSentence(section: Rec, status: Rec | null): { text: string; tone: Tone } {
  if (section.enabled !== true) {
    return status?.signedIn === true ? { text: "Выключена", tone: "idle" } : { text: "Сначала подключите аккаунт Telegram", tone: "idle" };
  }
  if (!list(section.lots).length && !list(section.nfts).length) return { text: "Включена, но ни один лот не привязан", tone: "warn" };
  const jobs = list(status?.jobs);
  const checks = jobs.filter((j) => j.status === "failed" || j.status === "unconfirmed").length;
  if (checks) return { text: `Нужна проверка: ${checks}`, tone: "warn" };
  const waiting = jobs.filter((j) => j.status === "waiting" || j.status === "confirming").length;
  if (waiting) return { text: `Ждём ответа покупателей: ${waiting}`, tone: "good" };
  return { text: "Работает, ждём оплаченные заказы", tone: "good" };
}

// The wallet phrase: its words and whether they can be sent.
export function phraseWords(text: string): { count: number; ok: boolean } {
  const count = text.trim() ? text.trim().split(/\s+/).length : 0;
  return { count, ok: count === 12 || count === 24 };
}

export function shortAddress(address: string): string {
  return address.length > 14 ? `${address.slice(0, 6)}…${address.slice(-6)}` : address;
}

export interface RateInput {
  roubles: number;
  received: number;
  // The coin's balance on the wallet after the purchase arrived; null when it did not load.
  balance: number | null;
  // The saved rate in roubles per coin; 0 or less when none is set.
  oldRate: number;
}

export interface RateResult {
  // This purchase's own rate.
  own: number;
  oldCoins: number;
  rate: number;
}

const cents = (n: number) => Math.round(n * 100) / 100;

// The weighted average of the coins that were on the wallet at the old rate and the new
// purchase. Nothing when no coins came in: the division would give infinity or NaN.
export function purchaseRate(input: RateInput): RateResult | null {
  const { roubles, received, balance, oldRate } = input;
  if (!(received > 0) || !(roubles >= 0) || !Number.isFinite(roubles) || !Number.isFinite(received)) return null;
  const own = cents(roubles / received);
  const oldCoins = balance != null && Number.isFinite(balance) ? Math.max(0, balance - received) : 0;
  if (!(oldRate > 0) || oldCoins <= 0) return { own, oldCoins, rate: own };
  return { own, oldCoins, rate: cents((oldCoins * oldRate + roubles) / (oldCoins + received)) };
}

// ---- The wizard ----

export interface WizardProduct {
  key: string;
  product: TelegramProduct;
  // Fragment's price of the product in the paying coin; null when prices did not load.
  cost: number | null;
}

export const STAR_PACKS = [50, 100, 250, 500, 1000, 2500];

export function productKey(p: TelegramProduct): string {
  return p.kind === "premium" ? `premium-${p.months}` : `stars-${p.quantity}`;
}

// Fragment's prices as given by `telegram_prices`: Premium per term and one star, in TON
// (and USDT when given).
export interface FragmentPrices {
  premium: Record<string, number>;
  star: number | null;
}

export function readPrices(answer: unknown, coin: "ton" | "usdt"): FragmentPrices {
  const a = (answer && typeof answer === "object" ? answer : {}) as Rec;
  const side = (a[coin] && typeof a[coin] === "object" ? a[coin] : a) as Rec;
  const premium: Record<string, number> = {};
  const p = (side.premium && typeof side.premium === "object" ? side.premium : {}) as Rec;
  for (const [k, v] of Object.entries(p)) if (typeof v === "number" && v > 0) premium[k] = v;
  const star = typeof side.star === "number" && side.star > 0 ? side.star : null;
  return { premium, star };
}

export function costOf(p: TelegramProduct, prices: FragmentPrices): number | null {
  if (p.kind === "premium") return prices.premium[String(p.months)] ?? null;
  return prices.star != null ? p.quantity * prices.star : null;
}

// The lowest price that keeps the markup after the withdrawal fee, in roubles.
export function floorPrice(cost: number, rate: number, markupPercent: number, feePercent: number): number {
  const base = cost * rate * (1 + markupPercent / 100);
  // Up to the next kopeck; the float noise of a whole kopeck (110.00000000000001) is no reason to add one.
  return Math.ceil((base / (1 - feePercent / 100)) * 100 - 1e-6) / 100;
}

// What the market's answer gives the wizard: the cheapest similar lot on the showcase and
// the section's markup, which the showcase price carries on top of the seller's own.
export function readMarketLook(answer: unknown): { cheapest: number | null; markup: number | null } {
  const a = (answer && typeof answer === "object" ? answer : {}) as Rec;
  const prices = list(a.rivals)
    .map((r) => r.price)
    .filter((p): p is number => typeof p === "number" && Number.isFinite(p) && p > 0);
  const low = typeof a.low === "number" && a.low > 0 ? a.low : null;
  const cheapest = prices.length ? Math.min(...prices) : low;
  const markup = typeof a.markup === "number" && Number.isFinite(a.markup) && a.markup > 0 ? a.markup : null;
  return { cheapest, markup };
}

// The wizard's price: the floor, raised to the market's cheapest lot when that is dearer.
// The market shows buyer prices, so without the markup it cannot be matched.
export function suggestedPrice(floor: number | null, cheapest: number | null, markup: number | null): number | null {
  const market = cheapest != null && markup ? cents(cheapest / markup) : null;
  if (floor == null) return market;
  return market != null && market > floor ? market : floor;
}

export { inputNumber, parseDecimal } from "../../lib/format";

export function profitAfterFee(price: number, cost: number, rate: number, feePercent: number): number {
  return cents(price * (1 - feePercent / 100) - cost * rate);
}

export interface WizardWarning {
  text: string;
  detail?: string;
  raiseTo?: number;
}

export function wizardWarnings(input: {
  pricesError: string | null;
  currency: string;
  orderLimit: number;
  chosen: { cost: number | null }[];
  coin: "ton" | "usdt";
}): WizardWarning[] {
  const out: WizardWarning[] = [];
  if (input.pricesError) out.push({ text: `Цены Fragment не загрузились: ${input.pricesError}. Себестоимость не посчитать, укажите цены сами` });
  const currency = input.currency.trim();
  // An unknown currency (no profile yet) warns of nothing.
  if (currency && currency.toUpperCase() !== "RUB" && currency !== "₽")
    out.push({ text: `Себестоимость считается в рублях, а у аккаунта Zuvelo ${currency}: укажите цены сами` });
  const need = Math.max(0, ...input.chosen.map((c) => c.cost ?? 0));
  if (need > input.orderLimit) {
    const coin = input.coin.toUpperCase();
    const needText = `${formatNumber(Math.ceil(need * 100) / 100)} ${coin}`;
    out.push({
      text: "Лимит на заказ меньше цены самого дорогого лота",
      detail: `Сейчас можно тратить до ${formatNumber(input.orderLimit)} ${coin} за заказ, а на Fragment нужно ${needText}. Такой заказ не выдастся`,
      raiseTo: Math.ceil(need * 100) / 100,
    });
  }
  return out;
}

// Every chosen lot needs a price above 0: from the rate, or typed by the seller.
// `coin` is the one Fragment is paid with: its rate is the one asked for.
export function wizardErrors(rows: { on: boolean; price: number | null; title: string }[], limit = 100, coin: "ton" | "usdt" = "ton"): string[] {
  const chosen = rows.filter((r) => r.on);
  if (!chosen.length) return ["Выберите хотя бы один лот"];
  const errors: string[] = [];
  if (chosen.some((r) => !(r.price != null && r.price > 0))) errors.push(`Укажите курс ${coin.toUpperCase()} или цену у каждого выбранного лота`);
  if (chosen.some((r) => [...r.title].length > limit)) errors.push(`Заголовок длиннее ${limit} символов`);
  return errors;
}

export function wizardTitle(p: TelegramProduct): string {
  return p.kind === "premium" ? `Telegram Premium на ${p.months} мес. подарком` : `${p.quantity} звёзд Telegram по username`;
}

// ---- Automatic binding ----

export interface SectionLot {
  id: number;
  title: string;
}

export interface TgBinding {
  lotId: number;
  title: string;
  kind: string;
  months: number;
  stars: number;
}

// What a read lot sells: a product, or nothing when it fits none.
export type Reading = TelegramProduct | null;

export interface BindOutcome {
  lots: TgBinding[];
  bound: TgBinding[];
  adjusted: TgBinding[];
  changed: boolean;
}

const sameProduct = (b: TgBinding, p: TelegramProduct) =>
  p.kind === "premium" ? b.kind === "premium" && b.months === p.months : b.kind === "stars" && b.stars === p.quantity;

// Binds the section lots whose reading gives a product, follows a changed product, and
// never touches a lot the seller unbound (in `skipped`). Lots without a reading yet stay
// as they are.
export function autoBind(current: TgBinding[], skipped: number[], lots: SectionLot[], readings: Map<number, Reading>): BindOutcome {
  const skip = new Set(skipped);
  const byId = new Map(current.map((b) => [b.lotId, b]));
  const bound: TgBinding[] = [];
  const adjusted: TgBinding[] = [];
  const next = [...current];
  for (const lot of lots) {
    if (skip.has(lot.id) || !readings.has(lot.id)) continue;
    const product = readings.get(lot.id);
    if (!product) continue;
    const binding: TgBinding =
      product.kind === "premium"
        ? { lotId: lot.id, title: lot.title, kind: "premium", months: product.months, stars: 0 }
        : { lotId: lot.id, title: lot.title, kind: "stars", months: 0, stars: product.quantity };
    const had = byId.get(lot.id);
    if (!had) {
      next.push(binding);
      bound.push(binding);
    } else if (!sameProduct(had, product) || had.title !== lot.title) {
      next[next.indexOf(had)] = binding;
      if (!sameProduct(had, product)) adjusted.push(binding);
    }
  }
  const changed = bound.length > 0 || next.some((b, i) => b !== current[i]);
  return { lots: next, bound, adjusted, changed };
}

// Unbinding by hand: the lot leaves the bindings and is never bound again automatically.
export function unbind(current: TgBinding[], skipped: number[], lotId: number): { lots: TgBinding[]; skippedLots: number[] } {
  return { lots: current.filter((b) => b.lotId !== lotId), skippedLots: skipped.includes(lotId) ? skipped : [...skipped, lotId] };
}

export function bindingText(b: { kind?: unknown; months?: unknown; stars?: unknown }): string | null {
  if (b.kind === "premium" && Number(b.months) > 0) return `Premium на ${Number(b.months)} мес.`;
  if (b.kind === "stars" && Number(b.stars) >= MIN_STARS) return `${formatNumber(Number(b.stars))} звёзд`;
  return null;
}

// ---- NFT ----

export interface NftProfit {
  receive: number;
  transfer: number;
  profit: number;
  // Against selling at the market's minimum; null without it.
  versusMarket: number | null;
}

// What the lot brings after the withdrawal fee, less the transfer fee in stars at the star
// rate and the seller's cost.
export function nftProfit(input: {
  price: number;
  feePercent: number;
  transferStars: number;
  starRub: number;
  cost: number;
  marketMin?: number | null;
}): NftProfit {
  const receive = cents(input.price * (1 - input.feePercent / 100));
  const transfer = cents(input.transferStars * input.starRub);
  const profit = cents(receive - transfer - input.cost);
  const versusMarket = input.marketMin != null && input.marketMin > 0 ? cents(profit - (input.marketMin - input.cost)) : null;
  return { receive, transfer, profit, versusMarket };
}

export function rub(n: number | null | undefined): string {
  return formatMoney(n, "RUB", { cents: true });
}
