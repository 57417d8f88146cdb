// "Привязать лот": the seller's own lots in the plugin's sections; choosing a lot and the
// item it delivers adds a binding to the plugin's `lots`. Lots of those sections that are
// not bound are listed as such, with a guess of their item from the title.
import { useEffect, useMemo, useState } from "react";
import { useStore } from "../../lib/store";
import { lotTitle, useMyLots, type MyLot } from "../../settings/automation/parts";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { toast } from "../../ui/toast";
import { foldText, pluginSection, type PluginId } from "../registry";
import { savePluginSection } from "./Sections";
import type { CatalogItem } from "./TestPurchase";

// The sections a plugin sells in, by their names.
const SECTION_WORDS: Partial<Record<PluginId, RegExp>> = {
  topup: /пополнен|карт|код|gift|ваучер|steam/,
  fox: /подписк|аккаунт|ключ|нейросет|chatgpt|gpt|gemini|claude|spotify|netflix|capcut|elevenlabs/,
};

export function inPluginSections(id: PluginId, lot: MyLot, boundNodes: Set<number>): boolean {
  if (boundNodes.has(lot.nodeId)) return true;
  const words = SECTION_WORDS[id];
  return !!words && words.test(foldText(`${lot.section ?? ""} ${lot.nodeName ?? ""} ${lot.game ?? ""}`));
}

// The catalogue item whose name the title holds most of: the longest name found wins.
export function guessItem(title: string, items: CatalogItem[]): CatalogItem | null {
  const t = foldText(title);
  let best: CatalogItem | null = null;
  for (const item of items) {
    const name = foldText(item.name).trim();
    if (name && t.includes(name) && (!best || name.length > best.name.length)) best = item;
  }
  return best;
}

export function LotBinding({
  id,
  items,
  binding,
  onClose,
}: {
  id: PluginId;
  items: CatalogItem[];
  // The fields a binding of this plugin keeps besides the lot.
  binding: (lot: MyLot, item: CatalogItem) => Record<string, unknown>;
  onClose: () => void;
}) {
  const mine = useMyLots();
  const settings = useStore(settingsStore, (s) => s.settings);
  const bound = (Array.isArray(pluginSection(settings, id).lots) ? pluginSection(settings, id).lots : []) as { lotId?: number; nodeId?: number }[];
  const boundIds = new Set(bound.map((b) => b.lotId));
  const boundNodes = new Set((mine.lots ?? []).filter((l) => boundIds.has(l.id)).map((l) => l.nodeId));
  const lots = useMemo(() => (mine.lots ?? []).filter((l) => inPluginSections(id, l, boundNodes)), [mine.lots, id, boundNodes.size]); // eslint-disable-line react-hooks/exhaustive-deps -- the bound sections change only when their count does
  const [lotId, setLotId] = useState<number | null>(null);
  const [itemId, setItemId] = useState<number | null>(null);
  const lot = lots.find((l) => l.id === lotId) ?? null;

  // A chosen lot preselects the item its title suggests.
  useEffect(() => {
    if (lot) setItemId(guessItem(lot.title, items)?.id ?? null);
  }, [lot, items]);

  const item = items.find((i) => i.id === itemId) ?? null;
  const bind = async () => {
    if (!lot || !item) return;
    const ok = await savePluginSection(id, (section) => ({
      lots: [
        ...(Array.isArray(section.lots) ? section.lots : []).filter((l: { lotId?: number }) => l?.lotId !== lot.id),
        { lotId: lot.id, title: lot.title, ...binding(lot, item) },
      ],
    }));
    if (ok) {
      toast.success(`Привязано лотов: ${boundIds.has(lot.id) ? boundIds.size : boundIds.size + 1}`);
      onClose();
    }
  };

  return (
    <Dialog title="Привязать лот" subtitle="Ваши лоты в разделах плагина" onClose={onClose} wide>
      {mine.lots === null ? (
        <p className="muted">{mine.error ? `Лоты не загрузились: ${mine.error}` : "Загружаем ваши лоты"}</p>
      ) : lots.length === 0 ? (
        <p className="muted">В разделах плагина у вас пока нет лотов</p>
      ) : (
        <ul className="pl-lots" aria-label="Ваши лоты">
          {lots.map((l) => {
            const guess = guessItem(l.title, items);
            return (
              <li key={l.id} className={l.id === lotId ? "row on" : "row"}>
                <span className="grow ellipsis">
                  <b>{lotTitle(l)}</b>
                  <span className="muted small">
                    {" · "}
                    {boundIds.has(l.id) ? "привязан" : `не привязан${guess ? ` · похоже на «${guess.name}»` : ""}`}
                  </span>
                </span>
                <Button small variant={l.id === lotId ? "primary" : "default"} onClick={() => setLotId(l.id)}>
                  Выбрать
                </Button>
              </li>
            );
          })}
        </ul>
      )}
      {lot ? (
        <div className="row pl-bind">
          <Field label="Что выдаёт лот" className="grow">
            <select className="input" value={itemId ?? ""} onChange={(e) => setItemId(e.target.value ? Number(e.target.value) : null)}>
              <option value="">Не выбран</option>
              {items.map((i) => (
                <option key={i.id} value={i.id}>
                  {i.name}
                </option>
              ))}
            </select>
          </Field>
          <Button variant="primary" disabled={!item} onClick={() => void bind()}>
            Привязать
          </Button>
        </div>
      ) : null}
    </Dialog>
  );
}
