// Moving settings over from another marketplace bot: its "configs" folder is read here, on
// this computer, and turned into a list of items the seller ticks before one settings save.
import type { Settings } from "../lib/types";
import { CONFIRM_WARNING, CONTACT_WARNING, asksToConfirm, charCount, detectContactOrLink, trimText } from "../lib/textChecks";

export const CFG_FILES = ["_main.cfg", "auto_response.cfg", "auto_delivery.cfg"] as const;
// A stray large file must not freeze the window.
export const CFG_MAX_BYTES = 1024 * 1024;
export const NO_CONFIGS = "В этой папке нет настроек Кардинала. Нужна папка configs с файлами _main.cfg и auto_response.cfg";

const TEXT_LIMIT = 2000;
const RULES_LIMIT = 50;
const SEARCH_CHARS = 40;
const SHORT_TITLE = 3;

export type CfgSections = Map<string, Map<string, string>>;

// Sections ("[name]" on its own line) of "key: value" lines; "#" and ";" lines are comments;
// a line indented deeper than its key line continues the value on a new line, and blank
// lines between such lines stay in the value.
export function parseCfg(text: string): CfgSections {
  const sections: CfgSections = new Map();
  let section: Map<string, string> | null = null;
  let key: string | null = null;
  let keyIndent = 0;
  let pendingBlank = 0;
  const lines = text.replace(/^\ufeff/, "").split(/\r\n|\n|\r/);
  for (const raw of lines) {
    const trimmed = raw.trim();
    if (trimmed.startsWith("#") || trimmed.startsWith(";")) continue;
    if (!trimmed) {
      if (key) pendingBlank += 1;
      continue;
    }
    const indent = raw.length - raw.trimStart().length;
    if (key && section && indent > keyIndent) {
      section.set(key, section.get(key) + "\n".repeat(pendingBlank + 1) + trimmed);
      pendingBlank = 0;
      continue;
    }
    pendingBlank = 0;
    const head = /^\[(.*)\]$/.exec(trimmed);
    if (head) {
      section = new Map();
      sections.set(head[1], section);
      key = null;
      continue;
    }
    const colon = trimmed.indexOf(":");
    if (!section || colon <= 0) {
      key = null;
      continue;
    }
    key = trimmed.slice(0, colon).trim();
    keyIndent = indent;
    section.set(key, trimmed.slice(colon + 1).trim());
  }
  return sections;
}

const VARIABLES: [string, string][] = [
  ["$order_desc_and_params", "{лот}"],
  ["$order_desc_or_params", "{лот}"],
  ["$order_title", "{лот}"],
  ["$order_desc", "{лот}"],
  ["$order_id", "{заказ}"],
  ["$username", "{покупатель}"],
  ["$chat_name", "{покупатель}"],
  ["$full_time", ""],
  ["$full_date_text", ""],
  ["$date_text", ""],
  ["$time", "{время}"],
  ["$date", "{дата}"],
];

// The bot's variables in the launcher's placeholders; the ones the launcher has no value
// for are dropped and named.
export function mapVariables(text: string): { text: string; removed: string[] } {
  const removed: string[] = [];
  let out = text;
  // Longer names first, so "$order_desc" does not eat "$order_desc_and_params".
  for (const [name, to] of VARIABLES) {
    if (!out.includes(name)) continue;
    if (!to) removed.push(name);
    out = out.split(name).join(to);
  }
  return { text: trimText(out.replace(/[ \t]{2,}/g, " ")), removed };
}

export type ImportGroup = "Функции" | "Сообщения" | "Ответы на отзывы" | "Команды и автоответы" | "Сообщения после оплаты";
export const IMPORT_GROUPS: ImportGroup[] = ["Функции", "Сообщения", "Ответы на отзывы", "Команды и автоответы", "Сообщения после оплаты"];

export interface ImportItem {
  id: string;
  group: ImportGroup;
  title: string;
  text?: string;
  // "same": already in the launcher; "blocked": cannot be moved; "ready": can be ticked.
  state: "same" | "blocked" | "ready";
  // A warning leaves the item unticked until the seller ticks it.
  warnings: string[];
  notes: string[];
  // A text item switches the auto-replies on when applied.
  autoreply: boolean;
  apply: (draft: Settings) => void;
}

