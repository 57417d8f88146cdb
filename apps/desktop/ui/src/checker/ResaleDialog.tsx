// "Перепродать покупку": the seller's lot read from the order, the account data and the
// price, handed to the lots editor as a resale request.
import { useEffect, useState } from "react";
import { errorMessage, invoke } from "../ipc/invoke";
import { openResale } from "../lots/resaleRequest";
import { Dialog } from "../ui/Dialog";
import { EmptyState } from "../ui/EmptyState";
import { dataLines, money, resalePrice } from "./rules";
import type { ResaleTarget } from "./Purchases";
import type { ResaleSource } from "./types";
import { Button } from "../ui/Button";

const MARKUP_KEY = "zuvelo.resaleMarkup";

export function rememberedMarkup(): number {
  try {
    const n = Number(localStorage.getItem(MARKUP_KEY));
    return Number.isFinite(n) && n >= 0 && n <= 1000 && localStorage.getItem(MARKUP_KEY) !== null ? n : 30;
  } catch {
    return 30;
  }
}

function rememberMarkup(value: number) {
  try {
    localStorage.setItem(MARKUP_KEY, String(value));
  } catch {
    // Private storage off: the markup is simply not remembered.
  }
}

// The editor's form values for the re-listed lot.
export function resaleValues(source: ResaleSource, price: number, lines: string[]): Record<string, string> {
  const values: Record<string, string> = Object.fromEntries(source.values);
  values.price = String(price);
  if (source.autoDelivery && lines.length) {
    values.auto_delivery = "on";
    values.secrets = lines.join("\n");
  } else {
    values.auto_delivery = "";
    values.amount = "1";
  }
  return values;
}

export function ResaleDialog({ target, onClose }: { target: ResaleTarget; onClose: () => void }) {
  const [state, setState] = useState<{ source: ResaleSource | null; error: string | null }>({ source: null, error: null });
  const [data, setData] = useState("");
  const [markup, setMarkup] = useState(rememberedMarkup);
  useEffect(() => {
    let live = true;
    invoke("resale_source", { order: target.order }).then(
      (source) => {
        if (!live) return;
        setState({ source, error: null });
        setData(source.secrets.join("\n"));
      },
      (e) => live && setState({ source: null, error: errorMessage(e) }),
    );
    return () => {
      live = false;
    };
  }, [target.order]);

  const source = state.source;
  const paid = source?.paid ?? target.paid ?? null;
  const currency = target.currency ?? null;
  const price = paid !== null ? resalePrice(paid, markup) : 0;
  const subtitle = source
    ? [`Заказ #${source.order}`, source.game, source.section].filter(Boolean).join(" · ")
    : state.error
      ? "Проверьте ссылку на заказ"
      : "Читаем заказ на Zuvelo";

  const openEditor = () => {
    if (!source) return;
    rememberMarkup(markup);
    openResale({
      order: source.order,
      nodeId: source.nodeId,
      values: resaleValues(source, price, dataLines(data)),
      paidAmount: paid ?? undefined,
      paidCurrency: currency ?? undefined,
    });
    onClose();
  };

  return (
    <Dialog
      title="Перепродать покупку"
      subtitle={subtitle}
      onClose={onClose}
      wide
      footer={
        <Button variant="primary" disabled={!source} onClick={openEditor}>
          Открыть в редакторе
        </Button>
      }
    >
      {state.error ? <EmptyState icon="warning" title="Заказ не прочитался" text={state.error} /> : null}
      {!source && !state.error ? <p className="muted">Читаем заказ на Zuvelo…</p> : null}
      {source ? (
        <div className="ck-resale">
          <section aria-label="Лот продавца">
            <h3>Лот продавца</h3>
            <p>{source.title || "Без названия"}</p>
            {source.description ? <p className="muted small clamp3">{source.description}</p> : null}
            <p className="muted small">
              {source.matched.length ? `Параметры перенесём: ${source.matched.join(", ")}` : "Параметры раздела выберете в редакторе"}
              {source.skipped.length ? `. Не нашли в разделе: ${source.skipped.join(", ")}` : ""}
            </p>
          </section>
          <section aria-label="Данные аккаунта">
            <h3>Данные аккаунта</h3>
            {source.autoDelivery ? (
              <>
                {!source.secrets.length ? <p className="muted small">Продавец ещё не выдал товар. Вставьте данные сами или вернитесь к заказу позже</p> : null}
                <textarea
                  className="input"
                  rows={4}
                  aria-label="Данные аккаунта"
                  placeholder="логин | пароль | почта | пароль от почты"
                  value={data}
                  onChange={(e) => setData(e.target.value)}
                />
                <p className="muted small">Одна единица товара на строку</p>
                {source.messages.length ? (
                  <div className="ck-messages">
                    <p className="muted small">Продавец писал в чат, нужное можно вставить:</p>
                    <ul className="ck-list">
                      {source.messages.map((m, i) => (
                        <li key={i}>
                          <span className="grow pre-line">{m}</span>
                          <Button small onClick={() => setData((d) => (d.trim() ? `${d.replace(/\s+$/, "")}\n${m}` : m))}>
                            Вставить
                          </Button>
                        </li>
                      ))}
                    </ul>
                  </div>
                ) : null}
              </>
            ) : (
              <p className="muted small">В этом разделе Zuvelo нет автовыдачи, данные покупателю отправите сами</p>
            )}
          </section>
          <section aria-label="Цена">
            <h3>Цена</h3>
            <div className="row">
              <label className="field">
                <span>Наценка, %</span>
                <input
                  className="input"
                  inputMode="numeric"
                  aria-label="Наценка"
                  value={markup}
                  onChange={(e) => {
                    const n = Number(e.target.value.replace(",", "."));
                    if (!Number.isFinite(n)) return;
                    const clamped = Math.min(1000, Math.max(0, n));
                    setMarkup(clamped);
                    rememberMarkup(clamped);
                  }}
                />
              </label>
              <div>
                <span className="muted small">Вам за лот</span>
                <div>
                  <b data-testid="resale-price">{paid !== null ? money(price, currency) : "—"}</b>
                </div>
              </div>
            </div>
            <p className="muted small">
              {paid !== null ? `Куплено за ${money(paid, currency)}. ` : ""}Это сумма вам, покупатель увидит её вместе с комиссией Zuvelo. В редакторе будет
              подсказка по рынку
            </p>
          </section>
        </div>
      ) : null}
    </Dialog>
  );
}
