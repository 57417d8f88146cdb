// Gift lots as plain functions: which catalogue gift a lot's title names, the
// "N звёзд подарком" lots of the stars section, the automatic binding of both, the market's
// similar lots and the gift pictures.

type Rec = Record<string, unknown>;

export interface CatalogGift {
  id: string;
  name: string;
  stars: number;
  convert?: number | null;
  limited?: boolean;
  soldOut?: boolean;
}

export interface GiftBinding {
  lotId: number;
  title: string;
  giftId: string;
  gift: string;
  stars: number;
  count: number;
}

export interface GiftLot {
  id: number;
  title: string;
  game: string | null | undefined;
  section: string | null | undefined;
}

// Titles are compared without case and with "ё" read as "е".
const fold = (s: string) => s.toLowerCase().replace(/ё/g, "е");
const LETTER = /[\p{L}\p{N}]/u;

export const isGiftSection = (game: string | null | undefined, section: string | null | undefined) =>
  /telegram/i.test(game ?? "") && /подар/i.test(section ?? "");
export const isStarsSection = (game: string | null | undefined, section: string | null | undefined) =>
  /telegram/i.test(game ?? "") && /зв[её]зд|stars/i.test(section ?? "") && !/подар/i.test(section ?? "");

// Whether the name stands in the title as a word of its own ("роза" in "Роза в подарок",
// not in "розарий"), so one gift's name inside another word binds nothing.
function hasWord(title: string, name: string): boolean {
  const t = fold(title);
  const n = fold(name.trim());
  if (!n) return false;
  for (let at = t.indexOf(n); at >= 0; at = t.indexOf(n, at + 1)) {
    const before = at > 0 ? t[at - 1] : "";
    const after = t[at + n.length] ?? "";
    if (!LETTER.test(before) && !LETTER.test(after)) return true;
  }
  return false;
}

// The catalogue gift the title names; the longest name wins ("Плюшевый мишка" over "Мишка").
export function giftByName(title: string, catalog: CatalogGift[]): CatalogGift | null {
  let best: CatalogGift | null = null;
  for (const g of catalog) if (hasWord(title, g.name) && (!best || g.name.length > best.name.length)) best = g;
  return best;
}

// "N звёзд подарком": the number of stars the recipient should be able to exchange the gift for.
export function starsAsGift(title: string): number | null {
  const m = fold(title).match(/(\d[\d\s]*)\s*звезд\p{L}*\s+подарк/u);
  if (!m) return null;
  const n = Number(m[1].replace(/\s/g, ""));
  return Number.isInteger(n) && n > 0 ? n : null;
}

// The gift the recipient exchanges for exactly N stars: one still on sale first, then the
// cheapest in stars. None when no gift converts to exactly N.
export function giftForStars(n: number, catalog: CatalogGift[]): CatalogGift | null {
  const exact = catalog.filter((g) => g.convert === n);
  const rank = (g: CatalogGift) => (g.soldOut ? 1 : 0);
  return exact.sort((a, b) => rank(a) - rank(b) || a.stars - b.stars)[0] ?? null;
}

export function giftForLot(lot: GiftLot, catalog: CatalogGift[]): CatalogGift | null {
  if (isGiftSection(lot.game, lot.section)) return giftByName(lot.title, catalog);
  if (isStarsSection(lot.game, lot.section)) {
    const n = starsAsGift(lot.title);
    return n != null ? giftForStars(n, catalog) : null;
  }
  return null;
}

export interface GiftBindOutcome {
  lots: GiftBinding[];
  bound: GiftBinding[];
}

// Binds each free lot whose title names a gift; a lot the seller unbound (in `skipped`), one
// already bound here, or one that delivers Premium or stars (`taken`) is left alone.
export function autoBindGifts(current: GiftBinding[], skipped: number[], taken: number[], lots: GiftLot[], catalog: CatalogGift[]): GiftBindOutcome {
  const busy = new Set([...skipped, ...taken, ...current.map((b) => b.lotId)]);
  const bound: GiftBinding[] = [];
  for (const lot of lots) {
    if (busy.has(lot.id)) continue;
    const gift = giftForLot(lot, catalog);
    if (!gift) continue;
    busy.add(lot.id);
    bound.push({ lotId: lot.id, title: lot.title, giftId: gift.id, gift: gift.name, stars: gift.stars, count: 1 });
  }
  return { lots: [...current, ...bound], bound };
}

