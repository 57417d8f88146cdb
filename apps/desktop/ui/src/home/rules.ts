// The home page's figures, its "needs attention" list, the getting-started checklist and
// the automation lines, as plain functions of the loaded data.
import { formatMoney, formatNumber, timeOfDay, toDate } from "../lib/format";
import type { Settings } from "../lib/types";
import { PLUGINS, pluginEnabled, type PluginId } from "../plugins/registry";
import type { Review, Sale } from "./store";

const HOUR = 3600;
const DAY = 24 * HOUR;

export function plural(n: number, one: string, few: string, many: string): string {
  const m10 = n % 10;
  const m100 = n % 100;
  if (m10 === 1 && m100 !== 11) return one;
  if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return few;
  return many;
}

// The marketplace's wall clock is UTC+3 whatever the computer's zone; its "сегодня" on the
// order rows is that day.
export const MARKET_OFFSET_MS = 3 * 3_600_000;

function startOfDay(ms: number): number {
  const day = 86_400_000;
  return Math.floor((ms + MARKET_OFFSET_MS) / day) * day - MARKET_OFFSET_MS;
}

// Today's sales and yesterday's up to the same time of day (refunds left out), by the
// marketplace's days.
export function salesByDay(sales: Sale[], nowMs: number): { today: number; yesterday: number; currency: string | null } {
  const today = startOfDay(nowMs);
  const yesterday = startOfDay(today - 1);
  const sameTimeYesterday = nowMs - (today - yesterday);
  let t = 0;
  let y = 0;
  let currency: string | null = null;
  for (const s of sales) {
    if (s.status === "refunded" || s.date == null || typeof s.amount !== "number") continue;
    const at = s.date * 1000;
    if (at >= today && at <= nowMs) t += s.amount;
    else if (at >= yesterday && at <= sameTimeYesterday) y += s.amount;
    else continue;
    currency ??= s.currency ?? null;
  }
  return { today: t, yesterday: y, currency };
}

export function money(amount: number, currency: string | null | undefined): string {
  return formatMoney(amount, currency);
}

export type AttentionKind = "late" | "refund" | "review";

export interface AttentionItem {
  kind: AttentionKind;
  orderId: string;
  title: string;
  note: string;
  date: number;
}

const KIND_ORDER: AttentionKind[] = ["late", "refund", "review"];

// Paid orders waiting a day or more, refunds of the last 30 days and bad reviews without a
// reply: the orders disputes usually start from.
export function attention(sales: Sale[], reviews: Review[], nowSeconds: number): AttentionItem[] {
  const items: AttentionItem[] = [];
  for (const s of sales) {
    if (s.date == null) continue;
    const age = nowSeconds - s.date;
    const title = s.title || `Заказ #${s.id}`;
    if (s.status === "paid" && age >= DAY) {
      const hours = Math.floor(age / HOUR);
      const note = hours < 48 ? `ждёт ${hours} ч` : `ждёт ${Math.floor(age / DAY)} дн`;
      items.push({ kind: "late", orderId: String(s.id), title, note, date: s.date });
    } else if (s.status === "refunded" && age <= 30 * DAY) {
      items.push({ kind: "refund", orderId: String(s.id), title, note: "возврат", date: s.date });
    }
  }
  for (const r of reviews) {
    if (r.stars == null || r.stars > 3 || (r.reply && r.reply.trim())) continue;
    items.push({
      kind: "review",
      orderId: String(r.orderId ?? ""),
      title: r.text?.trim() || "Отзыв без текста",
      note: `${r.stars} ★ без ответа`,
      date: r.date ?? 0,
    });
  }
  return items.sort((a, b) => KIND_ORDER.indexOf(a.kind) - KIND_ORDER.indexOf(b.kind) || b.date - a.date);
}

export interface Step {
  id: string;
  title: string;
  text: string;
  action: string;
  // A settings section, a page or the plugins page.
  target: string;
  done: boolean;
}

export const SELLING_PLUGINS: PluginId[] = PLUGINS.filter((p) => p.group === "selling").map((p) => p.id);

const enabled = (settings: Settings | null, key: string) => (settings?.[key] as { enabled?: unknown } | undefined)?.enabled === true;

export function checklist(input: { serverWarning: boolean; settings: Settings | null; botLinked: boolean }): Step[] {
  const { settings } = input;
  return [
    {
      id: "server",
      title: "Аккаунт подключён к боту",
      text: "Бот работает на сервере, поэтому компьютер можно выключать",
      action: "Проверить",
      target: "journal",
      done: !input.serverWarning,
    },
    {
      id: "raise",
      title: "Включите автоподнятие",
      text: "Лоты сами поднимаются в выдаче, и покупатели видят их выше",
      action: "Открыть",
      target: "raise",
      done: enabled(settings, "raise"),
    },
    {
      id: "autoreply",
      title: "Настройте автоответы",
      text: "Покупатель получит ответ, даже если вас нет на месте",
      action: "Настроить",
      target: "autoreply",
      done: enabled(settings, "autoreply"),
    },
    {
      id: "plugins",
      title: "Выберите, что бот будет продавать сам",
      text: "После оплаты бот сам выдаёт товар покупателю, днём и ночью",
      action: "Выбрать",
      target: "plugins",
      done: SELLING_PLUGINS.some((id) => pluginEnabled(settings, id)),
    },
    {
      id: "bot",
      title: "Подключите Telegram-бота",
      text: "Новые заказы и сообщения будут приходить на телефон",
      action: "Подключить",
      target: "bot",
      done: input.botLinked,
    },
  ];
}

