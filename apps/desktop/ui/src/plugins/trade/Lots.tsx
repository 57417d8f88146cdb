// "Лоты": the lots bound to the delivery with their stock by the inventory, a new picture,
// the lot on Zuvelo and unbinding; "Привязать лот" binds a lot of the skins section to an
// inventory item.
import { useMemo, useState } from "react";
import { invoke, normalizeError, uploadImage } from "../../ipc/invoke";
import { useStore } from "../../lib/store";
import { IMAGES, formPairs } from "../../lots/editor/model";
import { useMyLots } from "../../settings/automation/parts";
import { settingsStore } from "../../stores/settings";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Dialog } from "../../ui/Dialog";
import { toast } from "../../ui/toast";
import { savePluginSection } from "../parts/Sections";
import { openOnce } from "../parts/openOnce";
import { pluginSection } from "../registry";
import { ItemPicture } from "./Inventory";
import { SKINS_NODE, groupItems, guessGroup, lotItems, matchesItem, stockText, tradeLots, uniqueItem, type InventoryItem, type TradeLot } from "./model";
import { composePicture } from "./picture";
import { useBusy } from "../../ui/useBusy";

export const SKINS_SECTION = "CS2 · Скины";

const lotPath = (lotId: number) => `lots/offerEdit?offer=${lotId}`;

async function renewPicture(lot: TradeLot, item: InventoryItem): Promise<void> {
  const id = await uploadImage(await composePicture(item), "image/png");
  const form = await invoke("lots_editor", { offerId: lot.lotId, nodeId: lot.nodeId });
  const values = new Map(form.values);
  values.set(IMAGES, id);
  const answer = await invoke("lots_save", { values: formPairs(form, values) });
  if (answer?.done !== true) throw new Error(answer?.error ?? "Zuvelo не подтвердил сохранение");
}

function LotRow({
  lot,
  lots,
  items,
  stockSync,
  member,
}: {
  lot: TradeLot;
  lots: TradeLot[];
  items: InventoryItem[] | null;
  stockSync: boolean;
  member: boolean;
}) {
  const [busy, setBusy] = useState(false);
  const sample = items ? (lotItems(lot, lots, items)[0] ?? items.find((i) => i.name === lot.name) ?? null) : null;
  const unbind = () =>
    void savePluginSection("vodozivu", (section) => ({
      lots: (Array.isArray(section.lots) ? section.lots : []).filter((l: { lotId?: unknown }) => l?.lotId !== lot.lotId),
    }));
  const picture = async () => {
    if (!sample) return;
    setBusy(true);
    try {
      await renewPicture(lot, sample);
      toast.success("Картинка обновлена");
    } catch (reason) {
      toast.error("Картинка не обновилась", normalizeError(reason).message);
    } finally {
      setBusy(false);
    }
  };
  return (
    <li className="row tr-lot" data-lot={lot.lotId}>
      {sample ? <ItemPicture item={sample} size={64} /> : <span className="tr-pic" style={{ width: 64, height: 48 }} />}
      <span className="grow">
        <b className="ellipsis">{lot.title || lot.label || `Лот #${lot.lotId}`}</b>
        <span className="muted small pl-block">{[lot.label || lot.name, stockText(lot, lots, items, stockSync)].filter(Boolean).join(" · ")}</span>
      </span>
      {member ? null : (
        <span className="row tr-lot-actions">
          <Button small disabled={busy || !sample} onClick={() => void picture()}>
            Обновить картинку
          </Button>
          <Button small variant="ghost" onClick={() => openOnce(lotPath(lot.lotId))}>
            Открыть на Zuvelo
          </Button>
          <ConfirmButton className={buttonClass({ small: true })} confirm="Отвязать от автовыдачи?" onConfirm={unbind}>
            Отвязать
          </ConfirmButton>
        </span>
      )}
    </li>
  );
}

