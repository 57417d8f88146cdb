// The seller's lots: navigation by game, the filtered list, switches, bulk edits with undo,
// hiding from the sections and raising.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { errorMessage, invoke } from "../ipc/invoke";
import { useStore } from "../lib/store";
import { rentProducts, useCache, useStatusView } from "../plugins/stores";
import { settingsStore } from "../stores/settings";
import { navStore } from "../stores/nav";
import { dialogsOpen } from "../ui/Dialog";
import { syncTelegramLots } from "../plugins/telegram/store";
import { rentStock } from "../plugins/rent/model";
import { ConfirmButton } from "../ui/ConfirmButton";
import { EmptyState } from "../ui/EmptyState";
import { ProgressBar } from "../ui/ProgressBar";
import { Icon } from "../ui/Icon";
import { Switch } from "../ui/Switch";
import { toast, toastFailure } from "../ui/toast";
import { useBusy } from "../ui/useBusy";
import { BulkDialog, type BulkDone } from "../lots/BulkDialog";
import { formatMoney } from "../lib/format";
import { patchFrom, undoFrom, type BulkMode } from "../lots/bulk";
import { headerLine, lotWord } from "../lots/header";
import {
  FILTERS,
  filterCounts,
  groupGames,
  matchesSearch,
  passes,
  plural,
  sectionMap,
  sectionTitle,
  sortLots,
  stockBadge,
  rentHours,
  type Filter,
  type RentInfo,
  type Sort,
} from "../lots/rules";
import { SectionPicker } from "../lots/SectionPicker";
import { UploadDialog } from "../plugins/steam/UploadDialog";
import { lots as lotsStore, type UndoChange } from "../lots/store";
import type { EditorTarget } from "../lots/editor/LotEditor";
import { resaleStore, takeResale } from "../lots/resaleRequest";
import type { HeldLot, LotItem } from "../lots/types";
import "../lots/lots.css";

// The editor and the new-lot picker are modules of their own, fetched on the first press:
// the list does not evaluate them.
const LotEditor = lazy(() => import("../lots/editor/LotEditor").then((m) => ({ default: m.LotEditor })));
const NewLotPicker = lazy(() => import("../lots/editor/NewLotPicker").then((m) => ({ default: m.NewLotPicker })));

const FILTER_NAMES: Record<Filter, string> = {
  all: "Все",
  active: "Активные",
  inactive: "Выключенные",
  auto: "Автовыдача",
  low: "Мало товара",
  rent: "Аренда",
};
const SORTS: [Sort, string][] = [
  ["default", "По разделам"],
  ["priceAsc", "Сначала дешёвые"],
  ["priceDesc", "Сначала дорогие"],
  ["title", "По названию"],
];
// The server switches a held lot off again; two later reads show whether it did.
export const RECHECK_MS = [8_000, 25_000];

type Scope = { kind: "all" } | { kind: "game"; key: string } | { kind: "section"; nodeId: number };

interface RentLot {
  lotId: number;
  productId: number;
  hours: number;
}

const open = (path: string) => invoke("open_zuvelo", { path }).catch((e) => toastFailure("Не получилось", e));

function useRentInfo(): { rent: Map<number, RentInfo>; bound: Map<number, RentLot>; paused: Map<number, string> } {
  const settings = useStore(settingsStore, (s) => s.settings);
  const bound = useMemo(() => {
    const list = ((settings as unknown as { rent?: { lots?: RentLot[] } } | null)?.rent?.lots ?? []) as RentLot[];
    return new Map(list.filter((l) => l.lotId).map((l) => [l.lotId, l]));
  }, [settings]);
  // The stock badges read the rental plugin's stores; nothing is asked without bound lots.
  const status = useStatusView("rent", bound.size > 0);
  const products = useCache(rentProducts, bound.size > 0).data ?? [];
  const paused = useMemo(() => {
    const list = (Array.isArray(status.view?.paused) ? status.view.paused : []) as { lotId: number; reason: string }[];
    return new Map(list.map((p) => [p.lotId, p.reason]));
  }, [status.view]);
  const rent = useMemo(() => {
    const free = new Map(products.map((p) => [p.id, p.availableAccounts ?? null]));
    const out = new Map<number, RentInfo>();
    for (const [id, b] of bound) out.set(id, rentStock(b.hours, free.get(b.productId) ?? null, paused.get(id)));
    return out;
  }, [bound, products, paused]);
  return { rent, bound, paused };
}

