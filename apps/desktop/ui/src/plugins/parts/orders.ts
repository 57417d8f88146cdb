// The order list ("Выдачи") of the selling plugins: which badge a job shows and which
// actions the owner gets for it.
import type { CommandName } from "../../ipc/commands";
import type { PluginId } from "../registry";

export interface Job {
  orderId: string;
  status: string;
  kind?: string | null;
  product?: string | null;
  title?: string | null;
  units?: number | null;
  buyer?: string | null;
  login?: string | null;
  amount?: number | null;
  currency?: string | null;
  createdAt?: number | null;
  updatedAt?: number | null;
  note?: string | null;
  test?: boolean | null;
  // Gift sends of several pieces.
  count?: number | null;
  sent?: number | null;
}

export type ActionId = "retry" | "resolve" | "check" | "resend" | "refund" | "open";

export interface OrderConfig {
  limit: number;
  waiting: string;
  retry?: CommandName;
  resolve?: CommandName;
  check?: CommandName;
  resend?: { command: CommandName; label: string; codesOnly: boolean };
  refund?: CommandName;
  empty: string;
  explain: string;
  // Shown for a top-up by login while the buyer has not sent one.
  missingLogin?: string;
  // The currency of the paid amount when a job does not name one.
  currency?: string;
  // A list of its own kind (gift sends): its heading, its words for a done or running job,
  // for the two answers of a check, and the name of a job without a product.
  heading?: string;
  words?: Record<string, string>;
  resolveLabels?: [string, string];
  item?: string;
}

const EXPLAIN_SUPPLIER =
  "«Проверьте» значит: оплата ушла поставщику, но ответ не дошёл или в нём не было кода. Посмотрите историю заказов на сайте поставщика и отметьте, дошло ли. Повторно такой заказ лаунчер сам не оплачивает.";

export const ORDER_CONFIG: Partial<Record<PluginId, OrderConfig>> = {
  telegram: {
    limit: 30,
    waiting: "Ждём ник",
    retry: "telegram_retry",
    resolve: "telegram_resolve",
    empty: "Здесь появятся заказы с автовыдачей и покупки для проверки",
    explain:
      "«Проверьте» значит: платёж ушёл, но подтверждение не пришло за 90 секунд. Посмотрите историю кошелька и отметьте, дошло ли. Повторно такой заказ лаунчер сам не оплачивает.",
  },
  topup: {
    limit: 40,
    waiting: "Ждём логин",
    retry: "topup_retry",
    resolve: "topup_resolve",
    resend: { command: "topup_resend", label: "Отправить код ещё раз", codesOnly: true },
    refund: "topup_refund",
    missingLogin: "логин ещё не прислали",
    currency: "USD",
    empty: "Здесь появятся заказы с автовыдачей",
    explain: EXPLAIN_SUPPLIER,
  },
  fox: {
    limit: 40,
    waiting: "В очереди",
    retry: "fox_retry",
    check: "fox_check",
    resend: { command: "fox_resend", label: "Отправить ещё раз", codesOnly: false },
    refund: "fox_refund",
    currency: "RUB",
    empty: "Здесь появятся заказы с автовыдачей",
    explain:
      "«Проверьте» значит: ответ поставщика не дошёл или заказ ещё у него в обработке. Кнопка «Проверить» повторяет тот же запрос и не создаёт вторую покупку. Замену уже выданного товара плагин не делает: напишите в поддержку поставщика.",
  },
  // rent: the rental page lists its rentals itself ("Аренды"), with the owner actions.
  smm: {
    limit: 40,
    waiting: "Ждём ссылку",
    retry: "smm_retry",
    refund: "smm_refund",
    empty: "Когда купят привязанный лот, бот попросит у покупателя ссылку, уточнит её и запустит заказ. Ход каждого заказа будет здесь",
    explain: "«Проверьте» значит: панель не ответила, запущен ли заказ. Посмотрите заказ в кабинете Twiboost.",
  },
};

export type BadgeTone = "idle" | "work" | "good" | "warn" | "bad";

export function badgeOf(job: Job, config: OrderConfig): { text: string; tone: BadgeTone; spinner: boolean } {
  const badge = plainBadge(job, config);
  return { ...badge, text: config.words?.[badge.text] ?? badge.text };
}

// A status this version does not know yet.
export const UNKNOWN_STATUS = "Статус неизвестен";

function plainBadge(job: Job, config: OrderConfig): { text: string; tone: BadgeTone; spinner: boolean } {
  switch (job.status) {
    case "queued":
    case "pending":
      return { text: "В очереди", tone: "idle", spinner: false };
    case "waiting":
      return { text: config.waiting, tone: "idle", spinner: false };
    case "confirming":
      return { text: "Ждём «да»", tone: "idle", spinner: false };
    case "funds":
      return { text: "Ждём TON", tone: "warn", spinner: false };
    case "delivering":
    case "working":
    case "sending":
      return { text: "Выдаём", tone: "work", spinner: true };
    case "delivered":
    case "done":
      return { text: "Выдано", tone: "good", spinner: false };
    case "unconfirmed":
      return { text: "Проверьте", tone: "warn", spinner: false };
    case "refunded":
      return { text: "Возврат", tone: "idle", spinner: false };
    case "failed":
      return { text: "Ошибка", tone: "bad", spinner: false };
    default:
      return { text: UNKNOWN_STATUS, tone: "idle", spinner: false };
  }
}

// What the owner can do with a job; a member gets nothing. A purchase made for checking
// has no marketplace order to open or refund.
export function jobActions(job: Job, config: OrderConfig, owner: boolean): ActionId[] {
  if (!owner) return [];
  const out: ActionId[] = [];
  const s = job.status;
  if (s === "failed" && config.retry) out.push("retry");
  if (s === "unconfirmed") {
    if (config.resolve) out.push("resolve");
    else if (config.check) out.push("check");
  }
  if ((s === "delivered" || s === "done") && config.resend && (!config.resend.codesOnly || job.kind === "code")) out.push("resend");
  if (!job.test && (s === "waiting" || s === "confirming" || s === "failed") && config.refund) out.push("refund");
  if (!job.test) out.push("open");
  return out;
}

const stamp = (job: Job) => job.createdAt ?? job.updatedAt ?? 0;

// The last jobs, newest first.
export function recentJobs(jobs: unknown, limit: number): Job[] {
  if (!Array.isArray(jobs)) return [];
  const valid = jobs.filter((j): j is Job => !!j && typeof j === "object" && typeof j.orderId === "string" && typeof j.status === "string");
  return valid
    .map((job, i) => ({ job, i }))
    .sort((a, b) => stamp(b.job) - stamp(a.job) || b.i - a.i)
    .slice(0, limit)
    .map((x) => x.job);
}

// Jobs the seller has to look at.
export function needsCheck(jobs: unknown): number {
  return Array.isArray(jobs) ? jobs.filter((j) => j && (j.status === "failed" || j.status === "unconfirmed")).length : 0;
}
