// Price advice from the section's showcase and the prices buyers see per payment method.
import { useEffect, useMemo, useRef, useState } from "react";
import { errorMessage, invoke } from "../../ipc/invoke";
import { adviceChoices, adviceNotes, cheapest, createCalcQueue, surcharge, TAG_BADGE, type Analysis, type MethodPrice } from "./model";
import { formatMoney, formatPercent } from "../../lib/format";
import { Money } from "../../ui/Money";
import { Button } from "../../ui/Button";

export const ADVICE_DELAY_MS = 700;
export const CALC_DELAY_MS = 500;

export interface AdviceQuery {
  nodeId: number;
  offerId: number | null;
  ownPrice: number | null;
  currency: string;
  title: string;
  server: string | null;
  side: string | null;
}

export function PriceAdvice({ query, onPick }: { query: AdviceQuery; onPick: (price: number) => void }) {
  const [answer, setAnswer] = useState<Analysis | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const seq = useRef(0);
  const key = JSON.stringify(query);

  const ask = (refresh: boolean) => {
    const mine = ++seq.current;
    setWaiting(true);
    setError(null);
    invoke("lots_market", { query: { ...query, refresh } })
      .then((a) => {
        if (mine === seq.current) setAnswer(a);
      })
      .catch((e) => {
        if (mine === seq.current) setError(errorMessage(e));
      })
      .finally(() => {
        if (mine === seq.current) setWaiting(false);
      });
  };
  const askRef = useRef(ask);
  askRef.current = ask;

  useEffect(() => {
    if (!query.title.trim()) return;
    const t = setTimeout(() => askRef.current(false), ADVICE_DELAY_MS);
    return () => clearTimeout(t);
  }, [key, query.title]);

  if (!query.title.trim()) return <p className="muted small">Напишите название лота, и здесь появится цена по похожим лотам на витрине Zuvelo.</p>;
  const choices = answer ? adviceChoices(answer, query.ownPrice) : [];
  const optimal = choices.find((c) => c.key === "optimal");
  return (
    <div className="advice" data-testid="price-advice">
      <div className="advice-head">
        <strong>Цены конкурентов</strong>
        <Button small onClick={() => ask(true)}>
          Обновить цены конкурентов
        </Button>
      </div>
      {waiting ? <p className="muted small">Смотрим цены конкурентов на витрине Zuvelo...</p> : null}
      {error ? <p className="error small">{error}</p> : null}
      {answer ? (
        <>
          <div className="advice-choices">
            {choices.map((c) => {
              return (
                <button
                  key={c.key}
                  type="button"
                  className="advice-choice"
                  disabled={c.price == null}
                  title={c.note}
                  onClick={() => c.price != null && onPick(c.price)}
                >
                  <span>
                    {c.title}
                    {c.current ? " · стоит сейчас" : c === optimal ? " · рекомендуем" : ""}
                  </span>
                  <strong>{formatMoney(c.price ?? c.showcase, answer.currency)}</strong>
                  <span className="muted small">{c.note}</span>
                  {c.price != null ? <span className="muted small">в лоте от {formatMoney(c.showcase, answer.currency)}</span> : null}
                </button>
              );
            })}
          </div>
          {adviceNotes(answer).map((n) => (
            <p key={n} className="muted small">
              {n}
            </p>
          ))}
          {answer.rivals.length ? (
            <ul className="rivals">
              {answer.rivals.slice(0, 12).map((r) => (
                <li key={r.offerId}>
                  <span>{r.seller}</span>
                  {TAG_BADGE[r.tag] ? <span className={`badge ${r.tag}`}>{TAG_BADGE[r.tag]}</span> : null}
                  <span className="muted small">{r.title}</span>
                  <Money value={r.price} currency={answer.currency} />
                </li>
              ))}
            </ul>
          ) : null}
        </>
      ) : null}
    </div>
  );
}

const calcQueue = createCalcQueue((nodeId, price) => invoke("lots_calc", { nodeId, price }));

export function useBuyerPrices(nodeId: number, price: number | null) {
  const [prices, setPrices] = useState<MethodPrice[] | null>(null);
  const [state, setState] = useState<"idle" | "busy" | "error">("idle");
  useEffect(() => {
    void invoke("lots_methods", { nodeId }).catch(() => undefined);
  }, [nodeId]);
  useEffect(() => {
    if (price == null || !(price > 0)) {
      setPrices(null);
      return;
    }
    let live = true;
    const t = setTimeout(() => {
      setState("busy");
      calcQueue(nodeId, price)
        .then((p) => {
          if (!live) return;
          setPrices(p);
          setState("idle");
        })
        .catch(() => live && setState("error"));
    }, CALC_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [nodeId, price]);
  return { prices, state };
}

export function BuyerPrices({
  price,
  currency,
  prices,
  state,
}: {
  price: number | null;
  currency: string | null;
  prices: MethodPrice[] | null;
  state: string;
}) {
  const best = useMemo(() => (prices ? cheapest(prices, currency) : null), [prices, currency]);
  return (
    <div className="buyer-prices" data-testid="buyer-prices">
      <strong>Цена для покупателей</strong>
      <p className="muted small">Все способы, которые покупатель видит на странице лота. С баланса Zuvelo он платит без комиссии платёжной системы.</p>
      {price == null || !(price > 0) ? (
        <p className="muted small">Укажите цену, и Zuvelo посчитает цены по способам оплаты</p>
      ) : state === "error" ? (
        <p className="error small">Zuvelo не посчитал цену для покупателя</p>
      ) : !prices || state === "busy" ? (
        <p className="muted small">Считаем на Zuvelo...</p>
      ) : (
        <>
          {best ? <p>покупатель увидит от {formatMoney(best.price, best.currency)}</p> : null}
          <ul className="methods">
            {[...prices]
              .sort((a, b) => a.pos - b.pos)
              .map((m) => (
                <li key={`${m.pos}-${m.name}`} className={m === best ? "best" : ""}>
                  <span>{m.name}</span>
                  <Money value={m.price} currency={m.currency} />
                  {m.currency === currency ? <span className="muted small">{formatPercent(surcharge(m.price, price), { signed: true })}</span> : <span />}
                </li>
              ))}
          </ul>
        </>
      )}
    </div>
  );
}
