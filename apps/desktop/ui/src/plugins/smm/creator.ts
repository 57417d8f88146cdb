// The lot maker's template as the settings keep it (`smm.creator`), with the defaults the
// program fills in when a value is missing.
type Rec = Record<string, unknown>;

export interface Creator {
  titleRu: string;
  titleEn: string;
  descRu: string;
  descEn: string;
  mode: "market" | "markup";
  floor: number;
  markup: number;
  active: boolean;
  // Per section id: the lot form values last used there.
  fields: Record<string, Record<string, string>>;
  places: Record<string, number>;
}

export const DEFAULT_CREATOR: Creator = {
  titleRu: "⚡ {платформа} · {услуга}[ · {гарантия}] · {за} · автозапуск 24/7",
  titleEn: "⚡ {платформа} · {услуга_en}[ · {гарантия_en}] · {за_en} · auto start 24/7",
  descRu: [
    "{значок} {услуга} в {платформа}[, {гарантия}]",
    "⚡ Запуск автоматический, круглосуточно",
    "",
    "📦 Что входит",
    "• {в_лоте}",
    "",
    "📝 Как заказать",
    "1. Укажите количество и оплатите.",
    "2. Бот напишет в чат заказа: пришлите {ссылка}.",
    "3. Бот уточнит, всё ли верно. Ответьте «+», и заказ уйдёт в работу.",
    "4. Когда бот сообщит о выполнении, проверьте результат и подтвердите заказ.",
    "",
    "⚠️ Условия",
    "• Старт обычно в течение часа, в часы нагрузки до суток.",
    "• {условие}.",
    "• Пока заказ выполняется, не заказывайте то же самое на ту же ссылку в другом месте.",
    "[• {докрутка}.",
    "]• Прогресс покажет команда !статус.",
    "• Если выполнить заказ не получится, деньги вернутся через Zuvelo.",
  ].join("\n"),
  descEn: [
    "{значок} {услуга_en} on {платформа}[, {гарантия_en}]",
    "⚡ Automatic start 24/7",
    "",
    "📦 What you get",
    "• {в_лоте_en}",
    "",
    "📝 How to order",
    "1. Choose the quantity and pay.",
    "2. The bot writes in the order chat: send {ссылка_en}.",
    '3. The bot checks it with you. Reply "+" and the order starts.',
    "4. When the bot reports completion, check the result and confirm the order.",
    "",
    "⚠️ Terms",
    "• Usually starts within an hour, up to a day at peak times.",
    "• {условие_en}.",
    "• While the order runs, do not order the same thing for the same link elsewhere.",
    "[• {докрутка_en}.",
    "]• Type !status to see the progress.",
    "• If the order cannot be completed, the money is returned through Zuvelo.",
  ].join("\n"),
  mode: "market",
  floor: 30,
  markup: 100,
  active: true,
  fields: {},
  places: {},
};

const str = (v: unknown, d: string) => (typeof v === "string" ? v : d);
const numOr = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

export function readCreator(value: unknown): Creator {
  const c = (value && typeof value === "object" && !Array.isArray(value) ? value : {}) as Rec;
  const fields: Creator["fields"] = {};
  for (const [node, map] of Object.entries((c.fields && typeof c.fields === "object" ? c.fields : {}) as Rec)) {
    if (!map || typeof map !== "object") continue;
    fields[node] = Object.fromEntries(Object.entries(map as Rec).filter(([, v]) => typeof v === "string")) as Record<string, string>;
  }
  return {
    titleRu: str(c.titleRu, DEFAULT_CREATOR.titleRu),
    titleEn: str(c.titleEn, DEFAULT_CREATOR.titleEn),
    descRu: str(c.descRu, DEFAULT_CREATOR.descRu),
    descEn: str(c.descEn, DEFAULT_CREATOR.descEn),
    mode: c.mode === "markup" ? "markup" : "market",
    floor: numOr(c.floor, DEFAULT_CREATOR.floor),
    markup: numOr(c.markup, DEFAULT_CREATOR.markup),
    active: typeof c.active === "boolean" ? c.active : true,
    fields,
    places: (c.places && typeof c.places === "object" ? c.places : {}) as Record<string, number>,
  };
}
