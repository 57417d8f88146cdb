// A lot the seller already has is updated by a wizard through its own form: the form is read
// and sent back with the wizard's values put in, so the seller's other values stay.
import { invoke, normalizeError } from "../../ipc/invoke";
import type { EditorForm, Pairs } from "../../lots/editor/model";
import { withValues } from "./wizard";

export interface LotUpdate {
  ok: boolean;
  message: string | null;
}

export async function updateOwnLot(lot: { offerId: number; nodeId: number }, pairs: Pairs | ((form: EditorForm) => Pairs)): Promise<LotUpdate> {
  try {
    const form = await invoke("lots_editor", { offerId: lot.offerId, nodeId: lot.nodeId });
    const values = typeof pairs === "function" ? pairs(form) : withValues(form, pairs);
    const answer = await invoke("lots_save", { values });
    if (answer?.done === true) return { ok: true, message: null };
    const fields = Array.isArray(answer?.errors) ? answer.errors.map(([, m]) => m).filter(Boolean) : [];
    return { ok: false, message: answer?.error || fields.join(" ") || "Zuvelo не подтвердил сохранение" };
  } catch (e) {
    return { ok: false, message: normalizeError(e).message };
  }
}
