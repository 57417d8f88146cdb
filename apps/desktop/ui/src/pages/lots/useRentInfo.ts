// The rental plugin's view of the seller's lots: which are bound to a product, which the
// cloud paused, and the stock each one shows.
import { useMemo } from "react";
import { useStore } from "../../lib/store";
import { rentProducts, useCache, useStatusView } from "../../plugins/stores";
import { rentStock } from "../../plugins/rent/model";
import { settingsStore } from "../../stores/settings";
import type { RentInfo } from "../../lots/rules";

interface RentLot {
  lotId: number;
  productId: number;
  hours: number;
}

export function useRentInfo(): { rent: Map<number, RentInfo>; bound: Map<number, RentLot>; paused: Map<number, string> } {
  const settings = useStore(settingsStore, (s) => s.settings);
  const bound = useMemo(() => {
    const list = ((settings as unknown as { rent?: { lots?: RentLot[] } } | null)?.rent?.lots ?? []) as RentLot[];
    return new Map(list.filter((l) => l.lotId).map((l) => [l.lotId, l]));
  }, [settings]);
  // The stock badges read the rental plugin's stores; nothing is asked without bound lots.
  const status = useStatusView("rent", bound.size > 0);
  const products = useCache(rentProducts, bound.size > 0).data;
  const paused = useMemo(() => {
    const list = (Array.isArray(status.view?.paused) ? status.view.paused : []) as { lotId: number; reason: string }[];
    return new Map(list.map((p) => [p.lotId, p.reason]));
  }, [status.view]);
  const rent = useMemo(() => {
    const free = new Map((products ?? []).map((p) => [p.id, p.availableAccounts ?? null]));
    const out = new Map<number, RentInfo>();
    for (const [id, b] of bound) out.set(id, rentStock(b.hours, free.get(b.productId) ?? null, paused.get(id)));
    return out;
  }, [bound, products, paused]);
  return { rent, bound, paused };
}
