// The Steam trade plugin as plain functions: the status sentence, the deliveries' badges and
// actions, the inventory items as the server lists them, their groups, which bound lots they
// serve, and the lot texts filled from the creator template.
import { plural } from "../../home/rules";
import { fillTemplate, lookupIn } from "../../lib/template";
import type { Settings } from "../../lib/types";
import { ACTIVE, AMOUNT, DESC, IMAGES, PRICE, TITLE } from "../../lots/editor/model";
import { UNKNOWN_STATUS } from "../parts/orders";
import { pluginSection } from "../registry";

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});
const str = (v: unknown): string => (typeof v === "string" ? v.trim() : typeof v === "number" && Number.isFinite(v) ? String(v) : "");
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

// ---- status ----

export interface TradeAccount {
  login: string;
  guard: boolean;
  checkedAt: number | null;
  // false when the server's last sign-in failed; null while it never signed in.
  signIn: boolean | null;
}

// The Steam account of a status answer: under "account", or at the top level.
export function tradeAccount(view: Rec | null): TradeAccount | null {
  if (!view || view.connected !== true) return null;
  const a = { ...view, ...rec(view.account) };
  const signIn = typeof a.signIn === "boolean" ? a.signIn : typeof a.loginOk === "boolean" ? a.loginOk : null;
  return { login: str(a.login), guard: a.guard !== false, checkedAt: num(a.checkedAt), signIn };
}

export type TradeStatus = "waiting" | "confirming" | "sending" | "sent" | "done" | "failed" | "refunded";

export interface TradeJob {
  orderId: string;
  status: string;
  item?: string | null;
  product?: string | null;
  buyer?: string | null;
  partner?: string | null;
  link?: unknown;
  holdDays?: number | null;
  sentAt?: number | null;
  createdAt?: number | null;
  updatedAt?: number | null;
  amount?: number | null;
  currency?: string | null;
  note?: string | null;
}

export const IN_PROGRESS = new Set(["waiting", "confirming", "sending", "sent"]);

export type Tone = "idle" | "work" | "good" | "warn" | "bad";

export function tradeBadge(job: TradeJob): { text: string; tone: Tone; spinner: boolean } {
  switch (job.status) {
    case "waiting":
      // A link is there but the account behind it is not known yet.
      return job.link && !str(job.partner)
        ? { text: "Проверяем ссылку", tone: "work", spinner: true }
        : { text: "Ждём ссылку на обмен", tone: "idle", spinner: false };
    case "confirming": {
      const days = num(job.holdDays);
      if (days && days > 0) return { text: `Ждём ответа: Steam задержит на ${days} дн.`, tone: "warn", spinner: false };
      return { text: "Ждём «да» от покупателя", tone: "idle", spinner: false };
    }
    case "sending":
      return { text: "Отправляем трейд", tone: "work", spinner: true };
    case "sent":
      return { text: "Трейд отправлен", tone: "work", spinner: false };
    case "done":
      return { text: "Выдан", tone: "good", spinner: false };
    case "failed":
      return { text: "Нужна ваша помощь", tone: "bad", spinner: false };
    case "refunded":
      return { text: "Деньги возвращены", tone: "idle", spinner: false };
    default:
      return { text: UNKNOWN_STATUS, tone: "idle", spinner: false };
  }
}

export type TradeAction = "retry" | "cancel" | "resolve" | "open";

// The owner's actions on a delivery; a team member gets none.
export function tradeActions(job: TradeJob, owner: boolean): TradeAction[] {
  if (!owner) return [];
  const out: TradeAction[] = [];
  if (job.status === "failed") out.push("retry");
  if (job.status === "failed" || (IN_PROGRESS.has(job.status) && job.status !== "sending")) out.push("cancel");
  if (job.status === "failed" || job.status === "sent") out.push("resolve");
  out.push("open");
  return out;
}

export function tradeJobs(jobs: unknown, limit = 40): TradeJob[] {
  if (!Array.isArray(jobs)) return [];
  const stamp = (j: TradeJob) => j.createdAt ?? j.updatedAt ?? 0;
  return jobs
    .filter((j): j is TradeJob => !!j && typeof j === "object" && typeof j.orderId === "string" && typeof j.status === "string")
    .map((job, i) => ({ job, i }))
    .sort((a, b) => stamp(b.job) - stamp(a.job) || b.i - a.i)
    .slice(0, limit)
    .map((x) => x.job);
}

export interface Sentence {
  text: string;
  tone: "good" | "warn" | "idle" | "bad";
  retry?: boolean;
}