// ---- The market ----

export interface MarketLook {
  count: number;
  cheapest: number | null;
}

// The similar lots `lots_market` found for a title: how many and the lowest price.
export function readMarket(answer: unknown): MarketLook {
  const a = (answer && typeof answer === "object" ? answer : {}) as Rec;
  const rivals = (Array.isArray(a.rivals) ? a.rivals : []).filter((r): r is Rec => !!r && typeof r === "object");
  const prices = rivals.map((r) => r.price).filter((p): p is number => typeof p === "number" && Number.isFinite(p) && p > 0);
  return { count: rivals.length, cheapest: prices.length ? Math.min(...prices) : null };
}

// ---- Pictures ----

export interface GiftPicture {
  // What an <img> shows; null when there is nothing it can draw.
  src: string | null;
  // The answer held an animation (a Telegram sticker) that is shown as its still picture.
  animated: boolean;
}

const IMAGE = /^image\/(png|webp|jpeg|gif)$/i;
const BASE64 = /^[A-Za-z0-9+/=\s]+$/;

// "gifts.sticker" answers with the picture as data ({mime, data} in base64), as a data URL,
// or as a link, optionally with a still `thumb` beside an animation. Only pictures an <img>
// can draw are taken; animated stickers (Lottie/TGS) show their still thumbnail when given.
export function readSticker(answer: unknown): GiftPicture {
  if (typeof answer === "string") return { src: safeSrc(answer), animated: false };
  const a = (answer && typeof answer === "object" ? answer : {}) as Rec;
  const mime = typeof a.mime === "string" ? a.mime : "";
  const animated = /tgsticker|lottie|json|gzip/i.test(mime) || a.animated === true;
  const own =
    typeof a.data === "string" && IMAGE.test(mime) && BASE64.test(a.data)
      ? `data:${mime};base64,${a.data.replace(/\s/g, "")}`
      : typeof a.url === "string" && !animated
        ? safeSrc(a.url)
        : null;
  const thumb = typeof a.thumb === "string" ? safeSrc(a.thumb) : a.thumb && typeof a.thumb === "object" ? readSticker(a.thumb).src : null;
  return { src: own ?? thumb, animated };
}

// Only https links and image data URLs reach an <img>.
function safeSrc(s: string): string | null {
  if (/^https:\/\//i.test(s)) return s;
  if (/^data:image\/(png|webp|jpeg|gif);base64,[A-Za-z0-9+/=]+$/i.test(s)) return s;
  return null;
}

// ---- NFT lots ----

export interface NftBinding {
  lotId: number;
  slug: string;
  name: string;
  transferStars: number;
  cost: number;
}

// Telegram lets a NFT go only from `canTransferAt` (seconds); at that moment it is free.
export const transferLocked = (canTransferAt: number | null | undefined, nowMs: number) => typeof canTransferAt === "number" && canTransferAt * 1000 > nowMs;

// One lot per NFT and one NFT per lot: a new binding replaces any for the same NFT or lot.
export function bindNft(current: NftBinding[], next: NftBinding): NftBinding[] {
  return [...current.filter((b) => b.slug !== next.slug && b.lotId !== next.lotId), next];
}

// The gifts-section lots free for a gift or a NFT: bound to neither.
export function freeGiftLots<T extends { id: number; game?: string | null; section?: string | null; nodeName?: string }>(
  lots: T[],
  gifts: { lotId?: unknown }[],
  nfts: { lotId?: unknown }[],
): T[] {
  const used = new Set([...gifts, ...nfts].map((b) => b.lotId));
  return lots.filter((l) => isGiftSection(l.game, l.section ?? l.nodeName) && !used.has(l.id));
}
