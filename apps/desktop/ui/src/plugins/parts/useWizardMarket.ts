// The lot wizard's market prices: asked for every row whose section is known, a few
// questions at a time, each row and section only once.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../ipc/invoke";
import { marketPrice, placeOf, type WizardRow } from "./wizard";

const MARKET_AT_ONCE = 3;

// `on`: the plugin asks the market at all; `nodes`: the section picked for each place.
export function useWizardMarket(
  on: boolean | undefined,
  rows: WizardRow[],
  nodes: Record<string, number | null>,
  patch: (key: number, change: Partial<WizardRow>) => void,
) {
  // Market prices asked per row and section: key "row:node" -> answered.
  const asked = useRef(new Map<string, boolean>());
  const [market, setMarket] = useState({ asked: 0, found: 0 });

  // The market is asked for every row whose section is known: its own lot's, or the one
  // picked for its group. A few questions at a time; each row and section only once.
  const marketKey = rows.map((r) => `${r.key}:${r.existing?.nodeId ?? nodes[placeOf(r)] ?? ""}`).join(",");
  useEffect(() => {
    if (!on) return;
    const todo = rows
      .map((r) => ({ row: r, node: r.existing?.nodeId ?? nodes[placeOf(r)] ?? null }))
      .filter((x): x is { row: WizardRow; node: number } => x.node !== null && !asked.current.has(`${x.row.key}:${x.node}`));
    if (!todo.length) return;
    for (const x of todo) asked.current.set(`${x.row.key}:${x.node}`, false);
    setMarket((m) => ({ ...m, asked: m.asked + todo.length }));
    let next = 0;
    const worker = async () => {
      while (next < todo.length) {
        const { row, node } = todo[next++];
        try {
          const answer = await invoke("lots_market", {
            query: {
              nodeId: node,
              offerId: row.existing?.offerId ?? null,
              ownPrice: null,
              currency: "RUB",
              title: row.title,
              server: null,
              side: null,
              refresh: false,
            },
          });
          const price = marketPrice(answer);
          if (price !== null) {
            asked.current.set(`${row.key}:${node}`, true);
            setMarket((m) => ({ ...m, found: m.found + 1 }));
            patch(row.key, { market: price });
          }
        } catch {
          // A section the market cannot read leaves the row to the seller's price.
        }
      }
    };
    for (let i = 0; i < Math.min(MARKET_AT_ONCE, todo.length); i++) void worker();
    // Asked again only when a row's section changes.
  }, [marketKey]); // eslint-disable-line react-hooks/exhaustive-deps -- asked again only when a row's section changes
  return market;
}