export interface ImportPlan {
  items: ImportItem[];
  notTransferable: string[];
}

export interface CfgTexts {
  main: string;
  response: string;
  delivery?: string;
}

type Obj = Record<string, unknown>;
const obj = (value: unknown): Obj => (value && typeof value === "object" && !Array.isArray(value) ? (value as Obj) : {});
const list = (value: unknown): Obj[] => (Array.isArray(value) ? value.map(obj) : []);
const section = (draft: Settings, name: string): Obj => {
  const value = obj(draft[name]);
  draft[name] = value;
  return value;
};
const isOn = (value: string | undefined) => value?.trim() === "1";
const sameText = (a: unknown, b: string) => typeof a === "string" && trimText(a) === b;
const keywordList = (text: string) =>
  text
    .split(/[,\n]/)
    .map((p) => trimText(p))
    .filter(Boolean)
    .join(", ");

// Why a text cannot go to buyers as it is; the program would refuse the whole save.
function textProblem(text: string, afterCompletion: boolean): string | null {
  if (!text) return "После замены переменных текст пустой.";
  if (charCount(text) > TEXT_LIMIT) return `Текст длиннее ${TEXT_LIMIT} символов.`;
  if (detectContactOrLink(text)) return CONTACT_WARNING;
  if (!afterCompletion && asksToConfirm(text)) return CONFIRM_WARNING;
  return null;
}

function removedNote(removed: string[]): string[] {
  return removed.length ? [`Уберём то, чего нет в лаунчере: ${removed.join(", ")}`] : [];
}

interface TextItem {
  id: string;
  group: ImportGroup;
  title: string;
  raw: string;
  afterCompletion: boolean;
  same: (text: string) => boolean;
  apply: (draft: Settings, text: string) => void;
  notes?: string[];
  warnings?: string[];
  autoreply?: boolean;
}

function textItem(item: TextItem): ImportItem {
  const { text, removed } = mapVariables(item.raw);
  const problem = textProblem(text, item.afterCompletion);
  return {
    id: item.id,
    group: item.group,
    title: item.title,
    text,
    state: problem ? "blocked" : item.same(text) ? "same" : "ready",
    warnings: problem ? [problem] : [...(item.warnings ?? []), ...removedNote(removed)],
    notes: item.notes ?? [],
    autoreply: item.autoreply ?? true,
    apply: (draft) => item.apply(draft, text),
  };
}

