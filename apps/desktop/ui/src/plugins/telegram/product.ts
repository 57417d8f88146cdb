// What a Telegram lot sells, read from its form values: Premium for 3, 6 or 12 months sent
// as a gift, or at least 50 stars sent by username. Shared by the lot editor and the
// Telegram delivery page.

export type TelegramProduct = { kind: "premium"; months: number } | { kind: "stars"; quantity: number };

export const PREMIUM_MONTHS = [3, 6, 12];
export const MIN_STARS = 50;

export interface ProductControl {
  name: string;
  label: string;
  kind: { type: string; options?: { value: string; label: string }[] };
}

// A form value the product needs: the field, what it holds now and the option that fits.
export interface ProductNeed {
  name: string;
  label: string;
  current: string;
  needed: string;
  value: string;
}

export interface ProductReading {
  product: TelegramProduct | null;
  needs: ProductNeed[];
  // The form values that already fit, as "label: value".
  have: { label: string; value: string }[];
}

const PREMIUM = /premium|премиум/i;
const STARS = /зв[её]зд|stars/i;
const METHOD = /способ|получени|выдач|отправ/i;
const GIFT = /подар/i;
const BY_NAME = /username|юзернейм|по нику|ник/i;

function shown(c: ProductControl, value: string): string {
  return c.kind.options?.find((o) => o.value === value)?.label ?? value;
}

const number = (text: string, unit: RegExp): number | null => {
  const m = text.match(new RegExp(`(\\d[\\d\\s]*)\\s*(?:${unit.source})`, "i"));
  return m ? Number(m[1].replace(/\s/g, "")) : null;
};

export function isTelegramSection(game: string | null | undefined, section: string | null | undefined): boolean {
  return /telegram/i.test(game ?? "") && (PREMIUM.test(section ?? "") || STARS.test(section ?? ""));
}

export function readTelegramProduct(controls: ProductControl[], values: Map<string, string>, title: string, section = ""): ProductReading {
  const choices = controls.filter((c) => c.kind.options?.length).map((c) => ({ c, text: shown(c, values.get(c.name) ?? "") }));
  const all = [section, title, ...choices.map((x) => `${x.c.label} ${x.text}`)].join(" \n ");
  const kind = PREMIUM.test(all) ? "premium" : STARS.test(all) ? "stars" : null;
  if (!kind) return { product: null, needs: [], have: [] };

  const needs: ProductNeed[] = [];
  const have: { label: string; value: string }[] = [];
  const method = choices.find((x) => METHOD.test(x.c.label));
  const want = kind === "premium" ? GIFT : BY_NAME;
  if (method && !want.test(method.text)) {
    const option = method.c.kind.options!.find((o) => want.test(o.label));
    if (option) needs.push({ name: method.c.name, label: method.c.label, current: method.text, needed: option.label, value: option.value });
  } else if (method) {
    have.push({ label: method.c.label, value: method.text });
  }

  if (kind === "premium") {
    const texts = [...choices.map((x) => x.text), title];
    const months = texts.map((t) => number(t, /мес|month/)).find((n) => n != null) ?? null;
    if (months == null || !PREMIUM_MONTHS.includes(months)) return { product: null, needs, have };
    return { product: needs.length ? null : { kind, months }, needs, have };
  }
  // "N звёзд подарком" is a gift lot: the gifts tab binds it.
  if (/зв[её]зд\S*\s+подарк/i.test(title)) return { product: null, needs, have };
  const amountControl = controls.find((c) => !c.kind.options && STARS.test(c.label));
  const fromField = amountControl ? Number((values.get(amountControl.name) ?? "").replace(/\s/g, "")) : NaN;
  const quantity =
    Number.isFinite(fromField) && fromField > 0
      ? fromField
      : ([...choices.map((x) => x.text), title].map((t) => number(t, STARS)).find((n) => n != null) ?? null);
  if (quantity == null || quantity < MIN_STARS) return { product: null, needs, have };
  return { product: needs.length ? null : { kind, quantity }, needs, have };
}

export function productText(p: TelegramProduct): string {
  return p.kind === "premium" ? `Premium на ${p.months} мес.` : `${p.quantity} звёзд`;
}

export function sameTelegramProduct(a: TelegramProduct | null | undefined, b: TelegramProduct): boolean {
  if (!a) return false;
  return a.kind === "premium" ? b.kind === "premium" && a.months === b.months : b.kind === "stars" && a.quantity === b.quantity;
}

// The seller's own lot that already sells `product`: the first lot of a Telegram Premium or
// stars section whose form reads as the same product. Such a lot is updated, not sold twice.
export function ownTelegramLot<L extends { game?: string | null; section?: string | null }>(
  product: TelegramProduct,
  lots: L[],
  readingOf: (lot: L) => TelegramProduct | null | undefined,
): L | null {
  return lots.find((l) => isTelegramSection(l.game, l.section) && sameTelegramProduct(readingOf(l), product)) ?? null;
}

// The binding of the settings: {lotId, title, kind, months, stars}.
export function telegramBinding(lotId: number, title: string, p: TelegramProduct) {
  return p.kind === "premium" ? { lotId, title, kind: "premium", months: p.months, stars: 0 } : { lotId, title, kind: "stars", months: 0, stars: p.quantity };
}

// The form values a section's form needs to sell the product: the product type, the
// Premium term, the delivery method and the number of stars, for the controls the form has.
export function productFormValues(controls: ProductControl[], p: TelegramProduct): [string, string][] {
  const out: [string, string][] = [];
  const used = new Set<string>();
  const pick = (c: ProductControl, value: string) => {
    out.push([c.name, value]);
    used.add(c.name);
  };
  const choices = controls.filter((c) => c.kind.options?.length);
  const method = choices.find((c) => METHOD.test(c.label));
  if (method) {
    const option = method.kind.options!.find((o) => (p.kind === "premium" ? GIFT : BY_NAME).test(o.label));
    if (option) pick(method, option.value);
  }
  const type = choices.find((c) => !used.has(c.name) && c.kind.options!.some((o) => PREMIUM.test(o.label)) && c.kind.options!.some((o) => STARS.test(o.label)));
  if (type) {
    const option = type.kind.options!.find((o) => (p.kind === "premium" ? PREMIUM : STARS).test(o.label));
    if (option) pick(type, option.value);
  }
  if (p.kind === "premium") {
    for (const c of choices) {
      if (used.has(c.name)) continue;
      const option = c.kind.options!.find((o) => number(o.label, /мес|month/) === p.months);
      if (option) {
        pick(c, option.value);
        break;
      }
    }
  } else {
    const amount = controls.find((c) => !used.has(c.name) && !c.kind.options?.length && STARS.test(c.label));
    if (amount) pick(amount, String(p.quantity));
  }
  return out;
}