function Binding({ items, onClose }: { items: InventoryItem[]; onClose: () => void }) {
  const mine = useMyLots();
  const settings = useStore(settingsStore, (s) => s.settings);
  const bound = new Set(tradeLots(settings).map((l) => l.lotId));
  const free = (mine.lots ?? []).filter((l) => l.nodeId === SKINS_NODE && !bound.has(l.id));
  const [lotId, setLotId] = useState<number | null>(null);
  const [query, setQuery] = useState("");
  const [asset, setAsset] = useState<string | null>(null);
  // Whether the seller picked the item himself; a guess never replaces his choice.
  const [picked, setPicked] = useState(false);
  const [single, setSingle] = useState(false);
  const groups = useMemo(() => groupItems(items), [items]);
  const shown = groups.filter((g) => !query.trim() || matchesItem(g.sample, query)).slice(0, 60);
  const item = items.find((i) => i.assetId === asset) ?? null;
  const lot = free.find((l) => l.id === lotId) ?? null;
  // A lot chosen before any item brings the item its title names.
  const choose = (id: number, guess: ReturnType<typeof guessGroup>) => {
    setLotId(id);
    if (guess && !picked) setAsset(guess.sample.assetId);
  };
  const saveNow = async () => {
    if (!lot || !item) return;
    const entry: TradeLot = {
      lotId: lot.id,
      nodeId: lot.nodeId || SKINS_NODE,
      title: lot.title,
      name: item.name,
      label: item.label,
      classId: item.classId,
      assets: single || uniqueItem(item) ? [item.assetId] : [],
    };
    const ok = await savePluginSection("vodozivu", (section) => ({ lots: [...(Array.isArray(section.lots) ? section.lots : []), entry] }));
    if (ok) {
      toast.success("Лот привязан к автовыдаче");
      onClose();
    }
  };
  const [, runSave] = useBusy();
  const save = () => runSave(() => saveNow());
  return (
    <Dialog
      title="Привязать лот"
      subtitle={`Выберите лот из раздела ${SKINS_SECTION} и предмет, который по нему выдавать`}
      onClose={onClose}
      large
      footer={
        <>
          <Button onClick={onClose}>Отмена</Button>
          <Button variant="primary" disabled={!lot || !item} onClick={() => void save()}>
            Привязать
          </Button>
        </>
      }
    >
      <div className="tr-bind">
        <div>
          <h4>1. Лот на Zuvelo</h4>
          {mine.loading && !mine.lots ? <p className="muted">Загружаем лоты…</p> : null}
          {mine.lots && !free.length ? <p className="muted">В разделе {SKINS_SECTION} нет непривязанных лотов</p> : null}
          <ul className="tr-pick">
            {free.map((l) => {
              const guess = guessGroup(l.title, groups);
              return (
                <li key={l.id}>
                  <label className="row">
                    <input type="radio" name="tr-lot" checked={lotId === l.id} onChange={() => choose(l.id, guess)} />
                    <span className="grow tr-pick-text">
                      {/* Whole, on as many lines as it takes: lots often differ only at the end. */}
                      <span className="pl-block tr-pick-title">{l.title}</span>
                      {guess ? <span className="muted small pl-block tr-pick-title">похоже на {guess.sample.label}</span> : null}
                    </span>
                  </label>
                </li>
              );
            })}
          </ul>
        </div>
        <div>
          <h4>2. Предмет из инвентаря</h4>
          <input className="input" type="search" aria-label="Найти предмет" placeholder="Найти скин" value={query} onChange={(e) => setQuery(e.target.value)} />
          <ul className="tr-pick">
            {shown.map((g) => (
              <li key={g.key}>
                <label className="row">
                  <input
                    type="radio"
                    name="tr-item"
                    checked={asset === g.sample.assetId}
                    onChange={() => {
                      setPicked(true);
                      setAsset(g.sample.assetId);
                    }}
                  />
                  <span className="tr-pick-title">
                    {g.sample.label}
                    {g.items.length > 1 ? ` × ${g.items.length}` : ""}
                  </span>
                </label>
              </li>
            ))}
          </ul>
          <label className="row tr-check">
            <input
              type="checkbox"
              checked={single || (item ? uniqueItem(item) : false)}
              disabled={item ? uniqueItem(item) : false}
              onChange={(e) => setSingle(e.target.checked)}
            />
            <span>
              Выдавать только этот экземпляр <span className="muted small">с наклейками или ярлыком, иначе подойдёт любой такой же</span>
            </span>
          </label>
        </div>
      </div>
    </Dialog>
  );
}

export function BoundTradeLots({ items, member }: { items: InventoryItem[] | null; member: boolean }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const lots = tradeLots(settings);
  const stockSync = pluginSection(settings, "vodozivu").stockSync !== false;
  const [binding, setBinding] = useState(false);
  return (
    <section className="card pl-section" aria-label="Лоты с автовыдачей">
      <div className="row">
        <h3 className="grow">Лоты с автовыдачей</h3>
        {member ? null : (
          <Button small onClick={() => setBinding(true)}>
            Привязать лот
          </Button>
        )}
      </div>
      {binding ? <Binding items={items ?? []} onClose={() => setBinding(false)} /> : null}
      {lots.length ? (
        <ul className="tr-lots">
          {lots.map((lot) => (
            <LotRow key={lot.lotId} lot={lot} lots={lots} items={items} stockSync={stockSync} member={member} />
          ))}
        </ul>
      ) : (
        <div className="tr-empty">
          <b>Лотов с автовыдачей пока нет</b>
          <p className="muted">Выберите скины во вкладке «Инвентарь» и создайте лоты, или привяжите уже выставленный лот</p>
        </div>
      )}
      <p className="muted small">Наличие и включение лотов следуют за инвентарём сами</p>
    </section>
  );
}
