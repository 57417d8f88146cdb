// One lot switched on or off from its row, with undo and the cloud's hold warning.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage, invoke } from "../../ipc/invoke";
import { undoFrom } from "../../lots/bulk";
import { lots as lotsStore } from "../../lots/store";
import type { HeldLot, LotItem } from "../../lots/types";
import { toast } from "../../ui/toast";

// The server switches a held lot off again; two later reads show whether it did.
export const RECHECK_MS = [8_000, 25_000];

export function useLotSwitch(held: Map<number, HeldLot>, onUndo: () => void) {
  const [busy, setBusy] = useState<Set<number>>(new Set());
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);

  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const recheck = useCallback((nodeId: number) => {
    for (const ms of RECHECK_MS) {
      timers.current.push(setTimeout(() => void lotsStore.refreshSection(nodeId).catch(() => undefined), ms));
    }
  }, []);

  const toggle = async (lot: LotItem, on: boolean) => {
    setBusy((b) => new Set(b).add(lot.id));
    try {
      const outcome = await invoke("lots_bulk", { items: [{ id: lot.id }], action: { type: on ? "activate" : "deactivate" } });
      const item = outcome.results.find((r) => r.id === lot.id);
      if (!item || !item.ok) {
        toast.error(on ? "Лот не включился" : "Лот не выключился", item?.message ?? undefined);
        return;
      }
      lotsStore.update({ patch: new Map([[lot.id, { active: on }]]) });
      const undo = undoFrom({ type: on ? "activate" : "deactivate" }, outcome.results);
      if (outcome.undoable && undo) {
        lotsStore.setUndo(undo);
        onUndo();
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

  return { busy, toggle };
}
