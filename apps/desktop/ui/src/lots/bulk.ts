// Bulk edits: what an action is called, how its results add up, what undo keeps.
import { invoke, listen } from "../ipc/invoke";
import type { UndoChange } from "./store";
import type { BulkAction, BulkOutcome, BulkResult, LotItem } from "./types";

export type BulkMode = "activate" | "deactivate" | "delete" | "price" | "replace" | "undo";

export const UNDO_LABELS: Record<BulkAction["type"], string> = {
  activate: "Откатить включение",
  deactivate: "Откатить выключение",
  delete: "Откатить удаление",
  price: "Откатить смену цены",
  replace: "Откатить замену текста",
  restore: "Откатить откат",
};

export const BULK_TITLES: Record<Exclude<BulkMode, "undo">, string> = {
  activate: "Включить лоты",
  deactivate: "Выключить лоты",
  delete: "Удалить лоты",
  price: "Изменить цену",
  replace: "Заменить текст",
};

// What the saved lots now show, from the fields each result wrote: the rows change at
// once, before the sections are read again.
export function patchFrom(results: BulkResult[]): Map<number, Partial<LotItem>> {
  const patch = new Map<number, Partial<LotItem>>();
  for (const r of results) {
    if (!r.ok || r.skipped) continue;
    const p: Partial<LotItem> = {};
    for (const [field, value] of r.after) {
      if (field === "active") p.active = value === "on";
      else if (field === "price" && value.trim() !== "" && Number.isFinite(Number(value))) p.price = Number(value);
    }
    if (Object.keys(p).length) patch.set(r.id, p);
  }
  return patch;
}

export function undoFrom(action: BulkAction, results: BulkResult[]): UndoChange | null {
  const items = results.filter((r) => r.ok && !r.skipped && r.before.length).map((r) => ({ id: r.id, restore: r.before }));
  return items.length ? { label: UNDO_LABELS[action.type], items } : null;
}

// Results by lot id: a retry replaces the earlier result of the same lot only.
export function mergeResults(earlier: BulkResult[], later: BulkResult[]): BulkResult[] {
  const byId = new Map(earlier.map((r) => [r.id, r]));
  for (const r of later) byId.set(r.id, r);
  return [...byId.values()];
}

export function failedIds(results: BulkResult[]): number[] {
  return results.filter((r) => !r.ok).map((r) => r.id);
}

export function tally(results: BulkResult[]) {
  let ok = 0;
  let skipped = 0;
  let failed = 0;
  for (const r of results) {
    if (!r.ok) failed += 1;
    else if (r.skipped) skipped += 1;
    else ok += 1;
  }
  return { ok, skipped, failed };
}

export type BulkItem = { id: number; restore?: [string, string][] };

// One run: items stream in through "lots-bulk-item", the answer has them all.
export async function runBulk(items: BulkItem[], action: BulkAction, onItem: (r: BulkResult) => void, onWait: (seconds: number) => void): Promise<BulkOutcome> {
  const offs = [listen<BulkResult>("lots-bulk-item", onItem), listen<number>("lots-wait", onWait)];
  try {
    return await invoke("lots_bulk", { items, action });
  } finally {
    offs.forEach((off) => off());
  }
}