export default function LotsPage() {
  const state = useStore(lotsStore.store, (s) => s);
  const snapshot = state.snapshot;
  const [query, setQuery] = useState("");
  const [scope, setScope] = useState<Scope>({ kind: "all" });
  const [filter, setFilter] = useState<Filter>("all");
  const [sort, setSort] = useState<Sort>("default");
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [expanded, setExpanded] = useState<string | null>(null);
  // The undo is taken when the dialog opens: running it changes the kept one.
  const [bulk, setBulk] = useState<{ mode: BulkMode; ids: number[]; undo: UndoChange | null } | null>(null);
  const [picker, setPicker] = useState(false);
  const [held, setHeld] = useState<Map<number, HeldLot>>(new Map());
  const [visibility, setVisibility] = useState<{ hidden?: boolean; partly?: boolean } | null>(null);
  const [undoHidden, setUndoHidden] = useState(false);
  const [now, setNow] = useState(Date.now());
  const [busy, setBusy] = useState<Set<number>>(new Set());
  const search = useRef<HTMLInputElement>(null);
  const tableRef = useRef<HTMLTableElement>(null);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const { rent, paused } = useRentInfo();
  const [editor, setEditor] = useState<EditorTarget | null>(null);
  const [newLot, setNewLot] = useState(false);
  const [uploading, setUploading] = useState(false);
  const steamOn = useStore(settingsStore, (s) => (s.settings?.steam as { enabled?: boolean } | undefined)?.enabled === true);
  const resaleWaiting = useStore(resaleStore, (s) => s.request !== null);

  // A purchase sent for re-listing opens the editor once.
  useEffect(() => {
    if (!resaleWaiting) return;
    const request = takeResale();
    if (request) setEditor({ kind: "resale", request });
  }, [resaleWaiting]);

  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  // Loads on first show and again after an account or currency reset emptied the store.
  const empty = !snapshot && !state.loading && !state.error;
  useEffect(() => {
    if (empty) void lotsStore.load();
  }, [empty]);

  useEffect(() => {
    if (!state.wait) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [state.wait]);

  // Held lots and visibility follow each new list.
  const fetchedAt = snapshot?.fetchedAt ?? null;
  useEffect(() => {
    if (fetchedAt === null) return;
    let live = true;
    invoke("lots_held")
      .then((list) => live && setHeld(new Map(((list as HeldLot[] | null) ?? []).map((h) => [h.lotId, h]))))
      .catch(() => undefined);
    invoke("lots_visibility")
      .then((v) => live && setVisibility(v as { hidden?: boolean }))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [fetchedAt]);

  // Lots of the Telegram sections are matched to the Telegram delivery after each load.
  const settingsKnown = useStore(settingsStore, (s) => s.settings !== null);
  useEffect(() => {
    if (fetchedAt === null || !settingsKnown || !snapshot) return;
    const sections = new Map(snapshot.sections.map((s) => [s.nodeId, s]));
    void syncTelegramLots(snapshot.lots.map((l) => ({ id: l.id, nodeId: l.nodeId, title: l.title, game: sections.get(l.nodeId)?.game, section: sections.get(l.nodeId)?.name })));
    // One match per loaded list.
  }, [fetchedAt, settingsKnown]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // The page stays mounted behind the others; a dialog above it keeps the keys.
      if ((e.ctrlKey || e.metaKey) && e.code === "KeyF" && navStore.get().page === "lots" && !dialogsOpen()) {
        e.preventDefault();
        search.current?.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const sections = useMemo(() => sectionMap(snapshot?.sections ?? []), [snapshot]);
  const shownSection = scope.kind === "section" ? scope.nodeId : null;
  const games = useMemo(() => groupGames(snapshot?.sections ?? [], snapshot?.lots ?? [], shownSection), [snapshot, shownSection]);
  const inScope = useMemo(() => {
    const all = snapshot?.lots ?? [];
    if (scope.kind === "all") return all;
    if (scope.kind === "section") return all.filter((l) => l.nodeId === scope.nodeId);
    const group = games.find((g) => g.key === scope.key);
    const ids = new Set(group?.sections.map((s) => s.section.nodeId) ?? []);
    return all.filter((l) => ids.has(l.nodeId));
  }, [snapshot, scope, games]);
  const searched = useMemo(() => inScope.filter((l) => matchesSearch(l, sections.get(l.nodeId), query)), [inScope, sections, query]);
  const counts = useMemo(() => filterCounts(searched, rent), [searched, rent]);
  const shown = useMemo(() => sortLots(searched.filter((l) => passes(l, filter, rent)), sort), [searched, filter, rent, sort]);

  // Selection keeps only lots still shown.
  useEffect(() => {
    setSelected((sel) => {
      if (!sel.size) return sel;
      const ids = new Set(shown.map((l) => l.id));
      const next = new Set([...sel].filter((id) => ids.has(id)));
      return next.size === sel.size ? sel : next;
    });
  }, [shown]);

  const scopeName =
    scope.kind === "all"
      ? "Все лоты"
      : scope.kind === "game"
        ? (games.find((g) => g.key === scope.key)?.name ?? "Все лоты")
        : sectionTitle(sections.get(scope.nodeId), scope.nodeId);

  const recheck = useCallback((nodeId: number) => {
    for (const ms of RECHECK_MS) {
      timers.current.push(setTimeout(() => void lotsStore.refreshSection(nodeId).catch(() => undefined), ms));
    }
  }, []);

  const toggle = async (lot: LotItem, on: boolean) => {
    setBusy((b) => new Set(b).add(lot.id));
    try {
      const outcome = (await invoke("lots_bulk", { items: [{ id: lot.id }], action: { type: on ? "activate" : "deactivate" } })) as import("../lots/types").BulkOutcome;
      const item = outcome.results.find((r) => r.id === lot.id);
      if (!item || !item.ok) {
        toast.error(on ? "Лот не включился" : "Лот не выключился", item?.message ?? undefined);
        return;
      }
      lotsStore.update({ patch: new Map([[lot.id, { active: on }]]) });
      const undo = undoFrom({ type: on ? "activate" : "deactivate" }, outcome.results);
      if (outcome.undoable && undo) {
        lotsStore.setUndo(undo);
        setUndoHidden(false);
      }
      const hold = held.get(lot.id);
      if (on && hold) {
        toast.warning("Облако выключит лот снова", `Причина: ${hold.reason}. Облако включит его само, когда причина уйдёт`);
        recheck(lot.nodeId);
      }
    } catch (e) {
      toast.error("Zuvelo не ответил", errorMessage(e));
    } finally {
      setBusy((b) => {
        const n = new Set(b);
        n.delete(lot.id);
        return n;
      });
    }
  };

  const afterBulk = ({ action, outcome }: BulkDone) => {
    const changed = outcome.results.filter((r) => r.ok && !r.skipped);
    if (action.type === "delete") {
      lotsStore.update({ remove: new Set(changed.map((r) => r.id)) });
    } else if (action.type === "activate" || action.type === "deactivate") {
      lotsStore.update({ patch: new Map(changed.map((r) => [r.id, { active: action.type === "activate" }])) });
    } else {
      const patch = patchFrom(changed);
      if (patch.size) lotsStore.update({ patch });
      for (const node of new Set(changed.map((r) => r.nodeId))) void lotsStore.refreshSection(node).catch(() => undefined);
    }
    const undo = outcome.undoable ? undoFrom(action, outcome.results) : null;
    if (undo) {
      lotsStore.setUndo(undo);
      setUndoHidden(false);
    } else if (action.type === "restore") {
      // The undo ran: only lots it could not restore are left to undo.
      const kept = lotsStore.store.get().undo;
      const failed = new Set(outcome.results.filter((r) => !r.ok).map((r) => r.id));
      const left = kept?.items.filter((i) => failed.has(i.id)) ?? [];
      lotsStore.setUndo(kept && left.length ? { ...kept, items: left } : null);
    }
  };

  const [visibilityBusy, runVisibility] = useBusy();
  const [raising, runRaise] = useBusy();
  const hideAll = (hidden: boolean) =>
    runVisibility(async () => {
    try {
      const v = (await invoke("lots_hide_all", { hidden })) as { hidden?: boolean } | null;
      setVisibility((old) => ({ ...old, hidden: v?.hidden ?? hidden }));
      if (hidden) toast.success("Все лоты скрыты", "Покупатели не найдут их в разделах Zuvelo, только в вашем профиле");
      else toast.success("Лоты снова видны", "Лоты вернулись в разделы Zuvelo");
    } catch (e) {
      toastFailure(hidden ? "Лоты не скрылись" : "Лоты не показались", e);
    }
    });

  const raise = (gameId: number, name: string, nodeIds: number[]) =>
    runRaise(async () => {
    try {
      const answer = (await invoke("lots_raise", { gameId, nodeIds })) as { raised: boolean; message?: string | null };
      if (answer.raised) toast.success("Лоты подняты", name);
      else toast.info("Zuvelo пока не даёт поднять", answer.message ?? undefined);
    } catch (e) {
      toastFailure("Не удалось поднять", e);
    }
    });

  const pickSection = async (s: { nodeId: number; gameId: number; game: string; name: string; region?: string | null }) => {
    setPicker(false);
    try {
      const found = await lotsStore.refreshSection(s.nodeId, s);
      setScope({ kind: "section", nodeId: s.nodeId });
      toast.success([s.game, s.name].join(" · "), found.length ? `Найдено лотов: ${found.length}` : "Своих лотов в этом разделе нет");
    } catch (e) {
      toastFailure("Раздел не загрузился", e);
    }
  };

  const failedSections = (snapshot?.sections ?? []).filter((s) => s.error);
  const allChecked = shown.length > 0 && shown.every((l) => selected.has(l.id));
  const openBulk = (mode: BulkMode, ids = [...selected]) => setBulk({ mode, ids, undo: lotsStore.store.get().undo });

  const renderRow = (l: LotItem) => {
                  const section = sections.get(l.nodeId);
                  const info = rent.get(l.id);
                  const badge = stockBadge(info);
                  const hold = held.get(l.id);
                  const meta = [section?.game, section?.name, l.server, l.side].filter(Boolean).join(" · ");
                  return (
                    <tr key={l.id} className={l.active ? "" : "off"}>
                      <td>
                        <input
                          type="checkbox"
                          aria-label={`Выбрать ${l.title || l.id}`}
                          checked={selected.has(l.id)}
                          onChange={() =>
                            setSelected((sel) => {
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
                              title={hold || paused.has(l.id) ? "Выключен облаком. Облако включит его само, когда причина уйдёт" : "Остаток аккаунтов у DORade"}
                            >
                              {badge}
                            </span>
                          ) : null}
                        </div>
                      </td>
                      <td className="num">{formatMoney(l.price, l.currency)}</td>
                      <td>
                        <Switch checked={l.active} label={`Активен: ${l.title || l.id}`} disabled={busy.has(l.id)} onChange={(on) => void toggle(l, on)} />
                      </td>
                      <td className="lot-actions">
                        <button type="button" className="icon-button" title="Редактировать" aria-label={`Редактировать ${l.title || l.id}`} onClick={() => setEditor({ kind: "edit", offerId: l.id, nodeId: l.nodeId })}>
                          <Icon name="settings" size={14} />
                        </button>
                        <button type="button" className="icon-button" title="Создать похожий" aria-label={`Создать похожий ${l.title || l.id}`} onClick={() => setEditor({ kind: "similar", offerId: l.id, nodeId: l.nodeId })}>
                          <Icon name="copy" size={14} />
                        </button>
                        <button type="button" className="icon-button" title="Открыть на Zuvelo" aria-label="Открыть на Zuvelo" onClick={() => void open(`lots/offer?id=${l.id}`)}>
                          <Icon name="external" size={14} />
                        </button>
                        <button type="button" className="icon-button" title="Удалить" aria-label={`Удалить ${l.title || l.id}`} onClick={() => openBulk("delete", [l.id])}>
                          <Icon name="close" size={14} />
                        </button>
                      </td>
                    </tr>
                  );
                };

  return (
    <div className="page-inner lots-page">
      <header className="lots-head">
        <div>
          <h1>Лоты</h1>
          <p className="muted" data-testid="lots-line">
            {headerLine(state, now)}
          </p>
          {state.loading ? (
            <ProgressBar thin label="Загрузка лотов" total={state.progress?.stage === "sections" ? state.progress.total : null} done={state.progress?.done} />
          ) : null}
        </div>
        <div className="lots-actions">
          <input
            ref={search}
            className="input"
            type="search"
            placeholder="Поиск по лотам, Ctrl+F"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Escape") setQuery("");
            }}
          />
          <button type="button" className="button" title="Обновить все разделы целиком" aria-label="Обновить все разделы целиком" disabled={state.loading} onClick={() => void lotsStore.load(true)}>
            <Icon name="refresh" size={16} />
          </button>
          {visibility?.hidden ? (
            <button type="button" className="button" disabled={visibilityBusy} aria-busy={visibilityBusy || undefined} onClick={() => void hideAll(false)}>
              Показать лоты
            </button>
          ) : (
            <span title="Скрыть все лоты из разделов Zuvelo. Их будет видно только в профиле, новых продаж не будет">
              <ConfirmButton confirm="Скрыть все лоты?" label="Скрыть все лоты" disabled={visibilityBusy} onConfirm={() => void hideAll(true)}>
                Скрыть все
              </ConfirmButton>
            </span>
          )}
          {steamOn ? (
            <button type="button" className="button" onClick={() => setUploading(true)}>
              Выгрузить аккаунты
            </button>
          ) : null}
          <button type="button" className="button primary" onClick={() => setNewLot(true)}>
            Новый лот
          </button>
        </div>
      </header>

      {visibility?.hidden ? (
        <div className="banner warning" role="status">
          <strong>Все лоты скрыты с Zuvelo</strong>
          <span>Покупатели видят их только в вашем профиле, в разделах их нет.</span>
          <button type="button" className="button small" disabled={visibilityBusy} aria-busy={visibilityBusy || undefined} onClick={() => void hideAll(false)}>
            Показать
          </button>
        </div>
      ) : visibility?.partly ? (
        <div className="banner" role="status">
          <strong>Zuvelo скрыл часть лотов</strong>
          <span>Часть предложений не показывается в разделах. Причину можно посмотреть в настройках Zuvelo.</span>
        </div>
      ) : null}
      {state.error ? (
        <div className="banner error" role="alert">
          <strong>Лоты не загрузились</strong>
          <span>{state.error}</span>
        </div>
      ) : null}
      {failedSections.length ? (
        <div className="banner warning">
          <strong>Не все разделы обновились</strong>
          <span>{failedSections.map((s) => [s.game, s.name, s.error].filter(Boolean).join(" · ")).join("; ")}</span>
        </div>
      ) : null}
      {state.undo && !undoHidden ? (
        <div className="banner" role="status">
          <strong>Изменения можно откатить</strong>
          <span>
            Вернуть прежние значения у {state.undo.items.length} {plural(state.undo.items.length, "лота", "лотов", "лотов")}.
          </span>
          <button type="button" className="button small" onClick={() => openBulk("undo", [])}>
            Откатить
          </button>
          <button type="button" className="button small" onClick={() => setUndoHidden(true)}>
            Скрыть
          </button>
        </div>
      ) : null}

      <div className="lots-body">
        <nav className="lots-nav" aria-label="Игры">
          <button type="button" className={scope.kind === "all" ? "nav-item on" : "nav-item"} onClick={() => setScope({ kind: "all" })}>
            Все лоты <span className="count">{snapshot?.lots.length ?? 0}</span>
          </button>
          {games.map((g) => (
            <div key={g.key} className="nav-game">
              <div className="nav-row">
                <button
                  type="button"
                  className={scope.kind === "game" && scope.key === g.key ? "nav-item on" : "nav-item"}
                  aria-expanded={expanded === g.key}
                  onClick={() => {
                    setScope({ kind: "game", key: g.key });
                    setExpanded(expanded === g.key ? null : g.key);
                  }}
                >
                  {g.name} <span className="count">{g.count}</span>
                </button>
                {g.gameId != null ? (
                  <button
                    type="button"
                    className="icon-button"
                    title="Поднять лоты этой игры"
                    aria-label={`Поднять лоты этой игры: ${g.name}`}
                    disabled={raising}
                    onClick={() => void raise(g.gameId!, g.name, g.sections.map((s) => s.section.nodeId))}
                  >
                    <Icon name="spark" size={14} />
                  </button>
                ) : null}
              </div>
              {expanded === g.key
                ? g.sections.map(({ section, count }) => (
                    <button
                      key={section.nodeId}
                      type="button"
                      className={scope.kind === "section" && scope.nodeId === section.nodeId ? "nav-item sub on" : "nav-item sub"}
                      onClick={() => setScope({ kind: "section", nodeId: section.nodeId })}
                    >
                      {section.name} <span className="count">{count}</span>
                    </button>
                  ))
                : null}
            </div>
          ))}
          <button type="button" className="nav-item" onClick={() => setPicker(true)}>
            <Icon name="plus" size={14} /> Найти в другом разделе
          </button>
        </nav>

        <div className="lots-list">
          {selected.size ? (
            <div className="lots-toolbar">
              <span>Выбрано {selected.size}</span>
              <button type="button" className="button small" onClick={() => openBulk("activate")}>
                Включить
              </button>
              <button type="button" className="button small" onClick={() => openBulk("deactivate")}>
                Выключить
              </button>
              <button type="button" className="button small" onClick={() => openBulk("price")}>
                Цена
              </button>
              <button type="button" className="button small" onClick={() => openBulk("replace")}>
                Заменить текст
              </button>
              <button type="button" className="button small" onClick={() => openBulk("delete")}>
                Удалить
              </button>
              <button type="button" className="button small" onClick={() => setSelected(new Set())}>
                Снять выделение
              </button>
            </div>
          ) : (
            <div className="lots-toolbar">
              <strong>{scopeName}</strong>
              <div className="filters" role="radiogroup" aria-label="Фильтр">
                {FILTERS.filter((f) => ["all", "active", "inactive"].includes(f) || counts[f] > 0 || filter === f).map((f) => (
                  <button key={f} type="button" role="radio" aria-checked={filter === f} className={filter === f ? "chip on" : "chip"} onClick={() => setFilter(f)}>
                    {FILTER_NAMES[f]} {counts[f]}
                  </button>
                ))}
              </div>
              <select className="input" aria-label="Сортировка" value={sort} onChange={(e) => setSort(e.target.value as Sort)}>
                {SORTS.map(([s, label]) => (
                  <option key={s} value={s}>
                    {label}
                  </option>
                ))}
              </select>
            </div>
          )}

          {!snapshot && state.loading ? (
            <div className="lots-skeleton" aria-busy="true">
              {Array.from({ length: 6 }, (_, i) => (
                <div key={i} className="skeleton-row" />
              ))}
            </div>
          ) : snapshot && snapshot.lots.length === 0 && !state.loading ? (
            <EmptyState icon="shop" title="Лотов пока нет" text="Создайте первый лот или найдите выключенные лоты в нужном разделе.">
              <button type="button" className="button primary" onClick={() => setNewLot(true)}>
                Новый лот
              </button>
            </EmptyState>
          ) : snapshot && shown.length === 0 ? (
            <EmptyState icon="inbox" title="Ничего не найдено" text="Измените поиск или фильтр." />
          ) : snapshot ? (
            <table className="lots-table" ref={tableRef}>
              <thead>
                <tr>
                  <th>
                    <input
                      type="checkbox"
                      aria-label="Выбрать все"
                      checked={allChecked}
                      onChange={() => setSelected(allChecked ? new Set() : new Set(shown.map((l) => l.id)))}
                    />
                  </th>
                  <th>Лот</th>
                  <th>Цена</th>
                  <th />
                  <th />
                </tr>
              </thead>
              <tbody>
                <LotRows lots={shown} render={renderRow} />
              </tbody>
            </table>
          ) : null}
          {snapshot && shown.length ? (
            <p className="muted small">
              {shown.length} {lotWord(shown.length)}
            </p>
          ) : null}
        </div>
      </div>

      {bulk ? (
        <BulkDialog
          mode={bulk.mode}
          lots={bulk.mode === "undo" ? [] : (snapshot?.lots ?? []).filter((l) => bulk.ids.includes(l.id))}
          undo={bulk.undo}
          onDone={afterBulk}
          onClose={() => setBulk(null)}
        />
      ) : null}
      {newLot ? (
        <Suspense fallback={null}>
          <NewLotPicker
            own={snapshot?.sections.map((s) => s.nodeId) ?? []}
            onSection={(s) => {
              setNewLot(false);
              setEditor({ kind: "new", nodeId: s.nodeId });
            }}
            onBorrowed={(borrowed) => {
              setNewLot(false);
              setEditor({ kind: "new", nodeId: borrowed.nodeId, borrowed });
            }}
            onClose={() => setNewLot(false)}
          />
        </Suspense>
      ) : null}
      {editor ? (
        <Suspense fallback={null}>
          <LotEditor
            target={editor}
            onClose={() => setEditor(null)}
            onShowSection={(nodeId) => setScope({ kind: "section", nodeId })}
          />
        </Suspense>
      ) : null}
      {uploading ? <UploadDialog onClose={() => setUploading(false)} onDone={(nodeId) => setScope({ kind: "section", nodeId })} /> : null}
      {picker ? (
        <SectionPicker
          title="Найти лоты в разделе"
          text="Выключенные лоты не видны в профиле. Выберите раздел, и мы проверим, есть ли там ваши лоты"
          own={snapshot?.sections.map((s) => s.nodeId) ?? []}
          onPick={(s) => void pickSection(s)}
          onClose={() => setPicker(false)}
        />
      ) : null}
    </div>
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