export function planImport(texts: CfgTexts, settings: Settings): ImportPlan {
  const main = parseCfg(texts.main);
  const response = parseCfg(texts.response);
  const delivery = texts.delivery ? parseCfg(texts.delivery) : new Map<string, Map<string, string>>();
  const items: ImportItem[] = [];
  const notTransferable = [
    "Ключ Zuvelo и токен Telegram: вход и бот в лаунчере свои, эти данные не используются и никуда не передаются",
    "Прокси: укажите его в разделе «Прокси», у каждого аккаунта должен быть свой IP",
  ];
  const reply = obj(settings.autoreply);
  const market = main.get("Zuvelo") ?? new Map<string, string>();

  const flagItem = (id: string, title: string, on: boolean, path: [string, string]) => {
    if (!on) return;
    const current = obj(settings[path[0]])[path[1]] === true;
    items.push({
      id,
      group: "Функции",
      title,
      state: current ? "same" : "ready",
      warnings: [],
      notes: [],
      autoreply: false,
      apply: (draft) => {
        section(draft, path[0])[path[1]] = true;
      },
    });
  };
  flagItem("raise", "Автоподнятие лотов", isOn(market.get("autoRaise")), ["raise", "enabled"]);
  flagItem("restore", "Восстановление лотов после продажи", isOn(market.get("autoRestore")), ["orders", "restore"]);
  if (isOn(market.get("autoDisable"))) notTransferable.push("Автоотключение лотов по товарам: для него нужен склад");
  const blockList = main.get("BlockList");
  if (blockList && [...blockList.values()].some(isOn)) notTransferable.push("Чёрный список: в лаунчере его пока нет");

  const greetings = main.get("Greetings");
  if (greetings && isOn(greetings.get("sendGreetings")) && greetings.get("greetingsText")) {
    items.push(
      textItem({
        id: "greeting",
        group: "Сообщения",
        title: "Приветствие",
        raw: greetings.get("greetingsText") ?? "",
        afterCompletion: false,
        notes: isOn(greetings.get("onlyNewChats")) ? ["Работает только для новых покупателей."] : [],
        same: (text) => reply.enabled === true && reply.greetingEnabled === true && sameText(reply.greeting, text),
        apply: (draft, text) => Object.assign(section(draft, "autoreply"), { greetingEnabled: true, greeting: text }),
      }),
    );
  }
  const confirm = main.get("OrderConfirm");
  if (confirm && isOn(confirm.get("sendReply")) && confirm.get("replyText")) {
    items.push(
      textItem({
        id: "confirmed",
        group: "Сообщения",
        title: "Ответ на подтверждение заказа",
        raw: confirm.get("replyText") ?? "",
        afterCompletion: true,
        same: (text) => reply.enabled === true && reply.confirmedEnabled === true && sameText(reply.confirmed, text),
        apply: (draft, text) => Object.assign(section(draft, "autoreply"), { confirmedEnabled: true, confirmed: text }),
      }),
    );
  }

  const reviews = main.get("ReviewReply");
  const templates = list(obj(settings.reviews).templates);
  for (let stars = 5; stars >= 1 && reviews; stars--) {
    if (!isOn(reviews.get(`star${stars}Reply`)) || !reviews.get(`star${stars}ReplyText`)) continue;
    const current = templates.find((t) => t.stars === stars);
    items.push(
      textItem({
        id: `review-${stars}`,
        group: "Ответы на отзывы",
        title: `Ответ на отзыв ${stars} ★`,
        raw: reviews.get(`star${stars}ReplyText`) ?? "",
        // Review replies go out once the order is done.
        afterCompletion: true,
        autoreply: false,
        same: (text) => obj(settings.reviews).enabled === true && current?.enabled === true && sameText(current.text, text),
        apply: (draft, text) => {
          const target = section(draft, "reviews");
          target.enabled = true;
          const all = list(target.templates);
          const at = all.findIndex((t) => t.stars === stars);
          const template = { stars, enabled: true, text };
          if (at >= 0) all[at] = { ...all[at], ...template };
          else all.push(template);
          target.templates = all;
        },
      }),
    );
  }

  const rules = list(reply.rules);
  let notified = false;
  let added = 0;
  for (const [command, fields] of response) {
    const triggers = keywordList(command.split("|").join(","));
    if (isOn(fields.get("telegramNotification"))) notified = true;
    const raw = fields.get("response") ?? "";
    const title =
      command
        .split("|")
        .map((c) => c.trim())
        .filter(Boolean)
        .join(", ") || command;
    const existing = rules.find((r) => typeof r.triggers === "string" && keywordList(r.triggers).toLowerCase() === triggers.toLowerCase());
    const item = textItem({
      id: `rule-${command}`,
      group: "Команды и автоответы",
      title,
      raw,
      afterCompletion: false,
      warnings: existing ? [`Уже есть: «${String(existing.name || existing.triggers)}».`] : [],
      same: (text) => !!existing && existing.enabled === true && sameText(existing.text, text),
      apply: (draft, text) => {
        const target = section(draft, "autoreply");
        const all = list(target.rules);
        const id = all.reduce((max, r) => Math.max(max, typeof r.id === "number" ? r.id : 0), 0) + 1;
        all.push({ id, enabled: true, name: title.slice(0, 60), triggers, wholeWord: true, text, cooldownMinutes: 60 });
        target.rules = all;
      },
    });
    if (item.state !== "blocked" && !/[\p{L}\p{N}]/u.test(command)) {
      item.state = "blocked";
      item.warnings = ["В команде нет букв и цифр, такой триггер не сработает."];
    }
    if (item.state === "ready" && rules.length + ++added > RULES_LIMIT) {
      item.state = "blocked";
      item.warnings = [`В авто-ответах можно держать до ${RULES_LIMIT} ответов`];
    }
    items.push(item);
  }
  if (notified) notTransferable.push("Уведомления о командах в Telegram: правила переносятся без них");

  const variants = list(reply.paidVariants);
  const seen = new Set(variants.map((v) => String(v.keywords ?? "").toLowerCase()));
  for (const [title, fields] of delivery) {
    const keywords = keywordList(Array.from(title).slice(0, SEARCH_CHARS).join(""));
    const item = textItem({
      id: `paid-${title}`,
      group: "Сообщения после оплаты",
      title,
      raw: fields.get("response") ?? "",
      afterCompletion: false,
      warnings: isOn(fields.get("disable")) ? ["Выключено в Кардинале."] : [],
      notes: charCount(title) > SEARCH_CHARS ? [`Искать будем по началу названия: «${Array.from(title).slice(0, SEARCH_CHARS).join("")}».`] : [],
      same: (text) => variants.some((v) => String(v.keywords ?? "").toLowerCase() === keywords.toLowerCase() && sameText(v.text, text)),
      apply: (draft, text) => {
        const target = section(draft, "autoreply");
        const all = list(target.paidVariants);
        const id = all.reduce((max, v) => Math.max(max, typeof v.id === "number" ? v.id : 0), 0) + 1;
        all.push({ id, keywords, text });
        target.paidVariants = all;
        target.paidEnabled = true;
      },
    });
    const letters = (title.match(/[\p{L}\p{N}]/gu) ?? []).length;
    if (fields.get("productsFileName")) {
      item.state = "blocked";
      item.warnings = ["Выдаёт товары из файла, для этого нужен склад."];
    } else if (letters < SHORT_TITLE) {
      item.state = "blocked";
      item.warnings = ["Слишком короткое название лота."];
    } else if (item.state === "ready" && seen.has(keywords.toLowerCase())) {
      item.warnings = ["Для этого лота уже есть другой ответ.", ...item.warnings];
    }
    seen.add(keywords.toLowerCase());
    items.push(item);
  }
  return { items, notTransferable };
}