export function tradeSentence(input: { settings: Settings | null; view: Rec | null; failed: boolean }): Sentence {
  if (input.failed) return { text: "Не получилось загрузить VodoZivu", tone: "bad", retry: true };
  if (!input.settings) return { text: "Загружаем", tone: "idle" };
  const section = pluginSection(input.settings, "vodozivu");
  if (section.enabled !== true) {
    return input.view?.connected === true ? { text: "Выключена", tone: "idle" } : { text: "Сначала подключите Steam-аккаунт", tone: "idle" };
  }
  if (!(Array.isArray(section.lots) && section.lots.length)) return { text: "Включена, но лоты не привязаны", tone: "warn" };
  const jobs = tradeJobs(input.view?.jobs, Number.MAX_SAFE_INTEGER);
  const failed = jobs.filter((j) => j.status === "failed").length;
  if (failed) return { text: `Нужна ваша помощь: ${failed}`, tone: "warn" };
  const working = jobs.filter((j) => IN_PROGRESS.has(j.status)).length;
  if (working) return { text: `В работе выдач: ${working}`, tone: "good" };
  const message = str(input.view?.message);
  if (message) return { text: `Работает · ${message}`, tone: "good" };
  return { text: "Работает, ждём оплаченные заказы", tone: "good" };
}

// ---- inventory ----

export const STEAM_IMAGE_BASE = "https://community.cloudflare.steamstatic.com/economy/image/";

export interface InventoryItem {
  assetId: string;
  classId: string;
  // The Steam market hash name.
  name: string;
  // The display name: the market name, or the name.
  label: string;
  image: string | null;
  wear: string;
  rarity: string;
  type: string;
  stickers: string[];
  nameTag: string;
  tradable: boolean;
  lockedUntil: number | null;
  reserved: boolean;
  // The creator template's values, by placeholder name.
  values: Record<string, string>;
}

function imageUrl(raw: Rec): string | null {
  const v = str(raw.image ?? raw.icon ?? raw.iconUrl ?? raw.icon_url);
  if (!v) return null;
  return /^https:\/\//.test(v) ? v : STEAM_IMAGE_BASE + v;
}

function stickerNames(v: unknown): string[] {
  if (!Array.isArray(v))
    return typeof v === "string" && v.trim()
      ? v
          .split(",")
          .map((s) => s.trim())
          .filter(Boolean)
      : [];
  return v.map((s) => (typeof s === "string" ? s.trim() : str(rec(s).name))).filter(Boolean);
}

export function inventoryItem(value: unknown): InventoryItem | null {
  const raw = rec(value);
  const assetId = str(raw.assetId ?? raw.assetid ?? raw.id);
  const name = str(raw.name ?? raw.marketHashName ?? raw.market_hash_name);
  if (!assetId || !name) return null;
  const label = str(raw.label ?? raw.marketName ?? raw.market_name) || name;
  const stickers = stickerNames(raw.stickers);
  const nameTag = str(raw.nameTag ?? raw.name_tag);
  const given = rec(raw.values);
  const values: Record<string, string> = {
    предмет: str(raw.nameRu) || label,
    предмет_en: str(raw.nameEn) || label,
    износ: str(raw.wear),
    редкость: str(raw.rarity),
    редкость_en: str(raw.rarityEn),
    наклейки: stickers.join(", "),
    ярлык: nameTag,
    тип: str(raw.type),
  };
  for (const [k, v] of Object.entries(given)) if (typeof v === "string") values[k] = v;
  const lockedUntil = num(raw.lockedUntil ?? raw.tradableAfter);
  return {
    assetId,
    classId: str(raw.classId ?? raw.classid),
    name,
    label,
    image: imageUrl(raw),
    wear: values.износ,
    rarity: values.редкость,
    type: values.тип,
    stickers,
    nameTag,
    tradable: raw.tradable !== false,
    lockedUntil,
    reserved: raw.reserved === true || raw.inTrade === true,
    values,
  };
}

// The items of a `trade_inventory` answer: a list, or {items}.
export function inventoryItems(answer: unknown): InventoryItem[] {
  const list = Array.isArray(answer) ? answer : rec(answer).items;
  return Array.isArray(list) ? list.map(inventoryItem).filter((i): i is InventoryItem => i !== null) : [];
}

export function inventoryTime(answer: unknown): number | null {
  return num(rec(answer).updatedAt);
}

// An item with stickers or a name tag is one of a kind.
export const uniqueItem = (item: InventoryItem) => item.stickers.length > 0 || item.nameTag !== "";

export interface ItemGroup {
  key: string;
  sample: InventoryItem;
  items: InventoryItem[];
}

