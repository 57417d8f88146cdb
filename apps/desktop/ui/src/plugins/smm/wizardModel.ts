// What the "Новые лоты" wizard works with: its rows, each network's section and form, and
// the template's fields.
import { fold } from "../../lots/rules";
import type { CatalogSection } from "../../lots/catalog";
import { isParameter, type EditorForm, type Pairs } from "../../lots/editor/model";
import { renderLot, serviceKind, type SmmService } from "./model";
import type { Creator } from "./creator";

// The template's texts and the placeholders each offers.
export const TEMPLATE_FIELDS: { field: "titleRu" | "titleEn" | "descRu" | "descEn"; label: string; long: boolean; placeholders: string[] }[] = [
  { field: "titleRu", label: "Название", long: false, placeholders: ["{платформа}", "{услуга}", "{гарантия}", "{за}"] },
  { field: "titleEn", label: "Название (English)", long: false, placeholders: ["{платформа}", "{услуга_en}", "{гарантия_en}", "{за_en}"] },
  {
    field: "descRu",
    label: "Описание",
    long: true,
    placeholders: ["{значок}", "{платформа}", "{услуга}", "{гарантия}", "{в_лоте}", "{ссылка}", "{условие}", "{докрутка}"],
  },
  {
    field: "descEn",
    label: "Описание (English)",
    long: true,
    placeholders: ["{значок}", "{платформа}", "{услуга_en}", "{гарантия_en}", "{в_лоте_en}", "{ссылка_en}", "{условие_en}", "{докрутка_en}"],
  },
];

// About how many lots of one seller the marketplace lets into one section.
export const SECTION_LOTS_LIMIT = 30;

export interface Row {
  key: number;
  service: SmmService;
  pack: number;
  own: number | null;
  title: string;
  titleEn: string;
  descRu: string;
  descEn: string;
  // The title was typed by the seller: the template no longer replaces it.
  edited: boolean;
}

export interface Place {
  node: CatalogSection | null;
  form: EditorForm | null;
  error: string | null;
}

// The network's "Услуги" section in the marketplace catalogue.
export function servicesSection(sections: CatalogSection[], network: string): CatalogSection | null {
  const want = fold(network);
  if (!want) return null;
  const inGame = sections.filter((s) => fold(s.game) === want || fold(s.game).startsWith(`${want} `));
  return inGame.find((s) => /услуг/i.test(s.name)) ?? null;
}

// The form field that picks the kind of service and the option for this service.
export function kindChoice(form: EditorForm, service: SmmService): { name: string; value: string; label: string } | null {
  const kind = serviceKind(service);
  for (const c of form.controls) {
    if (!isParameter(c) || !c.kind.options?.length || !/тип/i.test(c.label)) continue;
    if (!kind) return null;
    const option = c.kind.options.find((o) => fold(o.label).startsWith(fold(kind.ru).slice(0, 6)));
    return option ? { name: c.name, ...option } : null;
  }
  return null;
}

export function kindField(form: EditorForm, service: SmmService): [string, string] | null {
  const choice = kindChoice(form, service);
  return choice ? [choice.name, choice.value] : null;
}

export function formParameters(form: EditorForm): Pairs {
  const names = new Set(form.controls.filter(isParameter).map((c) => c.name));
  return form.values.filter(([name]) => names.has(name));
}

export const marketKey = (node: number, service: SmmService) => `${node}:${serviceKind(service)?.ru ?? ""}:${service.refill}`;

// A fresh row for a service: one in the pack, the price from the market, texts from the template.
export function newRow(creator: Creator, service: SmmService): Row {
  const texts = renderLot(creator, service, 1);
  return {
    key: service.id,
    service,
    pack: 1,
    own: null,
    title: texts.titleRu,
    titleEn: texts.titleEn,
    descRu: texts.descRu,
    descEn: texts.descEn,
    edited: false,
  };
}

// The row's texts after its pack or the template changes; a title the seller typed stays.
export function rerender(r: Row, template: Creator, pack: number): Partial<Row> {
  const texts = renderLot(template, r.service, pack);
  return { ...(r.edited ? {} : { title: texts.titleRu }), titleEn: texts.titleEn, descRu: texts.descRu, descEn: texts.descEn };
}

// The new lots of one section, created in one request.
export interface Batch {
  node: CatalogSection;
  form: EditorForm;
  rows: Row[];
}
