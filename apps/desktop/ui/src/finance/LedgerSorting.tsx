// The ledger's lists that read the marketplace history: "Нужно разобрать", expenses and goods.
import { useEffect, useMemo, useState } from "react";
import { invoke } from "../ipc/invoke";
import { createPoller } from "../lib/poller";
import { useStore } from "../lib/store";
import { Button } from "../ui/Button";
import { toast, toastFailure } from "../ui/toast";
import { useBusy } from "../ui/useBusy";
import {
  goodsForMatching,
  ledgerCurrency,
  needsSorting,
  newId,
  removalEffect,
  saveLedger,
  type Entry,
  type EntryType,
  type Ledger,
  type Purchase,
  type Unsorted,
} from "./ledger";
import { cents, classify, currencySymbol, formatAmount, formatCents, matchGoods, plural, salesOf } from "./rules";
import { ensure, financeStore } from "./store";

const MARK_AS: Partial<Record<Unsorted["label"], EntryType>> = {
  "Вывод с Zuvelo": "take",
  "Пополнение Zuvelo": "invest",
  "Покупка на Zuvelo": "asset",
  "Возврат за покупку": "sale",
};
export const PURCHASES_POLL_MS = 120_000;

export function LedgerSorting({ ledger }: { ledger: Ledger }) {
  const snapshot = useStore(financeStore, (s) => s.snapshot);
  const [who, setWho] = useState<Record<string, string>>({});
  const [purchases, setPurchases] = useState<Purchase[]>([]);
  const currency = ledgerCurrency(ledger);
  useEffect(() => {
    void ensure(ledger.since || null);
  }, [ledger.since]);
  const items = useMemo(() => (snapshot ? classify(snapshot) : []), [snapshot]);
  const unsorted = useMemo(() => needsSorting(items, ledger.entries, ledger.since), [items, ledger.entries, ledger.since]);
  const expenses = ledger.entries.filter((e) => e.type === "expense");
  const goods = useMemo(() => ledger.entries.filter((e) => e.type === "asset" && !e.sold), [ledger.entries]);
  // The bought goods' own titles come from the purchases page, asked again while goods are shown.
  const showsGoods = goods.length > 0;
  useEffect(() => {
    if (!showsGoods) return;
    const poller = createPoller(async () => {
      const list = await invoke("purchases_list").catch(() => null);
      if (Array.isArray(list)) setPurchases(list);
    });
    return poller.subscribe(PURCHASES_POLL_MS);
  }, [showsGoods]);
  const matches = useMemo(() => {
    // Sales in the ledger's currency only; the history writes currencies as their signs.
    const sales = snapshot ? salesOf(items, snapshot.orders).map((sale) => ({ ...sale, currency: currencySymbol(sale.currency) })) : [];
    return matchGoods(goodsForMatching(goods, items, purchases), sales, currencySymbol(currency));
  }, [goods, items, snapshot, purchases, currency]);

  const [busy, run] = useBusy();
  const mark = (u: Unsorted) =>
    run(async () => {
      try {
        if (u.label === "Отменённая операция") {
          const gone = u.entry!;
          await saveLedger((copy) => void (copy.entries = copy.entries.filter((e) => e.id !== gone.id)));
          toast.info(removalEffect(gone));
          return;
        }
        const type = MARK_AS[u.label]!;
        const partner = who[u.key] ?? ledger.partners[0]?.id;
        const entry: Entry = {
          id: newId(),
          type,
          who: type === "asset" || type === "sale" ? null : partner,
          amount: u.amount,
          currency,
          at: u.row.row.timestamp,
          ref: u.key,
          note: u.row.row.title,
        };
        await saveLedger((copy) => {
          // Marked already (another window, a press that came late): once is enough.
          if (copy.entries.some((e) => e.ref === u.key)) return;
          copy.entries.push(entry);
          // The refunded goods went back to the seller: they are no longer the business's.
          const bought = u.entry && copy.entries.find((e) => e.id === u.entry!.id);
          if (type === "sale" && bought?.type === "asset" && !bought.sold && cents(u.amount) >= cents(bought.amount)) bought.sold = u.row.row.id;
        });
      } catch (reason) {
        toastFailure("Не удалось отметить", reason);
      }
    });
  const sell = (sold: Map<string, Entry["sold"]>) =>
    run(async () => {
      try {
        await saveLedger((copy) => {
          for (const e of copy.entries) if (sold.has(e.id)) e.sold = sold.get(e.id);
        });
        toast.success(sold.size > 1 ? `Отмечено проданными: ${sold.size}` : "Товар отмечен проданным");
      } catch (reason) {
        toastFailure("Товар не отметился", reason);
      }
    });
  const goodsSum = goods.reduce((sum, g) => sum + cents(g.amount), 0);

  return (
    <>
      <section className="fin-subsection" aria-label="Нужно разобрать">
        <h3>Нужно разобрать · {unsorted.length}</h3>
        <p className="muted small">Сервер не знает, чьи это деньги. Отметьте один раз, и они попадут в расчёт</p>
        <ul className="fin-rows">
          {unsorted.slice(0, 30).map((u) => (
            <li key={u.key} className="fin-row">
              <span className="grow">
                {u.label} <span className="muted small">· {u.row.row.dateText}</span>
              </span>
              <strong>{formatAmount(u.amount, u.row.row.currency)}</strong>
              {MARK_AS[u.label] === "take" || MARK_AS[u.label] === "invest" ? (
                <select
                  className="input"
                  aria-label="Чьи деньги"
                  value={who[u.key] ?? ledger.partners[0]?.id}
                  onChange={(e) => setWho({ ...who, [u.key]: e.target.value })}
                >
                  {ledger.partners.map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.name}
                    </option>
                  ))}
                </select>
              ) : null}
              <Button busy={busy} onClick={() => void mark(u)}>
                {u.label === "Отменённая операция" ? "Убрать запись" : "Отметить"}
              </Button>
            </li>
          ))}
        </ul>
      </section>
      <section className="fin-subsection" aria-label="Расходы">
        <h3>Расходы</h3>
        <p className="muted small">Подписки, прокси, тесты и всё, что не относится к конкретному заказу</p>
        {expenses.length ? (
          <ul className="fin-rows">
            {expenses.map((e) => (
              <li key={e.id} className="fin-row">
                <span className="grow">{e.note || "Расход"}</span>
                <strong>{formatCents(cents(e.amount), e.currency)}</strong>
              </li>
            ))}
          </ul>
        ) : (
          <p className="muted small">За этот период расходов нет</p>
        )}
        <p className="muted small">Закупка по заказам считается сама, сюда записывайте только прочие траты</p>
      </section>
      <section className="fin-subsection" aria-label="Товары">
        <h3>Товары</h3>
        <p className="muted small">
          {goods.length
            ? `${goods.length} ${plural(goods.length, "товар", "товара", "товаров")} на ${formatCents(goodsSum, currency)}`
            : "Купленное на перепродажу и ещё не проданное"}
        </p>
        {matches.size > 1 ? (
          <Button small busy={busy} onClick={() => void sell(new Map([...matches].map(([id, sale]) => [id, sale.id])))}>
            Подтвердить все продажи
          </Button>
        ) : null}
        <ul className="fin-rows">
          {goods.map((g) => {
            const sale = matches.get(g.id);
            return (
              <li key={g.id} className="fin-row">
                <span className="grow">
                  {g.note || "Товар"}
                  {sale ? <span className="muted small"> · Продажа: {sale.title}</span> : null}
                </span>
                <strong>{formatCents(cents(g.amount), g.currency)}</strong>
                {sale ? (
                  <Button small busy={busy} onClick={() => void sell(new Map([[g.id, sale.id]]))}>
                    Подтвердить
                  </Button>
                ) : null}
                <Button small busy={busy} onClick={() => void sell(new Map([[g.id, "elsewhere"]]))}>
                  Продан не на Zuvelo
                </Button>
              </li>
            );
          })}
        </ul>
      </section>
    </>
  );
}
