// Held lots and the lots' visibility in the sections, read again with each new list, and
// hiding or showing all of them.
import { useEffect, useState } from "react";
import { invoke } from "../../ipc/invoke";
import type { HeldLot, LotsVisibility } from "../../lots/types";
import { toast, toastFailure } from "../../ui/toast";
import { useBusy } from "../../ui/useBusy";

export type Visibility = LotsVisibility;

export function useVisibility(fetchedAt: number | null) {
  const [held, setHeld] = useState<Map<number, HeldLot>>(new Map());
  const [visibility, setVisibility] = useState<Visibility | null>(null);
  const [visibilityBusy, runVisibility] = useBusy();

  useEffect(() => {
    if (fetchedAt === null) return;
    let live = true;
    invoke("lots_held")
      .then((list) => live && setHeld(new Map((list ?? []).map((h) => [h.lotId, h]))))
      .catch(() => undefined);
    invoke("lots_visibility")
      .then((v) => live && setVisibility(v))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [fetchedAt]);

  const hideAll = (hidden: boolean) =>
    runVisibility(async () => {
      try {
        const v = await invoke("lots_hide_all", { hidden });
        setVisibility((old) => ({ ...old, hidden: v?.hidden ?? hidden }));
        if (hidden) toast.success("Все лоты скрыты", "Покупатели не найдут их в разделах Zuvelo, только в вашем профиле");
        else toast.success("Лоты снова видны", "Лоты вернулись в разделы Zuvelo");
      } catch (e) {
        toastFailure(hidden ? "Лоты не скрылись" : "Лоты не показались", e);
      }
    });

  return { held, visibility, visibilityBusy, hideAll };
}