// Like items together, in the inventory's order of first appearance.
export function groupItems(items: InventoryItem[]): ItemGroup[] {
  const groups = new Map<string, ItemGroup>();
  for (const item of items) {
    const key = uniqueItem(item) ? `asset:${item.assetId}` : `name:${item.name}`;
    const group = groups.get(key);
    if (group) group.items.push(item);
    else groups.set(key, { key, sample: item, items: [item] });
  }
  return [...groups.values()];
}

export function matchesItem(item: InventoryItem, query: string): boolean {
  const fold = (t: string) => t.toLowerCase().replace(/ё/g, "е");
  const hay = fold([item.label, item.name, item.values.предмет, item.type, item.nameTag, ...item.stickers].join(" "));
  return fold(query)
    .split(/\s+/)
    .filter(Boolean)
    .every((w) => hay.includes(w));
}

// The inventory group a lot's title names: the longest of the items' names (Russian, English
// or the market's, with or without the wear in brackets) found in the title.
export function guessGroup(title: string, groups: ItemGroup[]): ItemGroup | null {
  const fold = (t: string) => t.toLowerCase().replace(/ё/g, "е").replace(/\s+/g, " ").trim();
  const hay = fold(title);
  let best: { group: ItemGroup; length: number } | null = null;
  for (const group of groups) {
    const s = group.sample;
    const names = [s.label, s.name, s.values.предмет, s.values.предмет_en].flatMap((n) => [n, n.replace(/\s*\([^()]*\)\s*$/, "")]);
    for (const name of names.map(fold)) {
      if (name.length >= 3 && hay.includes(name) && (!best || name.length > best.length)) best = { group, length: name.length };
    }
  }
  return best?.group ?? null;
}

// ---- bound lots ----

export interface TradeLot {
  lotId: number;
  nodeId: number;
  title: string;
  name: string;
  label: string;
  classId: string;
  assets: string[];
}

export const SKINS_NODE = 1906;

export function tradeLots(settings: Settings | null): TradeLot[] {
  const lots = pluginSection(settings, "vodozivu").lots;
  return (Array.isArray(lots) ? lots : []).map((l) => {
    const r = rec(l);
    return {
      lotId: Number(r.lotId) || 0,
      nodeId: Number(r.nodeId) || SKINS_NODE,
      title: str(r.title),
      name: str(r.name),
      label: str(r.label),
      classId: str(r.classId),
      assets: Array.isArray(r.assets) ? r.assets.map(String) : [],
    };
  });
}

// The copies a lot may deliver: its own assets, or any copy of its name that no other lot
// keeps for itself.
export function lotItems(lot: TradeLot, lots: TradeLot[], items: InventoryItem[]): InventoryItem[] {
  if (lot.assets.length) return items.filter((i) => lot.assets.includes(i.assetId));
  const kept = new Set(lots.filter((l) => l !== lot).flatMap((l) => l.assets));
  return items.filter((i) => i.name === lot.name && !kept.has(i.assetId));
}

// The bound lots that sell an item.
export function lotsOfItem(item: InventoryItem, lots: TradeLot[]): TradeLot[] {
  return lots.filter((l) => (l.assets.length ? l.assets.includes(item.assetId) : l.name === item.name && !lots.some((o) => o.assets.includes(item.assetId))));
}

export function stockText(lot: TradeLot, lots: TradeLot[], items: InventoryItem[] | null, stockSync: boolean): string {
  if (!items) return lot.assets.length ? "этот экземпляр" : "";
  const free = lotItems(lot, lots, items).filter((i) => i.tradable && !i.reserved).length;
  const own = lot.assets.length ? " · этот экземпляр" : "";
  if (free) return `В наличии ${free}${own}`;
  return (stockSync ? "Выключен: нет в наличии" : "Нет в инвентаре") + own;
}

export function itemsWord(n: number): string {
  return `${n} ${plural(n, "предмет", "предмета", "предметов")}`;
}

// ---- the lot creator ----

export interface Creator {
  titleRu: string;
  titleEn: string;
  descRu: string;
  descEn: string;
  active: boolean;
}

export const CREATOR_TEXTS = ["titleRu", "titleEn", "descRu", "descEn"] as const;
export type CreatorText = (typeof CREATOR_TEXTS)[number];

export function creatorOf(settings: Settings | null): Creator {
  const c = rec(pluginSection(settings, "vodozivu").creator);
  return { titleRu: str2(c.titleRu), titleEn: str2(c.titleEn), descRu: str2(c.descRu), descEn: str2(c.descEn), active: c.active !== false };
}
const str2 = (v: unknown) => (typeof v === "string" ? v : "");

