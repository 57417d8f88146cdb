// The Telegram page's own state beside the shared status store: the wallet balance, kept
// only for the wallet it was read for, the gifts status, and the automatic binding of the
// seller's lots in the Telegram sections (also run by the lots page after its loads).
import { invoke, normalizeError } from "../../ipc/invoke";
import { createStore } from "../../lib/store";
import type { AppError, Settings } from "../../lib/types";
import { nav } from "../../stores/nav";
import { onAccountReset } from "../../stores/session";
import { settings as settingsActions, settingsStore } from "../../stores/settings";
import { toast } from "../../ui/toast";
import { statusStores } from "../stores";
import { isTelegramSection, readTelegramProduct } from "./product";
import { autoBind, type Reading, type SectionLot, type TgBinding } from "./rules";
import { autoBindGifts, readSticker, type CatalogGift, type GiftBinding, type GiftLot, type GiftPicture } from "./giftLots";
import type { GiftAction } from "../../ipc/commands";
import type { GiftAnswers, WalletBalance } from "./types";

export type { WalletBalance } from "./types";

type Rec = Record<string, unknown>;

export const balanceStore = createStore<{ balance: WalletBalance | null; error: AppError | null; loading: boolean; at: number | null }>({
  balance: null,
  error: null,
  loading: false,
  at: null,
});

export function walletAddress(view: Rec | null): string | null {
  const w = view?.wallet;
  return w && typeof w === "object" && typeof (w as Rec).address === "string" ? ((w as Rec).address as string) : null;
}

// The balance while it belongs to the wallet the status shows.
export function balanceFor(address: string | null): WalletBalance | null {
  const b = balanceStore.get().balance;
  return b && address && b.address === address ? b : null;
}

let balanceGeneration = 0;
export async function loadBalance(): Promise<void> {
  const gen = ++balanceGeneration;
  balanceStore.set({ loading: true });
  try {
    const answer = await invoke("telegram_balance");
    if (gen === balanceGeneration) balanceStore.set({ balance: answer, error: null, at: Date.now() });
  } catch (reason) {
    if (gen === balanceGeneration) balanceStore.set({ error: normalizeError(reason) });
  } finally {
    if (gen === balanceGeneration) balanceStore.set({ loading: false });
  }
}

export const giftsStore = createStore<{ view: Rec | null; error: AppError | null }>({ view: null, error: null });

// The command answers with whichever action it carried: the name picks its answer.
export async function giftsCall<N extends GiftAction>(name: N, args: Rec = {}): Promise<GiftAnswers[N]> {
  return (await invoke("gifts_call", { name, args })) as GiftAnswers[N];
}

let giftsGeneration = 0;
export async function loadGifts(): Promise<void> {
  const gen = ++giftsGeneration;
  try {
    const view = await giftsCall("gifts.status");
    if (gen === giftsGeneration && view && typeof view === "object") giftsStore.set({ view, error: null });
  } catch (reason) {
    if (gen === giftsGeneration) giftsStore.set({ error: normalizeError(reason) });
  }
}

// ---- Automatic binding ----

export interface TgLotSource {
  id: number;
  nodeId: number;
  title: string;
  game: string | null | undefined;
  section: string | null | undefined;
}

// Each lot is read once under a title: its product stays known until the title changes.
const readings = new Map<number, { title: string; reading: Reading }>();

// What a lot of the Telegram sections sells; undefined while its form cannot be read.
export async function readTelegramLot(lot: TgLotSource): Promise<Reading | undefined> {
  const kept = readings.get(lot.id);
  if (kept && kept.title === lot.title) return kept.reading;
  try {
    const form = await invoke("lots_editor", { offerId: lot.id, nodeId: lot.nodeId });
    const reading = readTelegramProduct(form.controls ?? [], new Map(form.values ?? []), lot.title, lot.section ?? "").product;
    readings.set(lot.id, { title: lot.title, reading });
    return reading;
  } catch {
    return undefined;
  }
}

const tgSection = (s: Settings | null): Rec => (s?.telegram && typeof s.telegram === "object" ? (s.telegram as Rec) : {});

let syncing: Promise<number> | null = null;