// Ticked by default: ready items without a warning.
export function defaultChoice(plan: ImportPlan): Set<string> {
  return new Set(plan.items.filter((i) => i.state === "ready" && i.warnings.length === 0).map((i) => i.id));
}

// The chosen items on a copy of the settings. A text item switches the auto-replies on; when
// they were off, their other kinds are switched off first, so nothing else starts talking.
export function applyImport(settings: Settings, plan: ImportPlan, chosen: Set<string>): Settings {
  const draft = JSON.parse(JSON.stringify(settings)) as Settings;
  const picked = plan.items.filter((i) => i.state === "ready" && chosen.has(i.id));
  if (picked.some((i) => i.autoreply)) {
    const reply = section(draft, "autoreply");
    if (reply.enabled !== true) {
      for (const kind of ["greetingEnabled", "awayEnabled", "paidEnabled", "confirmedEnabled"]) reply[kind] = false;
      reply.rules = list(reply.rules).map((r) => ({ ...r, enabled: false }));
    }
    reply.enabled = true;
  }
  for (const item of picked) item.apply(draft);
  return draft;
}

export interface PickedFile {
  name: string;
  size: number;
  text: () => Promise<string>;
}

// The three files by name from whatever was picked or dropped (a folder's files carry
// their path in the name); large files are left unread.
export async function readPicked(files: PickedFile[]): Promise<CfgTexts | { error: string }> {
  const found = new Map<string, PickedFile>();
  for (const file of files) {
    const base = file.name.split(/[\\/]/).pop() ?? file.name;
    if ((CFG_FILES as readonly string[]).includes(base) && file.size <= CFG_MAX_BYTES && !found.has(base)) found.set(base, file);
  }
  const main = found.get("_main.cfg");
  const response = found.get("auto_response.cfg");
  if (!main || !response) return { error: NO_CONFIGS };
  const delivery = found.get("auto_delivery.cfg");
  return { main: await main.text(), response: await response.text(), delivery: delivery ? await delivery.text() : undefined };
}
