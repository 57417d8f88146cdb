import { invoke } from "../../ipc/invoke";
import type { Settings } from "../../lib/types";
import { loadCatalog } from "../../lots/catalog";
import { ACTIVE, AMOUNT, DESC, PRICE, TITLE } from "../../lots/editor/model";
import { settings as settingsActions } from "../../stores/settings";
import { isGiftSection } from "./giftLots";

export type Rec = Record<string, unknown>;
export const num = (v: unknown, d = 0) => (typeof v === "number" && Number.isFinite(v) ? v : d);
export const str = (v: unknown) => (typeof v === "string" ? v : "");

export const giftsOf = (s: Settings | null): Rec => {
  const t = s?.telegram && typeof s.telegram === "object" ? (s.telegram as Rec) : {};
  return t.gifts && typeof t.gifts === "object" ? (t.gifts as Rec) : {};
};

export function saveGifts(change: (g: Rec) => Rec): Promise<boolean> {
  return settingsActions.save((draft) => {
    const t = (draft.telegram && typeof draft.telegram === "object" ? draft.telegram : {}) as Rec;
    const g = (t.gifts && typeof t.gifts === "object" ? t.gifts : {}) as Rec;
    draft.telegram = { ...t, gifts: { ...g, ...change(g) } };
  });
}

export interface Gift {
  id: string;
  name: string;
  stars: number;
  convert?: number | null;
  limited?: boolean;
  remains?: number | null;
  soldOut?: boolean;
}

export const readGifts = (answer: unknown): Gift[] =>
  (Array.isArray(answer) ? answer : Array.isArray((answer as Rec)?.gifts) ? ((answer as Rec).gifts as unknown[]) : [])
    .filter((g): g is Rec => !!g && typeof g === "object")
    .map((g) => ({
      id: String(g.id ?? ""),
      name: str(g.name) || str(g.title) || "Подарок",
      stars: num(g.stars),
      convert: typeof g.convert === "number" ? g.convert : null,
      limited: g.limited === true,
      remains: typeof g.remains === "number" ? g.remains : null,
      soldOut: g.soldOut === true,
    }));

// The Telegram → Подарки section of the marketplace catalogue.
export async function giftsNode() {
  const games = await loadCatalog();
  return games.flatMap((g) => g.sections).find((x) => isGiftSection(x.game, x.name)) ?? null;
}

// Creates one lot in the gifts section; answers its number, or null when Zuvelo did not
// show it.
export async function createGiftLot(title: string, description: string, price: number, amount: number, active: boolean): Promise<number | null> {
  const node = await giftsNode();
  if (!node) throw { kind: "invalid", message: "Раздел Telegram → Подарки не нашёлся в каталоге Zuvelo" };
  const answer = await invoke("lots_create", {
    request: {
      nodeId: node.nodeId,
      lots: [
        {
          key: 1,
          title,
          values: [
            [TITLE.ru, title],
            [DESC.ru, description],
            [PRICE, String(price)],
            [AMOUNT, String(amount)],
            [ACTIVE, active ? "on" : ""],
          ],
        },
      ],
    },
  });
  const row = answer.results[0];
  if (!row?.ok) throw { kind: "rejected", message: row?.message ?? "Лот не создан" };
  return row.offerId ?? null;
}

export interface Nft {
  slug: string;
  name: string;
  model?: string;
  pattern?: string;
  backdrop?: string;
  transferStars: number;
  total?: number | null;
  canTransferAt?: number | null;
}

export const readNfts = (answer: unknown): Nft[] =>
  (Array.isArray(answer) ? answer : Array.isArray((answer as Rec)?.nfts) ? ((answer as Rec).nfts as unknown[]) : [])
    .filter((g): g is Rec => !!g && typeof g === "object")
    .map((g) => ({
      slug: str(g.slug),
      name: str(g.name) || str(g.title),
      model: str(g.model),
      pattern: str(g.pattern),
      backdrop: str(g.backdrop),
      transferStars: num(g.transferStars),
      total: typeof g.total === "number" ? g.total : null,
      canTransferAt: typeof g.canTransferAt === "number" ? g.canTransferAt : null,
    }));
