// Saving the lot (with what follows a save: the switch, the plugins' bindings) and
// deleting it.
import { useRef, useState } from "react";
import { errorMessage, invoke } from "../../ipc/invoke";
import { toast } from "../../ui/toast";
import { useBusy } from "../../ui/useBusy";
import { lots as lotsStore } from "../store";
import { afterSave } from "./afterSave";
import { formPairs, type Control, type EditorForm } from "./model";
import type { RentChoice } from "./PluginPanels";
import type { EditorTarget } from "./target";

export interface SaveInput {
  target: EditorTarget;
  form: EditorForm | null;
  values: Map<string, string>;
  visible: Control[];
  offerId: number;
  nodeId: number;
  titleRu: string;
  wantActive: boolean;
  telegram: Parameters<typeof afterSave>[0]["telegram"];
  rentSection: boolean;
  rentChoice: RentChoice;
  // Whether the list already holds the lot's section.
  sectionShown: boolean;
  onClose: () => void;
  onShowSection?: (nodeId: number) => void;
}

export function useLotSave(input: SaveInput) {
  const [errors, setErrors] = useState<Map<string, string>>(new Map());
  const [general, setGeneral] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [deleteArmed, setDeleteArmed] = useState(false);
  const [deleting, runDelete] = useBusy();
  // A second press before the page has drawn the button off would save the lot twice.
  const savingNow = useRef(false);

  const save = async () => {
    const { form, values, visible, offerId, nodeId, titleRu, rentChoice, target } = input;
    if (!form || savingNow.current) return;
    savingNow.current = true;
    setSaving(true);
    setGeneral(null);
    setErrors(new Map());
    try {
      const pairs = formPairs(form, values);
      const answer = await invoke("lots_save", { values: pairs });
      if (!answer.done) {
        const onForm = new Set(visible.map((c) => c.name));
        const mine = new Map(answer.errors.filter(([f]) => onForm.has(f)));
        const others = answer.errors.filter(([f]) => !onForm.has(f)).map(([, m]) => m);
        setErrors(mine);
        setGeneral(answer.error || others.join(" ") || (mine.size ? null : "Zuvelo не подтвердил сохранение"));
        return;
      }
      const isNew = !offerId;
      toast.success(isNew ? "Лот создан" : "Лот сохранён", titleRu || undefined);
      input.onClose();
      const product = rentChoice.productId ? { productId: rentChoice.productId, product: rentChoice.product ?? "", hours: rentChoice.hours } : null;
      await afterSave({
        offerId,
        nodeId,
        title: titleRu,
        wantActive: input.wantActive,
        telegram: input.telegram,
        rent: input.rentSection ? product : undefined,
        resaleOrder: target.kind === "resale" ? target.request.order : null,
      });
      if (isNew && !input.sectionShown) input.onShowSection?.(nodeId);
    } catch (e) {
      setGeneral(errorMessage(e));
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  const remove = () =>
    runDelete(async () => {
      const { offerId, titleRu } = input;
      try {
        const answer = await invoke("lots_delete", { offerId });
        if (!answer?.done) {
          toast.error("Zuvelo не удалил лот", answer?.error ?? undefined);
          return;
        }
        toast.success("Лот удалён", titleRu || undefined);
        lotsStore.update({ remove: new Set([offerId]) });
        input.onClose();
      } catch (e) {
        toast.error("Zuvelo не удалил лот", errorMessage(e));
      } finally {
        setDeleteArmed(false);
      }
    });

  return { errors, general, saving, save, deleteArmed, setDeleteArmed, deleting, remove };
}