// Optional parts and placeholders filled, then blanks before a line feed dropped, three or
// more line feeds made two, runs of spaces made one, and the ends trimmed.
export function fillCreator(template: string, values: Record<string, string>): string {
  return fillTemplate(template, lookupIn(values))
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .replace(/ {2,}/g, " ")
    .trim();
}

export interface PreparedLot {
  key: number;
  group: ItemGroup;
  // Deliver only the sample copy.
  single: boolean;
  texts: Record<CreatorText, string>;
  edited: Partial<Record<CreatorText, boolean>>;
  price: number | null;
  amount: number;
}

export function prepareLots(groups: ItemGroup[], creator: Creator): PreparedLot[] {
  return groups.map((group, i) => ({
    key: i + 1,
    group,
    single: uniqueItem(group.sample),
    texts: filledTexts(group.sample, creator),
    edited: {},
    price: null,
    amount: uniqueItem(group.sample) ? 1 : Math.min(group.items.length, MAX_AMOUNT),
  }));
}

export const MAX_AMOUNT = 9999;

export function filledTexts(item: InventoryItem, creator: Creator): Record<CreatorText, string> {
  return {
    titleRu: fillCreator(creator.titleRu, item.values),
    titleEn: fillCreator(creator.titleEn, item.values),
    descRu: fillCreator(creator.descRu, item.values),
    descEn: fillCreator(creator.descEn, item.values),
  };
}

// A changed template fills the prepared lots again, except the texts the seller edited.
export function refillLots(lots: PreparedLot[], creator: Creator): PreparedLot[] {
  return lots.map((lot) => {
    const fresh = filledTexts(lot.group.sample, creator);
    const texts = { ...lot.texts };
    for (const k of CREATOR_TEXTS) if (!lot.edited[k]) texts[k] = fresh[k];
    return { ...lot, texts };
  });
}

// The lot's marketplace fields; empty English texts are left out.
export function lotValues(lot: PreparedLot, active: boolean, image: string | null): [string, string][] {
  const pairs: [string, string][] = [[TITLE.ru, lot.texts.titleRu.trim()]];
  if (lot.texts.titleEn.trim()) pairs.push([TITLE.en, lot.texts.titleEn.trim()]);
  if (lot.texts.descRu.trim()) pairs.push([DESC.ru, lot.texts.descRu.trim()]);
  if (lot.texts.descEn.trim()) pairs.push([DESC.en, lot.texts.descEn.trim()]);
  pairs.push([PRICE, String(lot.price ?? 0)]);
  pairs.push([AMOUNT, String(lot.single ? 1 : lot.amount)]);
  pairs.push([ACTIVE, active ? "on" : ""]);
  if (image) pairs.push([IMAGES, image]);
  return pairs;
}

// The binding of a created lot.
export function lotBinding(lot: PreparedLot, lotId: number, nodeId = SKINS_NODE): TradeLot {
  const s = lot.group.sample;
  return { lotId, nodeId, title: lot.texts.titleRu.trim(), name: s.name, label: s.label, classId: s.classId, assets: lot.single ? [s.assetId] : [] };
}

// ---- server answers ----

// The trade status as the server sends it; the account under "account" or at the top level.
export type TradeAccountAnswer = {
  login?: string;
  guard?: boolean;
  checkedAt?: number | null;
  signIn?: boolean | null;
  loginOk?: boolean | null;
};

export type TradeStatusView = TradeAccountAnswer & {
  connected?: boolean;
  account?: TradeAccountAnswer | null;
  jobs?: TradeJob[];
  message?: string | null;
};

// A sign-in check: a status, or its outcome with the server's words.
export type TradeCheckAnswer = TradeStatusView & { ok?: boolean; persona?: string | null };

// One inventory entry under the names the server or Steam give its keys.
export type TradeItemEntry = {
  assetId?: string | number;
  assetid?: string | number;
  id?: string | number;
  classId?: string | number;
  classid?: string | number;
  name?: string;
  marketHashName?: string;
  market_hash_name?: string;
  label?: string;
  marketName?: string;
  market_name?: string;
  nameRu?: string;
  nameEn?: string;
  image?: string;
  icon?: string;
  iconUrl?: string;
  icon_url?: string;
  wear?: string;
  rarity?: string;
  rarityEn?: string;
  type?: string;
  stickers?: string | (string | { name?: string })[];
  nameTag?: string;
  name_tag?: string;
  values?: Record<string, string>;
  tradable?: boolean;
  lockedUntil?: number | null;
  tradableAfter?: number | null;
  reserved?: boolean;
  inTrade?: boolean;
};

export type TradeInventoryAnswer = TradeItemEntry[] | { items?: TradeItemEntry[]; updatedAt?: number | null };
