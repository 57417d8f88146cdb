// What the bot on the server is doing, as one line of text and a short label for the chip.
import { timeOfDay, toDate } from "../lib/format";
import type { CloudView } from "../lib/types";

export type ServerTone = "good" | "warning" | "pending";

export interface ServerStatus {
  tone: ServerTone;
  text: string;
  // The chip's text for a warning; good and pending chips have fixed texts.
  label: string | null;
}

// A server that has not reported for this long is taken as silent.
export const HEARTBEAT_STALE_S = 180;

const GOOD: Record<string, string> = {
  starting: "Работает, войдёт в Zuvelo, когда понадобится",
  online: "Работает, вход в Zuvelo выполнен",
};

const WARNING: Record<string, [string, string]> = {
  rejected: ["Zuvelo не принял ключ, войдите в аккаунт в лаунчере заново", "Войдите в Zuvelo заново"],
  foreign: ["Ключ от другого аккаунта Zuvelo", "Чужой ключ Zuvelo"],
  offline: ["Нет связи с Zuvelo, сервер повторит попытку", "Нет связи с Zuvelo"],
  proxy: ["На паузе из-за прокси", "Проблема с прокси"],
  banned: ["Zuvelo заблокировал аккаунт, запросы остановлены", "Аккаунт заблокирован"],
  stopped: ["Остановлен", "Сервер остановлен"],
};

// The parts of the server's overview read here: "linked" (false until the server has the
// account), and in "status": "state" (its link with Zuvelo), "note", "network" (a note on
// an unsteady link) and "heartbeat" (Unix seconds of its last report).
interface OverviewStatus {
  state?: unknown;
  note?: unknown;
  network?: unknown;
  heartbeat?: unknown;
}

const text = (v: unknown) => (typeof v === "string" && v.trim() ? v.trim() : null);
const time = (at: number) => timeOfDay(toDate(at));

export function serverStatus(view: CloudView | null, nowSeconds: number): ServerStatus {
  if (!view) return { tone: "pending", text: "Подключаемся к серверу", label: null };
  const overview = view.overview && typeof view.overview === "object" ? (view.overview as Record<string, unknown>) : null;
  const error = text(view.error);
  if (error && !overview) return { tone: "warning", text: `Нет связи с сервером: ${error}`, label: "Нет связи с сервером" };
  if (!view.connected || !overview || overview.linked === false) {
    return { tone: "pending", text: "Подключаем аккаунт к серверу", label: null };
  }
  if (error) {
    const at = view.checkedAt ?? nowSeconds;
    return { tone: "warning", text: `Нет связи с сервером, данные на ${time(at)}`, label: null };
  }
  const status = (overview.status && typeof overview.status === "object" ? overview.status : {}) as OverviewStatus;
  const heartbeat = typeof status.heartbeat === "number" ? status.heartbeat : null;
  if (heartbeat !== null && nowSeconds - heartbeat > HEARTBEAT_STALE_S) {
    return { tone: "warning", text: `Сервер не присылал отчёт с ${time(heartbeat)}`, label: "Сервер молчит" };
  }
  const state = typeof status.state === "string" ? status.state : "";
  if (state in GOOD) {
    const network = text(status.network);
    if (network) return { tone: "warning", text: network, label: "Связь с Zuvelo с перебоями" };
    return { tone: "good", text: GOOD[state], label: null };
  }
  if (state in WARNING) {
    const [line, label] = WARNING[state];
    const note = text(status.note);
    return { tone: "warning", text: note ? `${line}: ${note}` : line, label };
  }
  return { tone: "pending", text: "Сервер запускает ваш аккаунт", label: null };
}

// The chip beside the profile: its text for each tone.
export function serverChip(status: ServerStatus): string {
  if (status.tone === "good") return "Бот работает 24/7";
  if (status.tone === "warning") return status.label ?? "Проблема с сервером";
  return "Подключаем сервер";
}
