// The line under the page title.
import { timeOfDay } from "../lib/format";
import { plural } from "./rules";
import type { LotsState } from "./store";

export const lotWord = (n: number) => plural(n, "лот", "лота", "лотов");

export function waitLeft(wait: LotsState["wait"], now: number): number {
  if (!wait) return 0;
  // The clock a page last ticked may be older than the announcement: never count it up.
  return Math.max(0, wait.seconds - Math.floor(Math.max(0, now - wait.at) / 1000));
}

export function headerLine(s: Pick<LotsState, "snapshot" | "loading" | "progress" | "wait">, now: number): string {
  const snap = s.snapshot;
  const time = snap && snap.fetchedAt ? timeOfDay(new Date(snap.fetchedAt * 1000)) : "";
  if (s.loading) {
    const count = snap && snap.lots.length ? `${snap.lots.length} ${lotWord(snap.lots.length)} · ` : "";
    const left = waitLeft(s.wait, now);
    if (left > 0) return `${count}Zuvelo попросил подождать, догружу разделы через ${left} сек`;
    const p = s.progress;
    if (p && p.stage === "sections") {
      if (p.total === 0) return `${count}Всё актуально, проверяем профиль`;
      const what = snap && snap.fullAt ? "Обновляем изменившиеся разделы" : "Загружаем разделы";
      return `${count}${what}: ${p.done} из ${p.total}`;
    }
    if (snap) return `${count}обновлено в ${time}, проверяем изменения`;
    return "Загружаем профиль Zuvelo";
  }
  if (!snap) return "Ваши предложения на Zuvelo";
  const active = snap.lots.filter((l) => l.active).length;
  const when = time ? ` · обновлено в ${time}` : "";
  return `${snap.lots.length} ${lotWord(snap.lots.length)} · активных ${active}${when}`;
}
