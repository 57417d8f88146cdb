// What the "Premium и звёзды" tab shares: reading its settings section, saving a change,
// the buyer texts' placeholders and the deliveries' notes.
import type { Settings } from "../../lib/types";
import { savePluginSection } from "../parts/Sections";
import { productText, type TelegramProduct } from "./product";

export type Rec = Record<string, unknown>;
export const tg = (s: Settings | null): Rec => (s?.telegram && typeof s.telegram === "object" ? (s.telegram as Rec) : {});
export const num = (v: unknown, d = 0) => (typeof v === "number" && Number.isFinite(v) ? v : d);
export const save = (change: Rec) => void savePluginSection("telegram", () => change);

// What the server fills into each buyer text: the delivery texts know the product, the
// nick, the buyer and the order; the nick check also the account's name; the refund of a
// small order the quantity; the marketplace's own message at payment nothing.
const CHIP = {
  product: { token: "{товар}", label: "Название товара" },
  nick: { token: "{ник}", label: "Ник получателя" },
  name: { token: "{имя}", label: "Имя аккаунта" },
  buyer: { token: "{покупатель}", label: "Имя покупателя" },
  order: { token: "{заказ}", label: "Номер заказа" },
  quantity: { token: "{количество}", label: "Сколько звёзд в заказе" },
};
export const TEXT_PLACEHOLDERS = {
  delivery: [CHIP.product, CHIP.nick, CHIP.buyer, CHIP.order],
  confirm: [CHIP.product, CHIP.nick, CHIP.name, CHIP.buyer],
  small: [CHIP.quantity, CHIP.buyer, CHIP.order],
  paid: [],
};

// A job waiting for a nick says so; a manual one is marked.
export function jobsWithNotes(jobs: unknown): unknown {
  if (!Array.isArray(jobs)) return jobs;
  return jobs.map((j: Rec) => {
    if (!j || typeof j !== "object") return j;
    const product = j.product && typeof j.product === "object" ? productText(j.product as TelegramProduct) : j.product;
    const note = j.note ?? (j.status === "waiting" && !j.username ? "ник ещё не прислали" : j.manual === true ? "вручную" : null);
    return { ...j, product, note, buyer: j.buyer ?? (typeof j.username === "string" ? `@${j.username}` : null) };
  });
}
