// The rental wizard's prices: the supplier's cost of each game and term, the marketplace's
// cheapest trusted rivals, and the price each lot gets from them.
import { useEffect, useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { formatMoney } from "../../lib/format";
import { type PriceMode, rec, type WizardGame, type WizardLot, wizardPrice } from "./model";

interface Point {
  productId: number;
  hours: number;
  target: number | null;
  low: number | null;
  count: number;
}

export interface MarketInput {
  games: WizardGame[];
  terms: number[];
  mode: PriceMode;
  // The cloud sets the prices by one markup over the cost; the market is not asked then.
  reprice: boolean;
  repriceMarkup: number;
  nodeId: number;
  currency: string;
  floor: number;
  markup: number;
  // Prices the seller typed, by lot key.
  own: Record<number, number>;
}

export function useRentMarket({ games, terms, mode, reprice, repriceMarkup, nodeId, currency, floor, markup, own }: MarketInput) {
  const [points, setPoints] = useState<Point[]>([]);
  // The buyer's price over the seller's: the marketplace's commission, null while unknown.
  const [factor, setFactor] = useState<number | null>(null);
  const [marketNote, setMarketNote] = useState<string | null>(null);
  const [costs, setCosts] = useState<Record<string, number>>({});

  // The supplier's cost of each game and term, in roubles.
  useEffect(() => {
    let live = true;
    for (const g of games)
      for (const h of terms) {
        const k = `${g.id}:${h}`;
        if (costs[k] !== undefined) continue;
        invoke("rent_price", { productId: g.id, hours: h })
          .then((q) => {
            const total = rec(q).totalRub;
            if (live && typeof total === "number") setCosts((c) => ({ ...c, [k]: total }));
          })
          .catch(() => undefined);
      }
    return () => {
      live = false;
    };
  }, [games, terms]); // eslint-disable-line react-hooks/exhaustive-deps -- each cost is asked once; `costs` only records what was asked

  const loadMarket = async (refresh: boolean) => {
    if (!games.length || !terms.length) return;
    setMarketNote("Смотрим рынок Zuvelo…");
    try {
      const answer = await invoke("rent_market", { query: { nodeId, currency, games: games.map((g) => ({ id: g.id, name: g.name })), hours: terms, refresh } });
      setPoints(answer.points);
      setFactor(typeof answer.markup === "number" && answer.markup > 0 ? answer.markup : null);
      setMarketNote(null);
    } catch (e) {
      setMarketNote(`Рынок не загрузился: ${normalizeError(e).message}`);
    }
  };
  useEffect(() => {
    if (mode === "market" && !reprice) void loadMarket(false);
  }, [games.length, terms.join(","), mode, nodeId]); // eslint-disable-line react-hooks/exhaustive-deps -- the market is asked again when what it is asked about changes

  const priceOf = (g: WizardGame, h: number, key?: number) => {
    if (key !== undefined && own[key] !== undefined) return own[key];
    const cost = costs[`${g.id}:${h}`] ?? null;
    if (reprice) return wizardPrice({ mode: "markup", cost, target: null, floor: 0, markup: repriceMarkup });
    const point = points.find((p) => p.productId === g.id && p.hours === h);
    // The market's prices are the buyer's; the lot's price is what the seller gets.
    const target = point?.target != null && factor ? point.target / factor : null;
    return wizardPrice({ mode, cost, target, floor, markup });
  };

  // Cost, the cheapest trusted rival for the buyer and what the seller gets per unit.
  const lotFacts = (l: WizardLot) => {
    const cost = costs[`${l.game.id}:${l.hours}`];
    const point = points.find((p) => p.productId === l.game.id && p.hours === l.hours);
    const parts = [cost !== undefined ? `себестоимость ${formatMoney(cost, currency, { cents: true })}` : "себестоимость считаем…"];
    if (point)
      parts.push(point.target != null ? `рынок ${formatMoney(point.target, currency, { cents: true })} · продавцов ${point.count}` : "конкурентов нет");
    if (l.price) parts.push(`вам за штуку ${formatMoney(l.price, currency, { cents: true })}`);
    return parts.join(" · ");
  };

  // Shown under the pricing: the market's state, and whether its prices can be used at all.
  const noFactor = mode === "market" && !marketNote && points.length > 0 && !factor;
  return { loadMarket, priceOf, lotFacts, marketNote, noFactor };
}
