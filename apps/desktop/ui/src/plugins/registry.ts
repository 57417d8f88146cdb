// The plugins of the "Плагины" page in catalogue order. Every list of plugin ids (the
// navigation's targets, the home checklist, the status stores) reads this table.
import type { Settings } from "../lib/types";

export type PluginId = "telegram" | "vodozivu" | "rent" | "fox" | "topup" | "smm" | "steam" | "promo" | "skins";
export type PluginGroup = "selling" | "assistants";

export interface PluginInfo {
  id: PluginId;
  name: string;
  line: string;
  category: string;
  services: string[];
  keywords: string[];
  description: string;
  // Dark colour and accent that tint the card and the header.
  colors: [string, string];
  icon: string;
  // The settings section whose `enabled` switches the plugin; null for the tool.
  section: string | null;
  tool: boolean;
  group: PluginGroup;
}

// The outside market the skins tool reads prices from through the seller's key.
export const SKINS_MARKET = "CSGO.com";

export const PLUGINS: readonly PluginInfo[] = [
  {
    id: "telegram",
    name: "Звёзды и Premium Telegram",
    line: "Покупатель оплатил, и бот сам отправляет ему звёзды, Premium или подарок",
    category: "Автовыдача",
    services: ["Fragment", "TON", "Подарки и NFT"],
    keywords: ["звезды", "stars", "премиум", "premium", "телеграм", "telegram", "тон", "ton", "fragment", "фрагмент", "подарки", "gifts", "nft", "кошелек"],
    description:
      "Покупатель оплатил лот, сервер находит его аккаунт в Telegram, покупает Premium или звёзды с вашего TON-кошелька на Fragment и пишет покупателю. Работает круглосуточно.",
    colors: ["#10243a", "#3aa6f0"],
    icon: "premium-star",
    section: "telegram",
    tool: false,
    group: "selling",
  },
  {
    id: "vodozivu",
    name: "Скины CS2 из вашего Steam",
    line: "Покупатель оплатил, и бот сам отправляет скин обменом из вашего инвентаря",
    category: "Автовыдача",
    services: ["CS2", "Steam Trade", "Steam Guard"],
    keywords: ["скины", "скин", "cs2", "csgo", "кс", "обмен", "трейд", "trade", "инвентарь", "steam", "стим", "предметы"],
    description:
      "Подключите Steam-аккаунт со скинами, и плагин сделает из инвентаря лоты с картинкой, названием и описанием. После оплаты бот попросит у покупателя ссылку на обмен, проверит аккаунт, отправит трейд и подтвердит его в Steam Guard. Наличие в лотах следует за инвентарём. Работает круглосуточно.",
    colors: ["#2a1d10", "#f0a23a"],
    icon: "premium-gem",
    section: "trade",
    tool: false,
    group: "selling",
  },
  {
    id: "rent",
    name: "Аренда Steam-аккаунтов",
    line: "Сдавайте игры в аренду без своих аккаунтов: бот выдаёт вход, коды и продлевает сам",
    category: "Аренда",
    services: ["Steam", "DORade", "Коды Guard"],
    keywords: ["аренда", "прокат", "игры", "steam", "стим", "dorade", "guard", "аккаунты", "продление"],
    description:
      "Покупатель оплатил лот аренды, и сервер берёт у DORade аккаунт с нужной игрой на время из лота. Логин и пароль уходят в чат, код Steam Guard приходит по команде !код, перед концом аренды покупатель получает предупреждение, а повторная покупка продлевает аренду. Лоты без свободных аккаунтов выключаются сами. Работает круглосуточно.",
    colors: ["#1c1530", "#9a7cff"],
    icon: "premium-hourglass",
    section: "rent",
    tool: false,
    group: "selling",
  },
  {
    id: "fox",
    name: "Нейросети и подписки",
    line: "Покупатель оплатил, и бот сам выдаёт ChatGPT, Gemini, Spotify, Netflix и другие подписки",
    category: "Автовыдача",
    services: ["ChatGPT", "Claude API", "Gemini", "ElevenLabs", "Spotify", "Netflix", "CapCut"],
    keywords: [
      "нейросети",
      "ии",
      "ai",
      "chatgpt",
      "чатгпт",
      "gpt",
      "claude",
      "gemini",
      "подписки",
      "spotify",
      "netflix",
      "capcut",
      "elevenlabs",
      "аккаунты",
      "ключи",
    ],
    description:
      "Подключите ключ поставщика, и мастер покажет весь его каталог: вы выбираете товары и ставите свою цену, а описание и инструкция для каждого уже готовы. Сервер покупает товар после оплаты и отправляет его в чат, а лот выключает, если закончился товар, деньги на балансе или прибыль упала ниже минимума.",
    colors: ["#0f2620", "#3ecf8e"],
    icon: "premium-bags",
    section: "fox",
    tool: false,
    group: "selling",
  },
  {
    id: "topup",
    name: "Пополнение и карты",
    line: "Покупатель оплатил, и бот сам пополняет Steam или отправляет код карты",
    category: "Автовыдача",
    services: ["Steam", "Apple", "Roblox", "PlayStation", "Xbox"],
    keywords: [
      "пополнение",
      "баланс",
      "steam",
      "стим",
      "карты",
      "коды",
      "подарочные",
      "gift",
      "apple",
      "google play",
      "roblox",
      "playstation",
      "psn",
      "xbox",
      "nintendo",
    ],
    description:
      "Подключите аккаунт поставщика, и мастер создаст лоты для Steam, Apple, Google Play, Roblox, PlayStation, Xbox, Nintendo и других сервисов. Покупатель оплатил, сервер пополнил Steam или отправил код с инструкцией в чат.",
    colors: ["#2a2110", "#f5c842"],
    icon: "premium-coin",
    section: "topup",
    tool: false,
    group: "selling",
  },
  {
    id: "smm",
    name: "Накрутка в соцсетях",
    line: "Покупатель оплатил, и бот сам запускает подписчиков, просмотры или реакции",
    category: "Автовыдача",
    services: ["Telegram", "TikTok", "Instagram", "YouTube", "VK"],
    keywords: ["накрутка", "smm", "смм", "подписчики", "просмотры", "реакции", "лайки", "twiboost", "соцсети", "tiktok", "instagram", "youtube", "vk", "вк"],
    description:
      "Подключите API-ключ Twiboost, выберите услуги из каталога, и плагин создаст лоты в разделах «Услуги» с названием, описанием и ценой. После оплаты бот попросит у покупателя ссылку, уточнит её и запустит заказ, следит за выполнением, докручивает недостачу и возвращает деньги, если выполнить не получилось. Работает круглосуточно.",
    colors: ["#2a1020", "#ff5d9e"],
    icon: "premium-rocket",
    section: "smm",
    tool: false,
    group: "selling",
  },
  {
    id: "steam",
    name: "Продажа Steam-аккаунтов",
    line: "Загрузите файл с аккаунтами, и бот сделает из него лоты с автовыдачей",
    category: "Выгрузка",
    services: ["Steam", "CS2", "Dota 2"],
    keywords: ["аккаунты", "steam", "стим", "выгрузка", "файл", "загрузка", "cs2", "dota", "дота", "логин", "пароль"],
    description:
      "Загрузите файл логин:пароль:почта:пароль, и плагин создаст выключенные лоты в разделе Steam, CS2, Dota 2 или любом другом разделе аккаунтов. Название и параметры берутся из шаблона, данные для входа уходят в автовыдачу Zuvelo. В редакторе лота плагин помогает собрать строку автовыдачи вручную.",
    colors: ["#121a2a", "#6c8cff"],
    icon: "premium-key",
    section: "steam",
    tool: false,
    group: "selling",
  },
  {
    id: "promo",
    name: "Скупка в чатах игр",
    line: "Бот сам пишет в общие чаты игр, что вы скупаете, и не спамит",
    category: "Продвижение",
    services: ["Чаты игр Zuvelo"],
    keywords: ["скупка", "покупка", "чаты", "чат", "объявления", "реклама", "продвижение", "рассылка"],
    description:
      "Сервер сам пишет ваше объявление о скупке в общий чат выбранной игры на Zuvelo. Прежде чем писать, он проверяет, не висит ли ещё прошлое сообщение. Если Zuvelo его скроет, рассылка остановится.",
    colors: ["#2a1410", "#ff8a3d"],
    icon: "premium-megaphone",
    section: "promo",
    tool: false,
    group: "assistants",
  },
  {
    id: "skins",
    name: "Цены скинов CS2",
    line: `Узнайте, за сколько скин можно купить и быстро продать на ${SKINS_MARKET}`,
    category: "Цены",
    services: ["CS2", SKINS_MARKET],
    keywords: ["цены", "цена", "скины", "cs2", "csgo", "оценка", "инвентарь", "рынок"],
    description: `Ищите цену любого скина CS2 и оценивайте инвентарь Steam по ценам ${SKINS_MARKET}: за сколько предмет можно купить сейчас и за сколько быстро продать. Цены берутся через ваш API-ключ.`,
    colors: ["#161a22", "#9398ab"],
    icon: "premium-search",
    section: null,
    tool: true,
    group: "assistants",
  },
];

