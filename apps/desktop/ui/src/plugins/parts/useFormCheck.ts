// The lot wizard's check of the picked sections' new-lot forms: choices a chosen row leaves
// empty block the creation ("block") or are only shown ("warn").
import { useEffect, useState } from "react";
import { invoke } from "../../ipc/invoke";
import type { EditorForm } from "../../lots/editor/model";
import { formNotes, missingChoices, placeOf, type WizardPricing, type WizardRow } from "./wizard";

export function useFormCheck(
  formCheck: "block" | "warn" | undefined,
  rows: WizardRow[],
  nodes: Record<string, number | null>,
  pricing: WizardPricing | undefined,
) {
  // New-lot forms of the picked sections, read once per section.
  const [forms, setForms] = useState<Record<number, EditorForm | "loading" | null>>({});
  const pickedNodes = Object.values(nodes).filter((n): n is number => typeof n === "number");
  useEffect(() => {
    if (!formCheck) return;
    for (const node of pickedNodes) {
      if (node in forms) continue;
      setForms((all) => ({ ...all, [node]: "loading" }));
      invoke("lots_editor", { nodeId: node })
        .then((form) => setForms((all) => ({ ...all, [node]: form })))
        // An unreadable form leaves the check to the marketplace's answer.
        .catch(() => setForms((all) => ({ ...all, [node]: null })));
    }
  }, [pickedNodes.join(",")]); // eslint-disable-line react-hooks/exhaustive-deps -- each picked section's form is asked once
  const formGaps = rows
    .filter((r) => r.on && !r.existing && typeof nodes[placeOf(r)] === "number")
    .map((r) => {
      const form = forms[nodes[placeOf(r)] as number];
      return { name: r.item.name, missing: form && form !== "loading" ? missingChoices(form, r, pricing) : [] };
    });
  const formBlocks = formCheck === "block" ? formNotes(formGaps, "block") : [];
  const formWarnings = formCheck === "warn" ? formNotes(formGaps, "warn") : [];
  const checking = formCheck ? pickedNodes.some((n) => forms[n] === "loading") : false;
  return { formBlocks, formWarnings, checking };
}