// Matches the seller's lots in the Telegram sections to the bindings and saves what
// changed; toasts each newly bound or adjusted lot. Answers how many changed.
export function syncTelegramLots(lots: TgLotSource[]): Promise<number> {
  if (syncing) return syncing;
  const run = (async () => {
    const inSections = lots.filter((l) => isTelegramSection(l.game, l.section));
    if (!inSections.length || !settingsStore.get().settings) return 0;
    const found = new Map<number, Reading>();
    for (const lot of inSections) {
      const reading = await readTelegramLot(lot);
      if (reading !== undefined) found.set(lot.id, reading);
    }
    const section = tgSection(settingsStore.get().settings);
    const current = (Array.isArray(section.lots) ? section.lots : []) as TgBinding[];
    const skipped = (Array.isArray(section.skippedLots) ? section.skippedLots : []) as number[];
    const sources: SectionLot[] = inSections.map((l) => ({ id: l.id, title: l.title }));
    const outcome = autoBind(current, skipped, sources, found);
    if (!outcome.changed) return 0;
    const saved = await settingsActions.save((draft) => {
      draft.telegram = { ...tgSection(draft), lots: outcome.lots };
    });
    if (!saved) return 0;
    const open = { label: "Открыть", run: () => nav.open("telegram") };
    for (const b of outcome.bound) toast.success("Автовыдача Telegram настроена", b.title, { action: open });
    for (const b of outcome.adjusted) toast.info("Автовыдача подстроилась под параметры лота", b.title, { action: open });
    return outcome.bound.length + outcome.adjusted.length;
  })().finally(() => {
    syncing = null;
  });
  syncing = run;
  return run;
}

let giftSyncing: Promise<number> | null = null;

// Binds the seller's free lots that name a catalogue gift (the gifts section) or ask for
// "N звёзд подарком" (the stars section); toasts each. Answers how many were bound.
export function syncGiftLots(lots: GiftLot[], catalog: CatalogGift[]): Promise<number> {
  if (giftSyncing) return giftSyncing;
  const run = (async () => {
    const settings = settingsStore.get().settings;
    if (!settings || !lots.length || !catalog.length) return 0;
    const tg = tgSection(settings);
    const gifts = (tg.gifts && typeof tg.gifts === "object" ? tg.gifts : {}) as Rec;
    const current = (Array.isArray(gifts.lots) ? gifts.lots : []) as GiftBinding[];
    const skipped = (Array.isArray(gifts.skippedLots) ? gifts.skippedLots : []) as number[];
    const taken = [
      ...((Array.isArray(tg.lots) ? tg.lots : []) as TgBinding[]).map((b) => b.lotId),
      ...((Array.isArray(gifts.nfts) ? gifts.nfts : []) as { lotId: number }[]).map((n) => n.lotId),
    ];
    const outcome = autoBindGifts(current, skipped, taken, lots, catalog);
    if (!outcome.bound.length) return 0;
    const saved = await settingsActions.save((draft) => {
      const t = tgSection(draft);
      const g = (t.gifts && typeof t.gifts === "object" ? t.gifts : {}) as Rec;
      const now = (Array.isArray(g.lots) ? g.lots : []) as GiftBinding[];
      draft.telegram = { ...t, gifts: { ...g, lots: [...now, ...outcome.bound.filter((b) => !now.some((x) => x.lotId === b.lotId))] } };
    });
    if (!saved) return 0;
    for (const b of outcome.bound) toast.success("Лот привязан", `${b.title} · ${b.gift}`);
    return outcome.bound.length;
  })().finally(() => {
    giftSyncing = null;
  });
  giftSyncing = run;
  return run;
}

// ---- Gift pictures ----

// Each gift's picture, asked once per account: a picture, or null when none came.
export const stickerStore = createStore<{ pictures: Record<string, GiftPicture | null> }>({ pictures: {} });
const stickerQueue: string[] = [];
const stickerAsked = new Set<string>();
let stickerGeneration = 0;
let stickerRunning = false;

// One request at a time, so a long catalogue does not flood the server.
async function drainStickers(): Promise<void> {
  if (stickerRunning) return;
  stickerRunning = true;
  const gen = stickerGeneration;
  try {
    while (stickerQueue.length && gen === stickerGeneration) {
      const giftId = stickerQueue.shift()!;
      let picture: GiftPicture | null = null;
      try {
        picture = readSticker(await giftsCall("gifts.sticker", { giftId }));
      } catch {
        picture = null;
      }
      if (gen === stickerGeneration) stickerStore.set({ pictures: { ...stickerStore.get().pictures, [giftId]: picture } });
    }
  } finally {
    stickerRunning = false;
    if (stickerQueue.length && gen !== stickerGeneration) void drainStickers();
  }
}

export function loadSticker(giftId: string): void {
  if (!giftId || stickerAsked.has(giftId)) return;
  stickerAsked.add(giftId);
  stickerQueue.push(giftId);
  void drainStickers();
}

export function resetTelegramPage(): void {
  balanceGeneration += 1;
  giftsGeneration += 1;
  readings.clear();
  stickerGeneration += 1;
  stickerQueue.length = 0;
  stickerAsked.clear();
  stickerStore.replace({ pictures: {} });
  balanceStore.replace({ balance: null, error: null, loading: false, at: null });
  giftsStore.replace({ view: null, error: null });
}

onAccountReset(resetTelegramPage);

export const telegramStatus = statusStores.telegram;
