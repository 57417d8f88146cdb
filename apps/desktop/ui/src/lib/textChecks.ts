// Checks of the texts a seller writes for buyers and for lots. They follow the program's
// own validation, so a text the interface lets through quietly is never refused on save.

// Lower-case ASCII markers of links, compared as plain substrings of the lower-cased text.
const LINK_MARKERS = ["http://", "https://", "www.", "t.me/", "telegram.me", "discord.gg", "discord.com/invite", "wa.me", "vk.com/", "vk.me", "instagram.com/"];

// Unicode White_Space; JavaScript's \s also takes U+FEFF, which is not one.
const WHITE_SPACE = /[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/u;
const HANDLE_CHAR = /[A-Za-z0-9_]/g;
// Runs of digits, plain spaces, brackets, plus and dash.
const PHONE_RUN = /[0-9 ()+-]+/g;

export const CONTACT_WARNING = "Похоже на контакт или ссылку. Zuvelo запрещает передавать контакты (п. 1.1) и ссылки на сторонние ресурсы в лотах (п. 2.1.12).";
export const CONFIRM_WARNING = "Похоже на просьбу подтвердить заказ. До выполнения заказа Zuvelo это запрещает (п. 2.1.2).";

export function trimText(text: string): string {
  return text.replace(new RegExp(`^${WHITE_SPACE.source}|${WHITE_SPACE.source}$`, "gu"), "");
}

// Length in characters as the program counts them (code points, not UTF-16 units).
export function charCount(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

export function detectContactOrLink(text: string): boolean {
  const lower = text.toLowerCase();
  if (LINK_MARKERS.some((marker) => lower.includes(marker))) return true;
  const handle = lower.split(WHITE_SPACE).some((word) => word.startsWith("@") && (word.slice(1).match(HANDLE_CHAR)?.length ?? 0) >= 4);
  if (handle) return true;
  for (const run of text.match(PHONE_RUN) ?? []) {
    if ((run.match(/[0-9]/g)?.length ?? 0) >= 10) return true;
  }
  return false;
}

// A request to confirm the order, which the marketplace forbids before the order is done.
export function asksToConfirm(text: string): boolean {
  const lower = text.toLowerCase();
  return lower.includes("подтверд") && ["заказ", "получен", "выполнен"].some((w) => lower.includes(w));
}

export interface BuyerTextWarnings {
  contact: boolean;
  confirm: boolean;
}

// `afterCompletion`: the text goes out once the order is done, so asking to confirm is fine.
export function buyerTextWarnings(text: string, afterCompletion = false): BuyerTextWarnings {
  const trimmed = trimText(text);
  return {
    contact: detectContactOrLink(trimmed),
    confirm: !afterCompletion && asksToConfirm(trimmed),
  };
}

// Titles compared for duplicates: lower case, "ё" read as "е", only letters and digits.
export function normalizeTitle(title: string): string {
  return title
    .toLowerCase()
    .replace(/ё/g, "е")
    .replace(/[^\p{L}\p{N}]+/gu, "");
}

// ---- Buyback announcements in the games' general chats ----

export const PROMO_MAX_CHARS = 500;
export const PROMO_MAX_LINES = 10;
// The counter turns amber above this.
export const PROMO_NEAR_CHARS = 450;
const PROMO_MAX_WORD = 160;
// Tested on the lower-cased text; "sell " keeps its space so a final "sell" and "sellers" pass.
const SALE_WORDS = ["продаю", "продам", "продаём", "продаем", "продажа", "продаже", "продажу", "отдам", "selling", "sell "];
// The warning also takes the other forms of "продажа" ("продажи", "продаж"), which are saved.
const SALE_WARNING_WORDS = [...SALE_WORDS, "продаж"];

export type PromoRefusal = "contact" | "sale" | "length" | "lines" | "word";

export const PROMO_WARNINGS: Record<PromoRefusal, string> = {
  contact: "Похоже на контакт или ссылку. В чатах Zuvelo они запрещены (п. 1.1), такой текст не сохранится.",
  sale: "Похоже на продажу. В чатах Zuvelo можно только скупать, продавать там запрещено (п. 1.7).",
  length: `Не больше ${PROMO_MAX_CHARS} символов.`,
  lines: `Не больше ${PROMO_MAX_LINES} строк.`,
  word: `В тексте есть слово длиннее ${PROMO_MAX_WORD} символов.`,
};

// The first rule the program's settings check would refuse the text by, in its order; an
// empty text passes (it is dropped on save).
export function promoRefusal(text: string): PromoRefusal | null {
  const body = trimText(text);
  if (!body) return null;
  if (detectContactOrLink(body)) return "contact";
  const lower = body.toLowerCase();
  if (SALE_WORDS.some((w) => lower.includes(w))) return "sale";
  if (charCount(body) > PROMO_MAX_CHARS) return "length";
  if (body.split("\n").length > PROMO_MAX_LINES) return "lines";
  if (body.split(WHITE_SPACE).some((word) => charCount(word) > PROMO_MAX_WORD)) return "word";
  return null;
}

// Every warning the text earns at once, so the seller sees all there is to fix.
export function promoWarnings(text: string): PromoRefusal[] {
  const body = trimText(text);
  if (!body) return [];
  const out: PromoRefusal[] = [];
  if (detectContactOrLink(body)) out.push("contact");
  const lower = body.toLowerCase();
  if (SALE_WARNING_WORDS.some((w) => lower.includes(w))) out.push("sale");
  if (charCount(body) > PROMO_MAX_CHARS) out.push("length");
  if (body.split("\n").length > PROMO_MAX_LINES) out.push("lines");
  if (body.split(WHITE_SPACE).some((word) => charCount(word) > PROMO_MAX_WORD)) out.push("word");
  return out;
}
