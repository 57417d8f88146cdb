// What the editor was opened for, and the form and values it starts from.
import { invoke } from "../../ipc/invoke";
import type { ResaleRequest } from "../resaleRequest";
import type { BorrowResult } from "../types";
import { readyImage } from "./Images";
import { AMOUNT, DESC, GOODS, IMAGES, TITLE, variablesFrom, type EditorForm, type EditorImage, type Templates } from "./model";

export type { BorrowResult };

export type EditorTarget =
  | { kind: "edit"; offerId: number; nodeId: number }
  | { kind: "new"; nodeId: number; borrowed?: BorrowResult }
  | { kind: "similar"; offerId: number; nodeId: number }
  | { kind: "resale"; request: ResaleRequest };

export const nodeOf = (t: EditorTarget) => (t.kind === "resale" ? t.request.nodeId : t.nodeId);

export interface Similar {
  source: string;
  templates: Templates;
  vars: Record<string, string>;
  images: EditorImage[];
  copyImages: boolean;
}

export interface Loaded {
  form: EditorForm;
  values: Map<string, string>;
  images: EditorImage[];
  similar: Similar | null;
}

export async function loadTarget(target: EditorTarget): Promise<Loaded> {
  const nodeId = nodeOf(target);
  if (target.kind === "edit") {
    const form = await invoke("lots_editor", { offerId: target.offerId, nodeId });
    return { form, values: new Map(form.values), images: form.images.map((i) => readyImage(i.id, i.thumb ?? i.full)), similar: null };
  }
  const form = await invoke("lots_editor", { nodeId });
  const values = new Map(form.values);
  if (target.kind === "new" && target.borrowed) {
    for (const [k, v] of target.borrowed.values) values.set(k, v);
    const images = target.borrowed.images.map((i) => readyImage(i.id, i.thumb));
    return { form, values, images, similar: null };
  }
  if (target.kind === "resale") {
    for (const [k, v] of Object.entries(target.request.values)) values.set(k, v);
    return { form, values, images: [], similar: null };
  }
  if (target.kind === "similar") {
    const source = await invoke("lots_editor", { offerId: target.offerId, nodeId });
    const known = new Set(form.controls.map((c) => c.name));
    // Goods and stock belong to each lot on its own.
    for (const [k, v] of source.values) if (known.has(k) && k !== GOODS && k !== AMOUNT && k !== IMAGES) values.set(k, v);
    const texts: Record<string, string> = {};
    for (const name of [TITLE.ru, TITLE.en, DESC.ru, DESC.en]) texts[name] = values.get(name) ?? "";
    const templates = variablesFrom([texts[TITLE.ru], texts[TITLE.en]], texts);
    const similar: Similar = {
      source: texts[TITLE.ru],
      templates,
      vars: Object.fromEntries(templates.vars.map((v) => [v.key, v.value])),
      images: source.images.map((i) => readyImage(i.id, i.thumb ?? i.full)),
      copyImages: false,
    };
    return { form, values, images: [], similar };
  }
  return { form, values, images: [], similar: null };
}
