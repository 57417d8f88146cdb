// "Инвентарь": the CS2 inventory of the connected account, like items together, with what
// each is already doing (sold in a lot, in a trade, under a trade lock); chosen items
// become lots in the wizard.
import { useMemo, useState } from "react";
import { plural } from "../../home/rules";
import { dateTime, timeOfDay, toDate } from "../../lib/format";
import { useStore } from "../../lib/store";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { groupItems, itemsWord, lotsOfItem, matchesItem, tradeLots, type InventoryItem, type ItemGroup, type TradeLot } from "./model";
import { useItemImage } from "./picture";
import { Notice } from "../../ui/Notice";

export function ItemPicture({ item, size = 96 }: { item: InventoryItem; size?: number }) {
  const data = useItemImage(item.image);
  return (
    <span className="tr-pic" style={{ width: size, height: size * 0.75 }}>
      {data ? <img src={data} alt="" /> : null}
    </span>
  );
}

function lockText(group: ItemGroup): string | null {
  const locked = group.items.filter((i) => !i.tradable);
  if (!locked.length) return null;
  const until = locked.map((i) => i.lockedUntil).filter((t): t is number => t !== null);
  if (until.length) return `Пока нельзя передать · до ${dateTime(toDate(Math.min(...until)))}`;
  return "Обмен пока закрыт";
}

function soldText(group: ItemGroup, lots: TradeLot[]): string | null {
  const ids = new Set(group.items.flatMap((i) => lotsOfItem(i, lots)).map((l) => l.lotId));
  if (!ids.size) return null;
  return ids.size === 1 ? "Уже продаётся в лоте" : `Продаётся в лотах: ${ids.size}`;
}

function GroupCard({ group, lots, chosen, onToggle, member }: { group: ItemGroup; lots: TradeLot[]; chosen: boolean; onToggle: () => void; member: boolean }) {
  const s = group.sample;
  const reserved = group.items.filter((i) => i.reserved).length;
  const lock = lockText(group);
  const sold = soldText(group, lots);
  return (
    <li className={chosen ? "tr-item on" : "tr-item"} data-asset={s.assetId}>
      <button
        type="button"
        className="tr-item-body"
        aria-pressed={chosen}
        disabled={member}
        onClick={onToggle}
        aria-label={`${s.label}${group.items.length > 1 ? ` × ${group.items.length}` : ""}`}
      >
        <ItemPicture item={s} />
        <span className="tr-item-name">
          <b className="tr-item-label" title={s.label}>
            {s.label}
          </b>
          {group.items.length > 1 ? <span className="chip">× {group.items.length}</span> : null}
        </span>
        <span className="muted small tr-item-facts">{[s.wear, s.rarity].filter(Boolean).join(" · ") || s.type}</span>
        <span className="tr-tags">
          {s.stickers.length ? <span className="chip">{s.stickers.length} накл.</span> : null}
          {s.nameTag ? (
            <span className="chip" title={s.nameTag}>
              ярлык
            </span>
          ) : null}
          {sold ? <span className="chip on">{sold}</span> : null}
          {reserved ? <span className="chip warn">В трейде: {reserved}</span> : null}
        </span>
        {lock ? <span className="small tone-warning">{lock}</span> : null}
      </button>
    </li>
  );
}

export function Inventory({
  items,
  loading,
  error,
  updatedAt,
  member,
  onReload,
  onCreate,
}: {
  items: InventoryItem[] | null;
  loading: boolean;
  error: string | null;
  updatedAt: number | null;
  member: boolean;
  onReload: () => void;
  onCreate: (groups: ItemGroup[]) => void;
}) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const lots = tradeLots(settings);
  const [query, setQuery] = useState("");
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const groups = useMemo(() => groupItems(items ?? []), [items]);
  const shown = groups.filter((g) => !query.trim() || g.items.some((i) => matchesItem(i, query)));
  const picked = groups.filter((g) => chosen.has(g.key));
  const count = picked.reduce((n, g) => n + g.items.length, 0);
  const toggle = (key: string) =>
    setChosen((old) => {
      const next = new Set(old);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  return (
    <section className="card pl-section" aria-label="Инвентарь">
      <div className="row tr-inv-head">
        <h3 className="grow">Инвентарь CS2</h3>
        {updatedAt ? <span className="muted small">Обновлено {timeOfDay(toDate(updatedAt))}</span> : null}
        <Button small disabled={loading} onClick={onReload}>
          Обновить инвентарь
        </Button>
      </div>
      {error ? (
        <Notice as="div" alert>
          Инвентарь не загрузился: {error}{" "}
          <Button small variant="ghost" onClick={onReload}>
            Повторить
          </Button>
        </Notice>
      ) : null}
      {items === null && (loading || !updatedAt || error) ? (
        error ? null : (
          <p className="muted">Загружаем инвентарь…</p>
        )
      ) : !items?.length ? (
        <div className="tr-empty">
          <b>В инвентаре CS2 пусто</b>
          <p className="muted">Перекиньте скины на подключённый аккаунт и обновите инвентарь</p>
        </div>
      ) : (
        <>
          <input
            className="input tr-search"
            type="search"
            aria-label="Найти скин"
            placeholder="Найти скин: awp азимов, керамбит, наклейка"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          {shown.length ? (
            <ul className="tr-items">
              {shown.map((g) => (
                <GroupCard key={g.key} group={g} lots={lots} chosen={chosen.has(g.key)} onToggle={() => toggle(g.key)} member={member} />
              ))}
            </ul>
          ) : (
            <div className="tr-empty">
              <b>Ничего не нашлось</b>
              <p className="muted">Попробуйте другое название или сбросьте фильтр</p>
            </div>
          )}
          {picked.length && !member ? (
            <div className="row tr-selection">
              <span className="grow">Выбрано {itemsWord(count)}</span>
              <Button small variant="ghost" onClick={() => setChosen(new Set())}>
                Снять выбор
              </Button>
              <Button variant="primary" onClick={() => onCreate(picked)}>
                Создать {plural(picked.length, "лот", "лоты", "лоты")}
              </Button>
            </div>
          ) : null}
        </>
      )}
    </section>
  );
}
