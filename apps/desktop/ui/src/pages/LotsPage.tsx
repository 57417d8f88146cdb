// The seller's lots: navigation by game, the filtered list, switches, bulk edits with undo,
// hiding from the sections and raising.
import { useEffect, useMemo, useRef, useState } from "react";
import { useStore } from "../lib/store";
import { settingsStore } from "../stores/settings";
import { syncTelegramLots } from "../plugins/telegram/store";
import { EmptyState } from "../ui/EmptyState";
import { Button } from "../ui/Button";
import { toast, toastFailure } from "../ui/toast";
import type { BulkMode } from "../lots/bulk";
import { lotWord } from "../lots/header";
import { filterCounts, groupGames, matchesSearch, passes, sectionMap, sectionTitle, sortLots, type Filter, type Sort } from "../lots/rules";
import { lots as lotsStore } from "../lots/store";
import { afterBulk } from "./lots/afterBulk";
import { LotsBanners, LotsHeader } from "./lots/LotsHeader";
import { LotsDialogs, type PickedSection } from "./lots/LotsDialogs";
import { LotsTable } from "./lots/LotsTable";
import { FilterBar, SelectionBar } from "./lots/LotsToolbar";
import type { Scope } from "./lots/scope";
import { SectionNav } from "./lots/SectionNav";
import { useLotsDialogs } from "./lots/useLotsDialogs";
import { useLotSwitch } from "./lots/useLotSwitch";
import { useRentInfo } from "./lots/useRentInfo";
import { useVisibility } from "./lots/useVisibility";
import "../lots/lots.css";

export { RECHECK_MS } from "./lots/useLotSwitch";

export default function LotsPage() {
  const state = useStore(lotsStore.store, (s) => s);
  const snapshot = state.snapshot;
  const [query, setQuery] = useState("");
  const [scope, setScope] = useState<Scope>({ kind: "all" });
  const [filter, setFilter] = useState<Filter>("all");
  const [sort, setSort] = useState<Sort>("default");
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [undoHidden, setUndoHidden] = useState(false);
  const { rent, paused } = useRentInfo();
  const dialogs = useLotsDialogs();
  // Held lots and visibility follow each new list.
  const fetchedAt = snapshot?.fetchedAt ?? null;
  const { held, visibility, visibilityBusy, hideAll } = useVisibility(fetchedAt);
  const showUndo = () => setUndoHidden(false);
  const { busy, toggle } = useLotSwitch(held, showUndo);

  // Loads on first show and again after an account or currency reset emptied the store.
  const empty = !snapshot && !state.loading && !state.error;
  useEffect(() => {
    if (empty) void lotsStore.load();
  }, [empty]);

  // Lots of the Telegram sections are matched to the Telegram delivery after each load.
  const settingsKnown = useStore(settingsStore, (s) => s.settings !== null);
  const matchedAt = useRef<typeof fetchedAt>(null);
  useEffect(() => {
    // One match per loaded list.
    if (fetchedAt === null || !settingsKnown || !snapshot || matchedAt.current === fetchedAt) return;
    matchedAt.current = fetchedAt;
    const sections = new Map(snapshot.sections.map((s) => [s.nodeId, s]));
    void syncTelegramLots(
      snapshot.lots.map((l) => ({ id: l.id, nodeId: l.nodeId, title: l.title, game: sections.get(l.nodeId)?.game, section: sections.get(l.nodeId)?.name })),
    );
  }, [fetchedAt, settingsKnown, snapshot]);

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
  const shown = useMemo(
    () =>
      sortLots(
        searched.filter((l) => passes(l, filter, rent)),
        sort,
      ),
    [searched, filter, rent, sort],
  );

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

  const pickSection = async (s: PickedSection) => {
    dialogs.setPicker(false);
    try {
      const found = await lotsStore.refreshSection(s.nodeId, s);
      setScope({ kind: "section", nodeId: s.nodeId });
      toast.success([s.game, s.name].join(" · "), found.length ? `Найдено лотов: ${found.length}` : "Своих лотов в этом разделе нет");
    } catch (e) {
      toastFailure("Раздел не загрузился", e);
    }
  };

  const openBulk = (mode: BulkMode, ids = [...selected]) => dialogs.openBulk(mode, ids);
  const showSection = (nodeId: number) => setScope({ kind: "section", nodeId });

  return (
    <div className="page-inner lots-page">
      <LotsHeader
        state={state}
        query={query}
        setQuery={setQuery}
        visibility={visibility}
        visibilityBusy={visibilityBusy}
        hideAll={hideAll}
        onUpload={() => dialogs.setUploading(true)}
        onNewLot={() => dialogs.setNewLot(true)}
      />
      <LotsBanners
        state={state}
        visibility={visibility}
        visibilityBusy={visibilityBusy}
        hideAll={hideAll}
        undoHidden={undoHidden}
        onUndo={() => openBulk("undo", [])}
        onHideUndo={() => setUndoHidden(true)}
      />

      <div className="lots-body">
        <SectionNav games={games} total={snapshot?.lots.length ?? 0} scope={scope} setScope={setScope} onFind={() => dialogs.setPicker(true)} />

        <div className="lots-list">
          {selected.size ? (
            <SelectionBar count={selected.size} onBulk={(mode) => openBulk(mode)} onClear={() => setSelected(new Set())} />
          ) : (
            <FilterBar title={scopeName} counts={counts} filter={filter} setFilter={setFilter} sort={sort} setSort={setSort} />
          )}

          {!snapshot && state.loading ? (
            <div className="lots-skeleton" aria-busy="true">
              {Array.from({ length: 6 }, (_, i) => (
                <div key={i} className="skeleton-row" />
              ))}
            </div>
          ) : snapshot && snapshot.lots.length === 0 && !state.loading ? (
            <EmptyState icon="shop" title="Лотов пока нет" text="Создайте первый лот или найдите выключенные лоты в нужном разделе.">
              <Button variant="primary" onClick={() => dialogs.setNewLot(true)}>
                Новый лот
              </Button>
            </EmptyState>
          ) : snapshot && shown.length === 0 ? (
            <EmptyState icon="inbox" title="Ничего не найдено" text="Измените поиск или фильтр." />
          ) : snapshot ? (
            <LotsTable
              lots={shown}
              ctx={{ sections, rent, paused, held, selected, setSelected, busy, onToggle: toggle, onEdit: dialogs.setEditor, onBulk: openBulk }}
            />
          ) : null}
          {snapshot && shown.length ? (
            <p className="muted small">
              {shown.length} {lotWord(shown.length)}
            </p>
          ) : null}
        </div>
      </div>

      <LotsDialogs
        dialogs={dialogs}
        snapshot={snapshot}
        onBulkDone={(done) => afterBulk(done, showUndo)}
        onShowSection={showSection}
        onPickSection={(s) => void pickSection(s)}
      />
    </div>
  );
}
