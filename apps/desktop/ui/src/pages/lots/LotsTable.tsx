// The table of the shown lots: selection, the stock badges, the switch and the row actions.
// Long lists draw only the rows near the view.
import { useRef, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { invoke } from "../../ipc/invoke";
import { formatMoney } from "../../lib/format";
import type { BulkMode } from "../../lots/bulk";
import type { EditorTarget } from "../../lots/editor/LotEditor";
import { rentHours, stockBadge, type RentInfo } from "../../lots/rules";
import type { HeldLot, LotItem, SectionView } from "../../lots/types";
import { Icon } from "../../ui/Icon";
import { Switch } from "../../ui/Switch";
import { toastFailure } from "../../ui/toast";

const open = (path: string) => invoke("open_zuvelo", { path }).catch((e) => toastFailure("Не получилось", e));

export interface RowContext {
  sections: Map<number, SectionView>;
  rent: Map<number, RentInfo>;
  paused: Map<number, string>;
  held: Map<number, HeldLot>;
  selected: Set<number>;
  setSelected: (update: (sel: Set<number>) => Set<number>) => void;
  busy: Set<number>;
  onToggle: (lot: LotItem, on: boolean) => Promise<void>;
  onEdit: (target: EditorTarget) => void;
  onBulk: (mode: BulkMode, ids: number[]) => void;
}

export function LotsTable({ lots, ctx }: { lots: LotItem[]; ctx: RowContext }) {
  const allChecked = lots.length > 0 && lots.every((l) => ctx.selected.has(l.id));
  return (
    <table className="lots-table">
      <thead>
        <tr>
          <th>
            <input
              type="checkbox"
              aria-label="Выбрать все"
              checked={allChecked}
              onChange={() => ctx.setSelected(() => (allChecked ? new Set() : new Set(lots.map((l) => l.id))))}
            />
          </th>
          <th>Лот</th>
          <th>Цена</th>
          <th />
          <th />
        </tr>
      </thead>
      <tbody>
        <LotRows lots={lots} render={(l) => <LotRow key={l.id} lot={l} ctx={ctx} />} />
      </tbody>
    </table>
  );
}

function LotRow({ lot: l, ctx }: { lot: LotItem; ctx: RowContext }) {
  const section = ctx.sections.get(l.nodeId);
  const info = ctx.rent.get(l.id);
  const badge = stockBadge(info);
  const hold = ctx.held.get(l.id);
  const meta = [section?.game, section?.name, l.server, l.side].filter(Boolean).join(" · ");
  return (
    <tr className={l.active ? "" : "off"}>
      <td>
        <input
          type="checkbox"
          aria-label={`Выбрать ${l.title || l.id}`}
          checked={ctx.selected.has(l.id)}
          onChange={() =>
            ctx.setSelected((sel) => {
              const n = new Set(sel);
              if (n.has(l.id)) n.delete(l.id);
              else n.add(l.id);
              return n;
            })
          }
        />
      </td>
      <td>
        <div className="lot-title">{l.title || "Без названия"}</div>
        <div className="muted small">
          {info?.hours ? `аренда · ${rentHours(info.hours)} · ` : ""}
          {meta}
          {badge ? (
            <span
              className="badge warning"
              title={hold || ctx.paused.has(l.id) ? "Выключен облаком. Облако включит его само, когда причина уйдёт" : "Остаток аккаунтов у DORade"}
            >
              {badge}
            </span>
          ) : null}
        </div>
      </td>
      <td className="num">{formatMoney(l.price, l.currency)}</td>
      <td>
        <Switch checked={l.active} label={`Активен: ${l.title || l.id}`} disabled={ctx.busy.has(l.id)} onChange={(on) => void ctx.onToggle(l, on)} />
      </td>
      <td className="lot-actions">
        <button
          type="button"
          className="icon-button"
          title="Редактировать"
          aria-label={`Редактировать ${l.title || l.id}`}
          onClick={() => ctx.onEdit({ kind: "edit", offerId: l.id, nodeId: l.nodeId })}
        >
          <Icon name="settings" size={14} />
        </button>
        <button
          type="button"
          className="icon-button"
          title="Создать похожий"
          aria-label={`Создать похожий ${l.title || l.id}`}
          onClick={() => ctx.onEdit({ kind: "similar", offerId: l.id, nodeId: l.nodeId })}
        >
          <Icon name="copy" size={14} />
        </button>
        <button
          type="button"
          className="icon-button"
          title="Открыть на Zuvelo"
          aria-label="Открыть на Zuvelo"
          onClick={() => void open(`lots/offer?id=${l.id}`)}
        >
          <Icon name="external" size={14} />
        </button>
        <button type="button" className="icon-button" title="Удалить" aria-label={`Удалить ${l.title || l.id}`} onClick={() => ctx.onBulk("delete", [l.id])}>
          <Icon name="close" size={14} />
        </button>
      </td>
    </tr>
  );
}

// Long lists draw only the rows near the view; short ones are drawn whole.
const VIRTUAL_FROM = 200;
const ROW_PX = 51;

function LotRows({ lots, render }: { lots: LotItem[]; render: (l: LotItem) => ReactNode }) {
  if (lots.length < VIRTUAL_FROM) return <>{lots.map(render)}</>;
  return <VirtualRows lots={lots} render={render} />;
}

function VirtualRows({ lots, render }: { lots: LotItem[]; render: (l: LotItem) => ReactNode }) {
  const anchor = useRef<HTMLTableRowElement>(null);
  const virtual = useVirtualizer({
    count: lots.length,
    getScrollElement: () => anchor.current?.closest(".content") ?? null,
    estimateSize: () => ROW_PX,
    // Until the scroller is measured the window's height stands in, so the first draw is
    // already a window of rows.
    initialRect: { width: 0, height: window.innerHeight },
    overscan: 12,
    // Scroll updates render with the next frame instead of inside the scroll event.
    useFlushSync: false,
    scrollMargin: offsetInScroller(anchor.current),
  });
  const items = virtual.getVirtualItems();
  const margin = virtual.options.scrollMargin;
  const top = items.length ? items[0].start - margin : 0;
  const bottom = items.length ? virtual.getTotalSize() - (items[items.length - 1].end - margin) : 0;
  return (
    <>
      <tr ref={anchor} aria-hidden style={{ height: top }} />
      {items.map((v) => render(lots[v.index]))}
      <tr aria-hidden style={{ height: Math.max(0, bottom) }} />
    </>
  );
}

function offsetInScroller(row: HTMLElement | null): number {
  const box = row?.closest(".content");
  if (!row || !box) return 0;
  return row.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
}
