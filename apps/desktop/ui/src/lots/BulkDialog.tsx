import { useEffect, useRef, useState, type ReactNode } from "react";
import { errorMessage, invoke } from "../ipc/invoke";
import { formatMoney } from "../lib/format";
import { Dialog } from "../ui/Dialog";
import { toastFailure } from "../ui/toast";
import { waitLeft } from "./header";
import { BULK_TITLES, failedIds, mergeResults, runBulk, tally, type BulkItem, type BulkMode } from "./bulk";
import { bulkPrice, newPrice, plural, PREVIEW_LINES, signedValue, type PriceMode } from "./rules";
import type { UndoChange } from "./store";
import type { BulkAction, BulkOutcome, LotItem } from "./types";
import { Segmented } from "../ui/Segmented";
import { Button } from "../ui/Button";
import { Notice } from "../ui/Notice";
import { useBusy } from "../ui/useBusy";

export interface BulkDone {
  action: BulkAction;
  outcome: BulkOutcome;
}

function markMatches(title: string, find: string): ReactNode {
  if (!find) return title;
  const parts = title.split(find);
  return parts.flatMap((p, i) => (i === 0 ? [p] : [<mark key={i}>{find}</mark>, p]));
}

export function BulkDialog({
  mode,
  lots,
  undo,
  onDone,
  onClose,
}: {
  mode: BulkMode;
  lots: LotItem[];
  undo?: UndoChange | null;
  onDone: (done: BulkDone) => void;
  onClose: () => void;
}) {
  const [priceMode, setPriceMode] = useState<PriceMode>("percent");
  const [raise, setRaise] = useState(true);
  const [amount, setAmount] = useState("");
  const [find, setFind] = useState("");
  const [replace, setReplace] = useState("");
  const [sure, setSure] = useState(false);
  const [running, run] = useBusy();
  // Closing while a run goes stops it; the dialog closes once the back end has stopped.
  const [closing, setClosing] = useState(false);
  const closeAfter = useRef(false);
  const [results, setResults] = useState<import("./types").BulkResult[] | null>(null);
  const [total, setTotal] = useState(0);
  const [stopped, setStopped] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [wait, setWait] = useState<{ seconds: number; at: number } | null>(null);
  const [now, setNow] = useState(Date.now());
  const lastAction = useRef<BulkAction | null>(null);

  useEffect(() => {
    if (!wait) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [wait]);

  const shown = mode === "activate" ? lots.filter((l) => !l.active) : mode === "deactivate" ? lots.filter((l) => l.active) : lots;
  const signed = signedValue(amount, priceMode, raise);
  // Lots whose listed price would fall to zero or below are shown refused and left out.
  const refused = new Set(mode === "price" ? shown.filter((l) => bulkPrice(l.price, priceMode, signed).refused).map((l) => l.id) : []);
  const titles = new Map(lots.map((l) => [l.id, l.title]));

  const action = (): BulkAction | null => {
    switch (mode) {
      case "activate":
      case "deactivate":
      case "delete":
        return { type: mode };
      case "price":
        if (!amount.trim() || newPrice(1, priceMode, signed) === null) return null;
        return { type: "price", mode: priceMode, value: signed };
      case "replace":
        return find ? { type: "replace", find, replace } : null;
      case "undo":
        return { type: "restore", fields: [] };
    }
  };
  const items = (): BulkItem[] => (mode === "undo" ? (undo?.items ?? []) : shown.filter((l) => !refused.has(l.id)).map((l) => ({ id: l.id })));

  const stop = () => void invoke("lots_cancel").catch((e) => toastFailure("Не получилось", e));
  // One run at a time, even for a press that comes before the dialog has redrawn.
  const start = (act: BulkAction, list: BulkItem[]) => run(() => startRun(act, list));
  const startRun = async (act: BulkAction, list: BulkItem[]) => {
    lastAction.current = act;
    setStopped(false);
    setFailure(null);
    const earlier = results ?? [];
    // A retry counts against the whole run, not just the lots tried again.
    setTotal(new Set([...earlier.map((r) => r.id), ...list.map((i) => i.id)]).size);
    const fresh: import("./types").BulkResult[] = [];
    setResults(earlier);
    try {
      const outcome = await runBulk(
        list,
        act,
        (r) => {
          fresh.push(r);
          setResults(mergeResults(earlier, fresh));
        },
        (seconds) => setWait({ seconds, at: Date.now() }),
      );
      const merged = mergeResults(earlier, outcome.results);
      setResults(merged);
      setStopped(outcome.stopped);
      onDone({ action: act, outcome });
    } catch (e) {
      setFailure(errorMessage(e));
    } finally {
      setWait(null);
      if (closeAfter.current) onClose();
    }
  };
  const closeDialog = () => {
    if (!running) return onClose();
    if (closeAfter.current) return;
    closeAfter.current = true;
    setClosing(true);
    stop();
  };

  const act = action();
  const count = mode === "undo" ? (undo?.items.length ?? 0) : shown.length - refused.size;
  const canApply = !running && act !== null && count > 0 && (mode !== "delete" || sure);
  const title = mode === "undo" ? (undo?.label ?? "Откатить") : BULK_TITLES[mode];
  const subtitle = mode === "undo" ? `Вернуть прежние значения у ${count} лотов` : `Выбрано лотов: ${lots.length}`;
  const t = results ? tally(results) : null;
  const left = waitLeft(wait, now);
  // Enter in the dialog's value field applies, like the button.
  const onEnter = (e: React.KeyboardEvent) => {
    if (e.key === "Enter" && canApply && act) {
      e.preventDefault();
      void start(act, items());
    }
  };

  const footer = results ? (
    running ? (
      <Button onClick={stop}>Стоп</Button>
    ) : (
      <>
        {t && t.failed > 0 && lastAction.current ? (
          <Button
            onClick={() => {
              const failed = new Set(failedIds(results));
              void start(
                lastAction.current!,
                items().filter((i) => failed.has(i.id)),
              );
            }}
          >
            Повторить неудачные
          </Button>
        ) : null}
        <Button variant="primary" onClick={onClose}>
          Готово
        </Button>
      </>
    )
  ) : (
    <>
      <Button onClick={onClose}>Отмена</Button>
      <Button variant={mode === "delete" ? "danger" : "primary"} busy={running} disabled={!canApply} onClick={() => act && void start(act, items())}>
        {mode === "delete" ? "Удалить" : "Применить"}
      </Button>
    </>
  );

  return (
    <Dialog title={title} subtitle={subtitle} onClose={closeDialog} footer={footer} wide>
      {results ? (
        <div className="bulk-progress" role="status">
          <p>
            {results.length} из {total} · готово {t!.ok} · без изменений {t!.skipped} · ошибок {t!.failed}
            {stopped ? " · остановлено" : ""}
          </p>
          {left > 0 ? <p className="muted">Zuvelo попросил подождать, продолжу через {left} сек</p> : null}
          {closing ? <p className="muted">Останавливаем: окно закроется, когда Zuvelo ответит на текущий лот</p> : null}
          {failure ? <Notice alert>Не получилось: {failure}</Notice> : null}
          <ul className="bulk-failed">
            {results
              .filter((r) => !r.ok)
              .map((r) => (
                <li key={r.id}>
                  {r.title || titles.get(r.id) || `Лот #${r.id}`}: {r.message}{" "}
                  <button
                    type="button"
                    className="link"
                    onClick={() => void invoke("open_zuvelo", { path: `lots/offerEdit?offer=${r.id}` }).catch(() => undefined)}
                  >
                    Открыть
                  </button>
                </li>
              ))}
          </ul>
        </div>
      ) : (
        <>
          {mode === "price" ? (
            <div className="bulk-form">
              <div className="row">
                <Segmented
                  label="Как менять цену"
                  value={priceMode}
                  onChange={setPriceMode}
                  options={[
                    { value: "percent", label: "На процент" },
                    { value: "delta", label: "На сумму" },
                    { value: "set", label: "Одна цена" },
                  ]}
                />
                {priceMode !== "set" ? (
                  <Segmented
                    label="Куда менять цену"
                    value={raise}
                    onChange={setRaise}
                    options={[
                      { value: false, label: "Снизить" },
                      { value: true, label: "Поднять" },
                    ]}
                  />
                ) : null}
              </div>
              <input
                className="input"
                inputMode="decimal"
                aria-label="Значение"
                value={amount}
                onChange={(e) => setAmount(e.target.value)}
                onKeyDown={onEnter}
              />
              <p className="muted">Меняется цена, которую получаете вы. Предпросмотр по ценам из списка, точное значение берётся из формы лота.</p>
              {refused.size ? (
                <p className="error-text" role="status">
                  Не изменится {refused.size} {plural(refused.size, "лот", "лота", "лотов")}: цена стала бы 0 или меньше
                </p>
              ) : null}
            </div>
          ) : null}
          {mode === "replace" ? (
            <div className="bulk-form">
              <label>
                Найти
                <input className="input" placeholder="Старый текст" value={find} onChange={(e) => setFind(e.target.value)} />
              </label>
              <label>
                Заменить на
                <input className="input" placeholder="Пусто, чтобы удалить" value={replace} onChange={(e) => setReplace(e.target.value)} />
              </label>
              <p className="muted">
                Заменяется в названиях, описаниях и сообщении после оплаты на обоих языках, с учётом регистра. Товары автовыдачи не трогаются.
              </p>
              {find && !shown.some((l) => l.title.includes(find)) ? <p className="muted">В названиях совпадений нет, но текст может быть в описаниях</p> : null}
            </div>
          ) : null}
          {mode === "delete" ? (
            <div className="bulk-form">
              <Notice>Удаление нельзя отменить</Notice>
              <p className="muted">Лоты исчезнут с Zuvelo вместе с описаниями и товарами автовыдачи.</p>
              <label className="check">
                <input type="checkbox" checked={sure} onChange={(e) => setSure(e.target.checked)} />
                Понимаю, удалить {count} {count === 1 ? "лот" : "лотов"}
              </label>
            </div>
          ) : null}
          {mode !== "undo" && shown.length === 0 ? <p className="muted">Менять нечего</p> : null}
          {mode !== "undo" ? (
            <ul className="bulk-preview">
              {shown.slice(0, PREVIEW_LINES).map((l) => {
                const next = mode === "price" && l.price != null ? newPrice(l.price, priceMode, signed) : null;
                return (
                  <li key={l.id} className={refused.has(l.id) ? "refused" : undefined}>
                    <span>{mode === "replace" ? markMatches(l.title, find) : l.title || "Без названия"}</span>
                    {mode === "price" ? (
                      refused.has(l.id) ? (
                        <span className="num error-text">{formatMoney(l.price, l.currency)} · не изменится, цена стала бы 0 или меньше</span>
                      ) : (
                        <span className="num">
                          {next !== null ? `${formatMoney(l.price)} → ${formatMoney(next, l.currency)}` : formatMoney(l.price, l.currency)}
                        </span>
                      )
                    ) : null}
                  </li>
                );
              })}
              {shown.length > PREVIEW_LINES ? <li className="muted">и ещё {shown.length - PREVIEW_LINES}</li> : null}
            </ul>
          ) : (
            <p className="muted">
              Вернуть прежние значения у {count} {plural(count, "лота", "лотов", "лотов")}.
            </p>
          )}
        </>
      )}
    </Dialog>
  );
}
