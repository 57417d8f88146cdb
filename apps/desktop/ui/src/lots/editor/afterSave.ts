// What follows a confirmed save: the section read again, the saved lot found in it, the
// automation bindings written, a resale marked, and a lot left off reported.
import { errorMessage, invoke } from "../../ipc/invoke";
import type { Settings } from "../../lib/types";
import { settings as settingsActions, settingsStore } from "../../stores/settings";
import { toast } from "../../ui/toast";
import { telegramBinding, type TelegramProduct } from "../../plugins/telegram/product";
import { lots as lotsStore } from "../store";
import type { LotItem } from "../types";
import { findSavedLot } from "./model";

export interface SavedLot {
  offerId: number;
  nodeId: number;
  title: string;
  wantActive: boolean;
  // Undefined: the panel was not offered, nothing to write.
  telegram?: TelegramProduct | null;
  rent?: { productId: number; product: string; hours: number } | null;
  resaleOrder?: string | null;
}

type Bindings = { lots?: ({ lotId: number } & Record<string, unknown>)[]; enabled?: boolean; [k: string]: unknown };
const section = (s: Settings | null, key: string) => ((s?.[key] as Bindings | undefined) ?? {}) as Bindings;

export async function afterSave(saved: SavedLot): Promise<LotItem | null> {
  let fresh: LotItem[];
  try {
    fresh = await lotsStore.refreshSection(saved.nodeId);
  } catch (e) {
    toast.error("Список раздела не обновился", errorMessage(e));
    return null;
  }
  const lot = findSavedLot(fresh, { id: saved.offerId, nodeId: saved.nodeId, title: saved.title });
  if (!lot) {
    toast.warning("Лот сохранён, но не нашёлся в списке");
    return null;
  }
  await writeBindings(lot, saved);
  if (saved.resaleOrder) {
    try {
      await invoke("resale_mark", { order: saved.resaleOrder, lotId: lot.id, title: lot.title });
      toast.success(`Покупка #${saved.resaleOrder} выставлена лотом #${lot.id}`);
    } catch (e) {
      toast.error("Не получилось", errorMessage(e));
    }
  }
  if (saved.wantActive && !lot.active) {
    toast.warning("Zuvelo оставил лот выключенным", "Проверьте наличие или товары автовыдачи, либо лимит активных лотов в разделе.");
  }
  return lot;
}

async function writeBindings(lot: LotItem, saved: SavedLot): Promise<void> {
  const current = settingsStore.get().settings;
  if (!current) return;
  const tg = section(current, "telegram");
  const rent = section(current, "rent");
  const tgHad = (tg.lots ?? []).some((l) => l.lotId === lot.id);
  const rentHad = (rent.lots ?? []).some((l) => l.lotId === lot.id);
  const tgChange = saved.telegram !== undefined && (saved.telegram || tgHad);
  const rentChange = saved.rent !== undefined && (saved.rent || rentHad);
  if (!tgChange && !rentChange) return;

  const stored = await settingsActions.save((draft) => {
    if (tgChange) {
      const t = section(draft, "telegram");
      const rest = (t.lots ?? []).filter((l) => l.lotId !== lot.id);
      t.lots = saved.telegram ? [...rest, telegramBinding(lot.id, lot.title, saved.telegram)] : rest;
      draft.telegram = t;
    }
    if (rentChange) {
      const r = section(draft, "rent");
      const rest = (r.lots ?? []).filter((l) => l.lotId !== lot.id);
      r.lots = saved.rent ? [...rest, { lotId: lot.id, nodeId: lot.nodeId, title: lot.title, ...saved.rent }] : rest;
      draft.rent = r;
    }
  });
  if (!stored) return;
  if (tgChange) {
    const left = tg.enabled ? undefined : "осталось включить автовыдачу в плагине Telegram";
    if (!saved.telegram) toast.info("Лот отвязан от автовыдачи Telegram");
    else toast.success(tgHad ? "Автовыдача Telegram обновлена" : "Автовыдача Telegram настроена", left);
  }
  if (rentChange) {
    const left = rent.enabled ? undefined : "осталось включить плагин аренды";
    if (!saved.rent) toast.info("Лот отвязан от аренды");
    else toast.success(rentHad ? "Аренда обновлена" : "Лот привязан к аренде", left);
  }
}
