// "Покупки": what the seller bought on the marketplace, ready to be re-listed.
import { useEffect, useState } from "react";
import { errorMessage, invoke } from "../ipc/invoke";
import { toDate } from "../lib/format";
import { EmptyState } from "../ui/EmptyState";
import { money, waitingAge } from "./rules";
import type { Purchase } from "./types";
import { Button } from "../ui/Button";

export interface ResaleTarget {
  order: string;
  paid?: number | null;
  currency?: string | null;
}

export function Purchases({ active, onResale }: { active: boolean; onResale: (target: ResaleTarget) => void }) {
  const [state, setState] = useState<{ list: Purchase[] | null; error: string | null; loading: boolean }>({ list: null, error: null, loading: false });
  const [link, setLink] = useState("");
  const load = () => {
    setState((s) => ({ ...s, loading: true }));
    invoke("purchases_list").then(
      (list) => setState({ list: Array.isArray(list) ? list : [], error: null, loading: false }),
      (e) => setState((s) => ({ ...s, error: errorMessage(e), loading: false })),
    );
  };
  // Loaded the first time the page is shown.
  useEffect(() => {
    if (active && !state.list && !state.loading && !state.error) load();
  }, [active]); // eslint-disable-line react-hooks/exhaustive-deps -- loaded the first time the page is shown, not on each change of the list
  const now = new Date();
  return (
    <section className="card ck-section" aria-label="Покупки">
      <div className="row">
        <div className="grow">
          <h2>Покупки</h2>
          <p className="muted small">Купленное на Zuvelo можно выставить своим лотом: название, описание и параметры возьмём у продавца</p>
        </div>
        <Button small disabled={state.loading} onClick={load}>
          Обновить покупки
        </Button>
      </div>
      <form
        className="row"
        onSubmit={(e) => {
          e.preventDefault();
          if (link.trim()) onResale({ order: link.trim() });
        }}
      >
        <input
          className="input grow"
          placeholder="Ссылка на заказ Zuvelo"
          aria-label="Ссылка на заказ Zuvelo"
          value={link}
          onChange={(e) => setLink(e.target.value)}
        />
        <Button type="submit" small disabled={!link.trim()}>
          Перепродать
        </Button>
      </form>
      {state.error ? <EmptyState icon="warning" title="Покупки не загрузились" text={state.error} /> : null}
      {state.list && !state.list.length ? (
        <EmptyState
          icon="orders"
          title="Покупок пока нет"
          text="Когда чекер или вы сами что-то купите на Zuvelo, заказ появится здесь, и его можно будет перепродать"
        />
      ) : null}
      {state.list?.length ? (
        <ul className="ck-list">
          {state.list.map((p) => {
            const wait = p.status === "paid" && !p.resold && p.date ? waitingAge(toDate(p.date), now) : null;
            return (
              <li key={p.id} data-order={p.id}>
                <div className="grow">
                  <div className="ellipsis">{p.title || `Заказ #${p.id}`}</div>
                  <div className="muted small">
                    {[p.category, p.seller, p.dateText, `#${p.id}`].filter(Boolean).join(" · ")}
                    {p.resold ? ` · выставлен лотом #${p.resold.lotId}` : ""}
                    {p.status === "refunded" ? " · возврат" : ""}
                    {wait ? ` · ${wait}` : ""}
                  </div>
                </div>
                <b className="num">{money(p.amount, p.currency)}</b>
                <Button small onClick={() => invoke("open_zuvelo", { path: `orders/${p.id}/` }).catch(() => undefined)}>
                  Заказ
                </Button>
                <Button
                  small
                  disabled={p.status === "refunded"}
                  aria-label={`Перепродать заказ ${p.id}`}
                  onClick={() => onResale({ order: p.id, paid: p.amount, currency: p.currency })}
                >
                  {p.resold ? "Ещё раз" : "Перепродать"}
                </Button>
              </li>
            );
          })}
        </ul>
      ) : null}
    </section>
  );
}