export const PLUGIN_IDS: readonly PluginId[] = PLUGINS.map((p) => p.id);

export const GROUPS: { id: PluginGroup; title: string }[] = [
  { id: "selling", title: "Бот продаёт сам" },
  { id: "assistants", title: "Помощники" },
];

export function isPluginId(value: unknown): value is PluginId {
  return typeof value === "string" && (PLUGIN_IDS as readonly string[]).includes(value);
}

export function pluginInfo(id: PluginId): PluginInfo {
  return PLUGINS.find((p) => p.id === id)!;
}

// The plugin's own settings section, or an empty object.
export function pluginSection(settings: Settings | null, id: PluginId): Record<string, unknown> {
  const key = pluginInfo(id).section;
  const value = key ? settings?.[key] : null;
  return value && typeof value === "object" ? (value as Record<string, unknown>) : {};
}

export function pluginEnabled(settings: Settings | null, id: PluginId): boolean {
  return pluginSection(settings, id).enabled === true;
}

// Search reads "ё" as "е" and ignores case.
export function foldText(text: string): string {
  return text.toLowerCase().replace(/ё/g, "е");
}

// Every word of the query must occur in the name, short line, description, category or
// keywords.
export function matchesQuery(plugin: PluginInfo, query: string): boolean {
  const words = foldText(query).split(/\s+/).filter(Boolean);
  if (!words.length) return true;
  const hay = foldText([plugin.name, plugin.line, plugin.description, plugin.category, ...plugin.keywords].join(" "));
  return words.every((w) => hay.includes(w));
}

// The action word of a card.
export function actionWord(plugin: PluginInfo, enabled: boolean): string {
  if (plugin.tool || plugin.id === "steam") return "Открыть";
  return enabled ? "Настроить" : "Подключить";
}
