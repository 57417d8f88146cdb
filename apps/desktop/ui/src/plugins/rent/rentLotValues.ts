// What the rental wizard writes into a lot: its own texts and price, and for a new lot the
// rest of the form's values.
import { DESC, PRICE, TITLE, AMOUNT, ACTIVE, AUTO, type Pairs } from "../../lots/editor/model";
import { fillTemplate, type WizardLot } from "./model";

// The wizard's own part of a lot: titles, descriptions and price. An own lot updated by the
// wizard gets only these, so its other values stay, and an empty text keeps the lot's own.
// Without an English template the lot's Russian description goes translated (`translated`,
// by the Russian text).
export interface RentTexts {
  descRu: string;
  descEn: string;
  translated?: ReadonlyMap<string, string>;
}

export function rentLotTexts(lot: WizardLot, texts: RentTexts): Pairs {
  const pairs: Pairs = [[TITLE.ru, lot.title]];
  if (lot.titleEn) pairs.push([TITLE.en, lot.titleEn]);
  const ru = texts.descRu.trim() ? fillTemplate(texts.descRu, lot.game.name, lot.hours) : "";
  if (ru) pairs.push([DESC.ru, ru]);
  const en = texts.descEn.trim() ? fillTemplate(texts.descEn, lot.game.name, lot.hours) : (texts.translated?.get(ru) ?? "");
  if (en.trim()) pairs.push([DESC.en, en]);
  pairs.push([PRICE, String(lot.price ?? 0)]);
  return pairs;
}

// The values a new rental lot is posted with: texts, price, stock as the free accounts,
// Zuvelo's own delivery off, and the section's remembered form values.
export function rentLotValues(lot: WizardLot, texts: RentTexts, fields: Record<string, string>, active: boolean): [string, string][] {
  const pairs = new Map<string, string>([...Object.entries(fields), ...rentLotTexts(lot, texts)]);
  pairs.set(AMOUNT, String(Math.max(1, Math.min(9999, lot.game.free ?? 1))));
  pairs.set(AUTO, "");
  pairs.set(ACTIVE, active ? "on" : "");
  return [...pairs];
}