export function currentStep(steps: Step[]): Step | null {
  return steps.find((s) => !s.done) ?? null;
}

export interface AutomationLine {
  id: string;
  title: string;
  text: string;
  on: boolean;
  // The settings section or plugin it opens.
  target: string;
}

type Rec = Record<string, unknown>;
const obj = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});
const arr = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === "object") : []);
const str = (v: unknown) => (typeof v === "string" && v.trim() ? v.trim() : null);
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
const clock = (at: number) => timeOfDay(toDate(at));
const earliest = (entries: Rec[], key: string): number | undefined =>
  entries
    .map((e) => num(e[key]))
    .filter((n): n is number => n !== null)
    .sort((a, b) => a - b)[0];

export function waitText(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  if (s < 60) return `${s} с`;
  if (s < 3600) return `${Math.ceil(s / 60)} мин`;
  const h = Math.floor(s / 3600);
  const m = Math.round((s % 3600) / 60);
  return m ? `${h} ч ${m} мин` : `${h} ч`;
}

// One line per automation; promotion and Telegram delivery only when they are set up.
export function automationLines(input: {
  status: Rec | null;
  settings: Settings | null;
  server: string;
  serverGood: boolean;
  nowSeconds: number;
}): AutomationLine[] {
  const status = input.status ?? {};
  const s = input.settings;
  const now = input.nowSeconds;
  const lines: AutomationLine[] = [{ id: "server", title: "Бот на сервере", text: input.server, on: input.serverGood, target: "journal" }];

  const keepOnline = s?.general?.keepOnline === true;
  const online = obj(status.online);
  lines.push({
    id: "online",
    title: "Всегда в сети",
    on: keepOnline,
    target: "general",
    text: !keepOnline
      ? "Выключено. Включите, и покупатели будут видеть вас в сети"
      : num(online.lastAt) !== null
        ? `В сети, отметка в ${clock(num(online.lastAt)!)}`
        : (str(online.note) ?? "Подключаемся к Zuvelo"),
  });

  const raiseOn = enabled(s, "raise");
  const next = earliest(arr(status.raise), "nextAt");
  lines.push({
    id: "raise",
    title: "Автоподнятие",
    on: raiseOn,
    target: "raise",
    text: !raiseOn
      ? "Выключено. Включите, и лоты будут подниматься сами"
      : next !== undefined
        ? `Следующее через ${waitText(next - now)}`
        : "Ждём, когда Zuvelo разрешит",
  });

  const dumpLots = Array.isArray(s?.dump?.lots) ? s!.dump!.lots!.length : 0;
  lines.push({
    id: "dump",
    title: "Автодемпинг",
    on: dumpLots > 0,
    target: "dump",
    text: dumpLots > 0 ? `Следит за ценами ${dumpLots} ${plural(dumpLots, "лота", "лотов", "лотов")}` : "Выключено. Цена будет сама держаться ниже конкурентов",
  });

  const reviewsOn = enabled(s, "reviews");
  const reviews = obj(status.reviews);
  lines.push({
    id: "reviews",
    title: "Ответы на отзывы",
    on: reviewsOn,
    target: "reviews",
    text: !reviewsOn
      ? "Выключено. Бот будет сам отвечать на новые отзывы"
      : (str(reviews.note) ??
        (num(reviews.checkedAt) !== null ? `Проверено в ${clock(num(reviews.checkedAt)!)}, ответов: ${num(reviews.replied) ?? 0}` : "Проверяем отзывы")),
  });

  const withdrawOn = enabled(s, "withdraw");
  lines.push({
    id: "withdraw",
    title: "Автовывод",
    on: withdrawOn,
    target: "withdraw",
    text: !withdrawOn ? "Выключено. Деньги будут сами уходить на ваши реквизиты" : (str(obj(status.withdraw).note) ?? "Проверяем баланс"),
  });

  const promo = obj(s?.promo);
  if (Array.isArray(promo.chats) && promo.chats.length > 0) {
    const on = promo.enabled === true;
    const entries = arr(status.promo);
    const problem = entries.find((p) => p.problem === true && str(p.note));
    const nextPost = earliest(entries, "nextAt");
    lines.push({
      id: "promo",
      title: "Скупка в чатах",
      on,
      target: "promo",
      text: !on
        ? "Выключено"
        : problem
          ? str(problem.note)!
          : nextPost !== undefined
            ? `Следующее объявление через ${waitText(nextPost - now)}`
            : "Сервер проверяет чаты",
    });
  }

  const telegram = obj(s?.telegram);
  const telegramLots = Array.isArray(telegram.lots) ? telegram.lots.length : 0;
  if (telegram.enabled === true || telegramLots > 0) {
    const on = telegram.enabled === true;
    lines.push({
      id: "telegram",
      title: "Автовыдача Telegram",
      on,
      target: "telegram",
      text: on ? `Лотов с автовыдачей: ${telegramLots}` : "Выключено, лоты привязаны",
    });
  }
  return lines;
}

export function ratingText(rating: { stars?: number | null; count?: number | null } | null | undefined): string {
  const count = rating?.count ?? 0;
  if (!rating || !count || rating.stars == null) return "Пока без отзывов";
  return `${formatNumber(rating.stars, 1, 1)} · ${count} ${plural(count, "отзыв", "отзыва", "отзывов")}`;
}
