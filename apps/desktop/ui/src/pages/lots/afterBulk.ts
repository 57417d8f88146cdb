// A finished bulk edit goes into the list, and its undo is kept (or trimmed after an undo).
import type { BulkDone } from "../../lots/BulkDialog";
import { patchFrom, undoFrom } from "../../lots/bulk";
import { lots as lotsStore } from "../../lots/store";

export function afterBulk({ action, outcome }: BulkDone, onUndo: () => void) {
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
    onUndo();
  } else if (action.type === "restore") {
    // The undo ran: only lots it could not restore are left to undo.
    const kept = lotsStore.store.get().undo;
    const failed = new Set(outcome.results.filter((r) => !r.ok).map((r) => r.id));
    const left = kept?.items.filter((i) => failed.has(i.id)) ?? [];
    lotsStore.setUndo(kept && left.length ? { ...kept, items: left } : null);
  }
}
