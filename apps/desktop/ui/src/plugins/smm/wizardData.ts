// The wizard's loaded data: each network's section with its lot form, and the market
// figures per section, kind and guarantee.
import { useEffect, useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { forgetCatalog, loadCatalog, type CatalogSection } from "../../lots/catalog";
import type { EditorForm } from "../../lots/editor/model";
import type { Market, SmmService } from "./model";
import { kindChoice, marketKey, servicesSection, type Place } from "./wizardModel";

export function usePlaces(services: SmmService[]): Record<string, Place> | null {
  const [places, setPlaces] = useState<Record<string, Place> | null>(null);
  // Each network's section and its lot form.
  useEffect(() => {
    let live = true;
    void (async () => {
      const out: Record<string, Place> = {};
      let all: CatalogSection[] = [];
      const networks = [...new Set(services.map((s) => s.network))];
      // A catalogue loaded earlier in this window may predate a section: asked once more.
      for (let attempt = 0; attempt < 2; attempt++) {
        try {
          all = (await loadCatalog()).flatMap((g) => g.sections);
        } catch {
          all = [];
        }
        if (networks.every((n) => servicesSection(all, n))) break;
        forgetCatalog();
      }
      const forms = new Map<number, Promise<EditorForm>>();
      for (const network of networks) {
        const node = servicesSection(all, network);
        if (!node) {
          out[network] = { node: null, form: null, error: null };
          continue;
        }
        if (!forms.has(node.nodeId)) forms.set(node.nodeId, invoke("lots_editor", { nodeId: node.nodeId }));
        try {
          out[network] = { node, form: await forms.get(node.nodeId)!, error: null };
        } catch (e) {
          out[network] = { node, form: null, error: normalizeError(e).message };
        }
      }
      if (live) setPlaces(out);
    })();
    return () => {
      live = false;
    };
  }, [services]);
  return places;
}

export function useMarkets(places: Record<string, Place> | null, services: SmmService[]): Record<string, Market | null> {
  const [markets, setMarkets] = useState<Record<string, Market | null>>({});
  // Market figures per section, kind and guarantee.
  useEffect(() => {
    if (!places) return;
    // One question per section, kind and guarantee, however many services share it.
    const asked = new Set(Object.keys(markets));
    for (const s of services) {
      const place = places[s.network];
      if (!place?.node || !place.form) continue;
      const id = marketKey(place.node.nodeId, s);
      if (asked.has(id)) continue;
      asked.add(id);
      setMarkets((m) => ({ ...m, [id]: null }));
      // Rivals are compared within the kind the section's form gives the service; a section
      // without such a field compares all its lots.
      const kind = kindChoice(place.form, s)?.label ?? "";
      invoke("smm_market", {
        query: { nodeId: place.node.nodeId, kind, currency: place.form.currency ?? "", guarantee: s.refill, refresh: false },
      })
        .then((a) =>
          setMarkets((m) => ({
            ...m,
            [id]: {
              quarter: typeof a?.quarter === "number" ? a.quarter : null,
              factor: typeof a?.markup === "number" && a.markup > 0 ? a.markup : null,
              offers: Number(a?.offers) || 0,
            },
          })),
        )
        .catch(() => setMarkets((m) => ({ ...m, [id]: { quarter: null, factor: null, offers: 0 } })));
    }
    // Each figure is asked once; `markets` only records what was asked.
  }, [places, services]); // eslint-disable-line react-hooks/exhaustive-deps -- each figure is asked once; `markets` only records what was asked
  return markets;
}
