// The seller's lots, shared by the pages: the cached list first, then the listing with its
// events merged in as they come.
import { invoke, listen, normalizeError } from "../ipc/invoke";
import { createStore } from "../lib/store";
import { onAccountReset } from "../stores/session";
import { mergeSection } from "./rules";
import type { LotItem, LotsProgress, LotsView, SectionView } from "./types";

export interface UndoChange {
  label: string;
  items: { id: number; restore: [string, string][] }[];
}

export interface LotsState {
  snapshot: LotsView | null;
  loading: boolean;
  progress: LotsProgress | null;
  // Seconds the marketplace asked to wait, as announced; the page counts it down.
  wait: { seconds: number; at: number } | null;
  error: string | null;
  undo: UndoChange | null;
}

const EMPTY: LotsState = { snapshot: null, loading: false, progress: null, wait: null, error: null, undo: null };

export function createLots(now: () => number = Date.now) {
  const store = createStore<LotsState>({ ...EMPTY });
  let generation = 0;
  // Local edits are numbered; a read that started before an edit of a lot answers with
  // the lot as it was, so the shown row wins over that answer.
  let edits = 0;
  const editedAt = new Map<number, number>();
  const removedAt = new Map<number, number>();
  const sectionReads = new Map<number, number>();

  const keepEdits = (fresh: LotItem[], since: number): LotItem[] => {
    if (edits === since) return fresh;
    const shown = new Map((store.get().snapshot?.lots ?? []).map((l) => [l.id, l]));
    const out: LotItem[] = [];
    for (const l of fresh) {
      if ((removedAt.get(l.id) ?? -1) > since) continue;
      const mine = shown.get(l.id);
      out.push((editedAt.get(l.id) ?? -1) > since && mine ? mine : l);
    }
    return out;
  };

  const putSection = (section: SectionView, lots: LotItem[]) => {
    const snap = store.get().snapshot;
    if (!snap) {
      store.set({ snapshot: { lots, sections: [section], fetchedAt: 0, fullAt: 0 } });
      return;
    }
    const known = snap.sections.some((s) => s.nodeId === section.nodeId);
    const sections = known ? snap.sections.map((s) => (s.nodeId === section.nodeId ? section : s)) : [...snap.sections, section];
    store.set({ snapshot: { ...snap, sections, lots: mergeSection(snap.lots, section.nodeId, lots) } });
  };

  async function load(full = false): Promise<void> {
    if (store.get().loading) return;
    const gen = generation;
    const since = edits;
    store.set({ loading: true, error: null });
    const offs = [
      listen<LotsProgress>("lots-progress", (p) => {
        if (gen === generation) store.set({ progress: p });
      }),
      listen<LotsView>("lots-partial", (view) => {
        if (gen === generation && !store.get().snapshot) store.set({ snapshot: view });
      }),
      listen<{ section: SectionView; lots: LotItem[] }>("lots-section", (p) => {
        if (gen === generation) putSection(p.section, keepEdits(p.lots, since));
      }),
      listen<number>("lots-wait", (seconds) => {
        if (gen === generation) store.set({ wait: { seconds, at: now() } });
      }),
    ];
    try {
      if (!store.get().snapshot) {
        try {
          const cached = await invoke("lots_cached");
          if (gen === generation && cached && !store.get().snapshot) store.set({ snapshot: cached });
        } catch {
          // The listing below still runs; a missing cache is no fault.
        }
      }
      const answer = await invoke("lots_list", { full });
      if (gen === generation) store.set({ snapshot: { ...answer, lots: keepEdits(answer.lots, since) } });
    } catch (reason) {
      if (gen === generation) store.set({ error: normalizeError(reason).message });
    } finally {
      offs.forEach((off) => off());
      if (gen === generation) store.set({ loading: false, progress: null, wait: null });
    }
  }

  async function refreshSection(nodeId: number, info?: Partial<SectionView>): Promise<LotItem[]> {
    const gen = generation;
    const since = edits;
    const read = (sectionReads.get(nodeId) ?? 0) + 1;
    sectionReads.set(nodeId, read);
    await invoke("lots_remember", { nodeId });
    const lots = await invoke("lots_section", { nodeId });
    // A later read of the same section answers for it.
    if (gen !== generation || sectionReads.get(nodeId) !== read) return lots;
    const known = store.get().snapshot?.sections.find((s) => s.nodeId === nodeId);
    const section: SectionView = known ?? {
      nodeId,
      gameId: info?.gameId ?? null,
      game: info?.game ?? null,
      region: info?.region ?? null,
      name: info?.name || `Раздел ${nodeId}`,
      scanned: true,
      error: null,
    };
    putSection(section, keepEdits(lots, since));
    return lots;
  }

  // Applies a change to the shown lots: changed fields by id, or removal.
  function update(change: { patch?: Map<number, Partial<LotItem>>; remove?: Set<number> }): void {
    const snap = store.get().snapshot;
    if (!snap) return;
    edits += 1;
    for (const id of change.remove ?? []) removedAt.set(id, edits);
    for (const id of change.patch?.keys() ?? []) editedAt.set(id, edits);
    let lots = snap.lots;
    if (change.remove) lots = lots.filter((l) => !change.remove!.has(l.id));
    if (change.patch) lots = lots.map((l) => (change.patch!.has(l.id) ? { ...l, ...change.patch!.get(l.id) } : l));
    store.set({ snapshot: { ...snap, lots } });
  }

  function setUndo(undo: UndoChange | null): void {
    store.set({ undo });
  }

  // Also drops the kept undo values: they hold prices of the account's old currency.
  function reset(): void {
    generation += 1;
    store.replace({ ...EMPTY });
  }

  return { store, load, refreshSection, update, setUndo, reset };
}

export const lots = createLots();
onAccountReset(() => lots.reset());
