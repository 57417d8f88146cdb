// The lot wizard's rows: the supplier's catalogue, each item matched once against the
// seller's own lots, then edited by the seller.
import { useEffect, useRef, useState } from "react";
import { normalizeError } from "../../ipc/invoke";
import { useFreshLots } from "../../settings/automation/parts";
import type { CatalogItem } from "./TestPurchase";
import { findExisting, type WizardRow } from "./wizard";
import type { WizardSetup } from "./wizardSetup";

export function useWizardRows(setup: WizardSetup) {
  // Read afresh: a lot made since the last read (by this wizard too) is updated, not made twice.
  const mine = useFreshLots();
  const fresh = mine.fresh;
  const [items, setItems] = useState<CatalogItem[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [rows, setRows] = useState<WizardRow[]>([]);

  const built = useRef(false);

  useEffect(() => {
    let live = true;
    setup
      .loadCatalog()
      .then((list) => live && setItems(list))
      .catch((e) => live && setError(normalizeError(e).message));
    return () => {
      live = false;
    };
    // The setup is rebuilt on every render of its page; its catalogue loader is stable.
  }, [setup.loadCatalog]); // eslint-disable-line react-hooks/exhaustive-deps -- the setup is rebuilt on every render; its catalogue loader is stable

  // Rows once the catalogue and the seller's lots are known.
  useEffect(() => {
    // Built once: a listing arriving later (another read of the same lots) must not undo
    // the seller's choices.
    if (!items || !mine.lots || !fresh || built.current) return;
    built.current = true;
    const bound = setup.bound.map((b) => ({ lotId: b.lotId, itemId: setup.boundItem(b) }));
    setRows(
      items.map((item) => {
        const texts = setup.textsOf?.(item) ?? { title: item.name, titleEn: item.name, description: setup.describe(item), descriptionEn: "" };
        // An own lot titled as the ready text or as the item itself sells it already; it
        // keeps the seller's own title.
        const existing = findExisting(item, texts.title, bound, mine.lots ?? []) ?? findExisting(item, item.name, bound, mine.lots ?? []);
        const own = existing ? mine.lots?.find((l) => l.id === existing.offerId) : undefined;
        return {
          key: item.id,
          item,
          group: setup.groupOf(item),
          place: setup.sectionPer === "item" ? item.name : setup.groupOf(item),
          on: false,
          ...texts,
          ...(own?.title ? { title: own.title } : {}),
          price: null,
          existing,
          market: null,
          instruction: setup.instructions ? (item.instruction ?? "") : undefined,
        };
      }),
    );
    // Rows are built once per catalogue and listing; later edits of the setup keep them.
  }, [items, mine.lots, fresh]); // eslint-disable-line react-hooks/exhaustive-deps -- rows are built once per catalogue and listing

  const patch = (key: number, change: Partial<WizardRow>) => setRows((list) => list.map((r) => (r.key === key ? { ...r, ...change } : r)));
  // Ready once the catalogue and a fresh listing of the seller's lots are in.
  const ready = !!items && !!mine.lots && fresh;
  return { items, error, rows, setRows, patch, ready };
}
