// The ledger's lists that read the marketplace history: "Нужно разобрать", expenses and goods.
import { useEffect, useMemo, useState } from "react";
import { useStore } from "../lib/store";
import { toast, toastFailure } from "../ui/toast";
import { needsSorting, newId, saveLedger, type Entry, type EntryType, type Ledger } from "./ledger";
import { cents, classify, formatAmount, formatCents, matchGoods, plural, salesOf } from "./rules";
import { ensure, financeStore } from "./store";

const MARK_AS: Record<string, EntryType> = { "Вывод с Zuvelo": "take", "Пополнение Zuvelo": "invest", "Покупка на Zuvelo": "asset" };

export function LedgerSorting({ ledger }: { ledger: Ledger }) {
  const snapshot = useStore(financeStore, (s) => s.snapshot);
  const [who, setWho] = useState<Record<string, string>>({});
  useEffect(() => {
    void ensure(ledger.since || null);
  }, [ledger.since]);
  const items = useMemo(() => (snapshot ? classify(snapshot) : []), [snapshot]);
  const unsorted = useMemo(() => needsSorting(items, ledger.entries, ledger.since), [items, ledger.entries, ledger.since]);
  const expenses = ledger.entries.filter((e) => e.type === "expense");
  const goods = ledger.entries.filter((e) => e.type === "asset" && !e.sold);
  const matches = useMemo(
    () => matchGoods(goods.map((g) => ({ id: g.id, title: g.note ?? "", at: g.at })), snapshot ? salesOf(items, snapshot.orders) : [], goods[0]?.currency === "rub" ? "₽" : (goods[0]?.currency ?? "₽")),
    [goods, items, snapshot],
  );

  const mark = async (key: string) => {
    const item = unsorted.find((u) => u.key === key);
    if (!item) return;
    const type = MARK_AS[item.label];
    const partner = who[key] ?? ledger.partners[0]?.id;
    const entry: Entry = { id: newId(), type, who: type === "asset" ? null : partner, amount: item.amount, currency: "rub", at: item.row.row.timestamp, ref: key, note: item.row.row.title };
    try {
      await saveLedger((copy) => void copy.entries.push(entry));
    } catch (reason) {
      toastFailure("Не удалось отметить", reason);
    }
  };
  const sell = async (entry: Entry, sold: Entry["sold"]) => {
    try {
      await saveLedger((copy) => {
        const at = copy.entries.findIndex((e) => e.id === entry.id);
        if (at >= 0) copy.entries[at] = { ...copy.entries[at], sold };
      });
      toast.success("Товар отмечен проданным");
    } catch (reason) {
      toastFailure("Товар не отметился", reason);
    }
  };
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
              {MARK_AS[u.label] !== "asset" ? (
                <select className="input" aria-label="Чьи деньги" value={who[u.key] ?? ledger.partners[0]?.id} onChange={(e) => setWho({ ...who, [u.key]: e.target.value })}>
                  {ledger.partners.map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.name}
                    </option>
                  ))}
                </select>
              ) : null}
              <button className="button small" onClick={() => void mark(u.key)}>
                Отметить
              </button>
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
          {goods.length ? `${goods.length} ${plural(goods.length, "товар", "товара", "товаров")} на ${formatCents(goodsSum, "rub")}` : "Купленное на перепродажу и ещё не проданное"}
        </p>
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
                  <button className="button small" onClick={() => void sell(g, sale.id)}>
                    Подтвердить
                  </button>
                ) : null}
                <button className="button small" onClick={() => void sell(g, "elsewhere")}>
                  Продан не на Zuvelo
                </button>
              </li>
            );
          })}
        </ul>
      </section>
    </>
  );
}
