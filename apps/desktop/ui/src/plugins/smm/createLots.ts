// Creation for the "Новые лоты" wizard: the seller's own lots are updated through their
// forms, then each section's new lots are created in one request and bound at once.
import { invoke, normalizeError } from "../../ipc/invoke";
import { ACTIVE, DESC, PRICE, TITLE, type Pairs } from "../../lots/editor/model";
import type { MyLot } from "../../settings/automation/parts";
import { toast } from "../../ui/toast";
import { savePluginSection } from "../parts/Sections";
import { updateOwnLot } from "../parts/updateLot";
import { readCreator, type Creator } from "./creator";
import { bindingOf } from "./model";
import { formParameters, kindField, type Batch, type Row } from "./wizardModel";

export interface CreateResult {
  lines: string[];
  bound: number;
  updated: number;
  tone: "ok" | "warn";
}

export interface CreateInput {
  creatable: Row[];
  // The own lot each row updates instead of creating one.
  owns: Map<number, MyLot | null>;
  nodes: Batch[];
  priceOf: (r: Row) => number;
  // The template as saved, and as the seller has it now.
  creator: Creator;
  template: Creator;
  active: boolean;
  // One more lot is done (an own lot updated).
  onItem: () => void;
}

export async function createLots({ creatable, owns, nodes, priceOf, creator, template, active, onItem }: CreateInput): Promise<CreateResult> {
  const lines: string[] = [];
  let bound = 0;
  let unnumbered = 0;
  let tone: "ok" | "warn" = "ok";
  const keptFields: Record<string, Record<string, string>> = { ...creator.fields };
  const updated: { row: Row; lot: MyLot }[] = [];
  // Own lots first, each through its own form with the row's texts and price.
  for (const r of creatable.filter((x) => owns.get(x.key))) {
    const lot = owns.get(r.key)!;
    const saved = await updateOwnLot({ offerId: lot.id, nodeId: lot.nodeId }, [
      [TITLE.ru, r.title.trim()],
      [TITLE.en, r.titleEn.trim()],
      [DESC.ru, r.descRu],
      [DESC.en, r.descEn],
      [PRICE, String(priceOf(r))],
    ]);
    onItem();
    if (saved.ok) updated.push({ row: r, lot });
    else {
      lines.push(`${r.title.trim()}: ${saved.message}`);
      tone = "warn";
    }
  }
  if (updated.length) {
    await savePluginSection("smm", (s) => {
      const ids = new Set(updated.map((u) => u.lot.id));
      const keep = (Array.isArray(s.lots) ? s.lots : []).filter((l: { lotId?: unknown }) => !ids.has(l?.lotId as number));
      return {
        lots: [...keep, ...updated.map((u) => bindingOf({ id: u.lot.id, nodeId: u.lot.nodeId, title: u.row.title.trim() }, u.row.service, u.row.pack))],
      };
    });
  }
  for (const batch of nodes) {
    const node = String(batch.node.nodeId);
    const base = new Map<string, string>(formParameters(batch.form));
    for (const [name, value] of Object.entries(creator.fields[node] ?? {})) base.set(name, value);
    const kindNames = new Set<string>();
    const lots = batch.rows.map((r) => {
      const values = new Map(base);
      const kind = kindField(batch.form, r.service);
      if (kind) {
        values.set(kind[0], kind[1]);
        kindNames.add(kind[0]);
      }
      values.set(TITLE.ru, r.title.trim());
      values.set(TITLE.en, r.titleEn.trim());
      values.set(DESC.ru, r.descRu);
      values.set(DESC.en, r.descEn);
      values.set(PRICE, String(priceOf(r)));
      values.set(ACTIVE, active ? "on" : "");
      return { key: r.key, title: r.title.trim(), values: [...values] as Pairs };
    });
    keptFields[node] = Object.fromEntries([...base].filter(([name, value]) => !kindNames.has(name) && value.trim() !== ""));
    let answer: { results?: { key: number; ok: boolean; offerId: number | null; message: string | null }[]; stopped?: boolean };
    try {
      answer = await invoke("lots_create", { request: { nodeId: batch.node.nodeId, lots } });
    } catch (e) {
      lines.push(`Создание прервалось: ${normalizeError(e).message}. Проверьте лоты этого раздела на Zuvelo, лоты прошлых разделов уже привязаны`);
      tone = "warn";
      break;
    }
    const results = answer?.results ?? [];
    const made = results.filter((x) => x.ok && x.offerId);
    unnumbered += results.filter((x) => x.ok && !x.offerId).length;
    for (const x of results.filter((x) => !x.ok && x.message)) {
      lines.push(`${batch.rows.find((r) => r.key === x.key)?.title ?? x.key}: ${x.message}`);
      tone = "warn";
    }
    if (made.length) {
      await savePluginSection("smm", (s) => {
        const ids = new Set(made.map((m) => m.offerId));
        const keep = (Array.isArray(s.lots) ? s.lots : []).filter((l: { lotId?: unknown }) => !ids.has(l?.lotId as number));
        const add = made.map((m) => {
          const r = batch.rows.find((row) => row.key === m.key)!;
          return bindingOf({ id: m.offerId!, nodeId: batch.node.nodeId, title: r.title.trim() }, r.service, r.pack);
        });
        return { lots: [...keep, ...add] };
      });
      bound += made.length;
    }
    if (answer?.stopped) {
      lines.push("Zuvelo попросил подождать, часть лотов не создана. Повторите их позже");
      tone = "warn";
      break;
    }
  }
  if (unnumbered) {
    lines.push(`Номер лота не нашёлся у ${unnumbered} из созданных, привяжите их кнопкой «Привязать лоты»`);
    tone = "warn";
  }
  // The template, the section values and the choice to switch lots on are kept for next time.
  await savePluginSection("smm", (s) => ({
    creator: {
      ...readCreator(s.creator),
      titleRu: template.titleRu,
      titleEn: template.titleEn,
      descRu: template.descRu,
      descEn: template.descEn,
      active,
      fields: keptFields,
    },
  }));
  if (bound) toast.success(`Лотов создано и привязано: ${bound}`, active ? "Они уже на Zuvelo" : "Лоты созданы выключенными");
  else if (updated.length) toast.success(`Обновлено и привязано ваших лотов: ${updated.length}`);
  return { lines, bound, updated: updated.length, tone };
}
