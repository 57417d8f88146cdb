// "Операции": balances, the four period cards, category filters and the history list.
import { useEffect, useMemo, useState } from "react";
import { invoke } from "../ipc/invoke";
import { dateTime, formatPercent, timeOfDay, toDate } from "../lib/format";
import { useStore } from "../lib/store";
import { currentProfile, sessionStore } from "../stores/session";
import { EmptyState } from "../ui/EmptyState";
import { Icon } from "../ui/Icon";
import { toast, toastFailure } from "../ui/toast";
import {
  PERIODS,
  classify,
  depositFee,
  exportRange,
  formatAmount,
  formatCents,
  periodStart,
  periodTotals,
  plural,
  statusWord,
  type Bucket,
  type Category,
  type Classified,
  type OrderInfo,
  type PeriodId,
} from "./rules";
import { ensure, financeStore, type FinanceState } from "./store";
import { Menu } from "../ui/Menu";
import { ProgressBar } from "../ui/ProgressBar";
import { Segmented } from "../ui/Segmented";
import { useBusy } from "../ui/useBusy";
import { Button } from "../ui/Button";

export const PAGE_ROWS = 60;

const FILTERS: { id: Category | "all"; label: string; icon: string }[] = [
  { id: "all", label: "Все", icon: "inbox" },
  { id: "sale", label: "Продажи", icon: "shop" },
  { id: "purchase", label: "Покупки", icon: "orders" },
  { id: "refund", label: "Возвраты", icon: "back" },
  { id: "payment", label: "Пополнения", icon: "plus" },
  { id: "withdraw", label: "Выводы", icon: "wallet" },
  { id: "other", label: "Прочее", icon: "info" },
];

export function operationsLine(state: FinanceState): string {
  if (state.loading) {
    if (state.stage === "rate_limited") return "Zuvelo просит подождать, продолжим через пару секунд";
    if (state.stage === "orders") return "Уточняем статусы заказов";
    return `Загружаем операции · ${state.progress}`;
  }
  if (state.snapshot?.fetchedAt) return `Операции Zuvelo · обновлено в ${timeOfDay(toDate(state.snapshot.fetchedAt * 1000))}`;
  return "Операции Zuvelo";
}

const EXPORTS: { label: string; days: number | null }[] = [
  { label: "За месяц", days: 30 },
  { label: "За квартал", days: 90 },
  { label: "За год", days: 365 },
  { label: "За всё время", days: null },
];

export async function exportSales(days: number | null): Promise<void> {
  try {
    const answer = await invoke("finance_export", exportRange(days, new Date()));
    toast.success(`Выгружено ${answer.rows} ${plural(answer.rows, "продажа", "продажи", "продаж")}`, `Файл ${answer.name} лежит в папке «Загрузки»`);
  } catch (reason) {
    toastFailure("Продажи не выгрузились", reason);
  }
}

function ExportMenu() {
  const [open, setOpen] = useState(false);
  const [exporting, run] = useBusy();
  return (
    <div className="fin-menu-anchor">
      <Button small aria-haspopup="menu" aria-expanded={open} disabled={exporting} aria-busy={exporting || undefined} onClick={() => setOpen(!open)}>
        Выгрузить продажи
      </Button>
      {open ? (
        <Menu className="fin-menu card" label="Таблица CSV для Excel" onClose={() => setOpen(false)}>
          <div className="muted small">Таблица CSV для Excel</div>
          {EXPORTS.map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              className="menu-item"
              onClick={() => {
                setOpen(false);
                void run(() => exportSales(item.days));
              }}
            >
              {item.label}
            </button>
          ))}
        </Menu>
      ) : null}
    </div>
  );
}

function amounts(map: Record<string, number>): [string, number][] {
  return Object.entries(map).filter(([, value]) => value !== 0);
}

function MoneyCard({
  title,
  bucket,
  words,
  refundWord,
  currency,
}: {
  title: string;
  bucket: Bucket | null;
  words: [string, string, string];
  refundWord?: string;
  // What an empty card's zero is written in.
  currency: string;
}) {
  if (!bucket) {
    return (
      <div className="card fin-card skeleton" aria-busy="true">
        <div className="muted small">{title}</div>
        <div className="fin-skeleton-line" />
      </div>
    );
  }
  const done = amounts(bucket.done);
  return (
    <div className="card fin-card" aria-label={title}>
      <div className="muted small">{title}</div>
      <div className="fin-card-sums">
        {done.length ? (
          done.map(([currency, value]) => <strong key={currency}>{formatCents(value, currency)}</strong>)
        ) : (
          <strong>{formatCents(0, currency)}</strong>
        )}
      </div>
      <div className="muted small">
        {bucket.count} {plural(bucket.count, ...words)}
      </div>
      {refundWord
        ? amounts(bucket.refunds).map(([currency, value]) => (
            <div key={currency} className="muted small">
              {refundWord} {formatCents(value, currency)}
            </div>
          ))
        : null}
      {amounts(bucket.pending).map(([currency, value]) => (
        <div key={currency} className="muted small">
          в ожидании {formatCents(value, currency)}
        </div>
      ))}
    </div>
  );
}

function Row({ item, orders }: { item: Classified; orders: Record<string, OrderInfo> }) {
  const { row } = item;
  const status = statusWord(item, orders);
  const fee = item.category === "payment" ? depositFee(row.amount, row.method) : null;
  const icon = FILTERS.find((f) => f.id === item.category)?.icon ?? "info";
  const open = () => item.order && void invoke("open_zuvelo", { path: `orders/${item.order}/` }).catch(() => undefined);
  // A row the marketplace wrote without a title or date still says when it happened.
  const when = row.timestamp ? dateTime(toDate(row.timestamp)) : "";
  return (
    <li className={`fin-row cat-${item.category}`}>
      <span className="fin-row-icon">
        <Icon name={icon} size={16} />
      </span>
      <div className="grow">
        <div className="fin-row-title">{item.category === "refund" ? `Возврат по заказу #${item.order}` : row.title?.trim() || when}</div>
        <div className="muted small">
          {row.dateText?.trim() || when}
          {status ? ` · ${status}` : ""}
          {fee ? ` · с карты ${formatCents(fee.paidCents, row.currency)}, комиссия ${formatPercent(fee.feePercent, { digits: 2 })}` : ""}
        </div>
      </div>
      {item.order ? (
        <Button variant="ghost" small title="Заказ на Zuvelo" onClick={open}>
          Заказ на Zuvelo
        </Button>
      ) : null}
      <strong className={row.amount < 0 ? "fin-minus" : "fin-plus"}>{formatAmount(row.amount, row.currency, true)}</strong>
    </li>
  );
}

export function Operations() {
  const state = useStore(financeStore, (s) => s);
  const session = useStore(sessionStore, (s) => s.state);
  const [period, setPeriod] = useState<PeriodId>("30");
  const [filter, setFilter] = useState<Category | "all">("all");
  const [shown, setShown] = useState(PAGE_ROWS);
  const since = useMemo(() => periodStart(period, new Date()), [period]);

  useEffect(() => {
    if (session.status === "signed-in") void ensure(since);
  }, [since, session.status]);
  useEffect(() => setShown(PAGE_ROWS), [period, filter]);

  const snapshot = state.snapshot;
  const items = useMemo(() => (snapshot ? classify(snapshot) : []), [snapshot]);
  const totals = useMemo(() => (snapshot ? periodTotals(items, since) : null), [items, since, snapshot]);
  const inPeriod = useMemo(
    () => items.filter((item) => since === null || item.row.timestamp >= since).sort((a, b) => b.row.timestamp - a.row.timestamp || b.row.id - a.row.id),
    [items, since],
  );
  const counts = useMemo(() => {
    const out: Record<string, number> = { all: inPeriod.length };
    for (const item of inPeriod) out[item.category] = (out[item.category] ?? 0) + 1;
    return out;
  }, [inPeriod]);
  const rows = filter === "all" ? inPeriod : inPeriod.filter((item) => item.category === filter);
  const profileCurrency = currentProfile()?.currency ?? null;
  const balances = (snapshot?.balances.accounts ?? []).filter((m) => m.amount !== 0 || m.currency === profileCurrency);
  const inDeals = snapshot?.balances.inDeals;

  return (
    <div className="fin-operations">
      <p className="muted fin-line" aria-live="polite">
        {operationsLine(state)}
      </p>
      {/* The marketplace never says how many pages the history has: the bar only shows that it goes on. */}
      {state.loading ? <ProgressBar thin label="Загрузка операций Zuvelo" /> : null}
      <div className="row fin-tools">
        <Segmented kind="pressed" label="Период" value={period} onChange={setPeriod} options={PERIODS.map((p) => ({ value: p.id, label: p.label }))} />
        <div className="grow" />
        <Button small onClick={() => void ensure(since, true)} disabled={state.loading}>
          <Icon name="refresh" size={14} /> Обновить
        </Button>
        <ExportMenu />
        <Button small onClick={() => void invoke("open_zuvelo", { path: "account/balance" }).catch(() => undefined)}>
          Баланс на Zuvelo
        </Button>
      </div>
      {snapshot ? (
        <div className="row fin-balances">
          {balances.map((m) => (
            <div key={m.currency} className="fin-balance">
              <span className="muted small">Баланс</span> <strong>{formatAmount(m.amount, m.currency)}</strong>
            </div>
          ))}
          {inDeals && inDeals.amount > 0 ? (
            <div className="fin-balance">
              <span className="muted small">В сделках</span> <strong>{formatAmount(inDeals.amount, inDeals.currency)}</strong>
            </div>
          ) : null}
        </div>
      ) : null}
      <div className="fin-cards">
        <MoneyCard
          title="Заработано"
          currency={profileCurrency ?? "rub"}
          bucket={totals?.earned ?? null}
          words={["продажа", "продажи", "продаж"]}
          refundWord="возвраты покупателям"
        />
        <MoneyCard
          title="Пополнено"
          currency={profileCurrency ?? "rub"}
          bucket={totals?.deposited ?? null}
          words={["пополнение", "пополнения", "пополнений"]}
        />
        <MoneyCard
          title="Потрачено"
          currency={profileCurrency ?? "rub"}
          bucket={totals?.spent ?? null}
          words={["покупка", "покупки", "покупок"]}
          refundWord="вернули"
        />
        <MoneyCard title="Выведено" currency={profileCurrency ?? "rub"} bucket={totals?.withdrawn ?? null} words={["вывод", "вывода", "выводов"]} />
      </div>
      {state.error && !snapshot ? (
        <EmptyState icon="warning" title="Не удалось загрузить операции" text={state.error} />
      ) : (
        <>
          <div className="fin-filters" role="group" aria-label="Категории">
            {FILTERS.filter((f) => f.id === "all" || f.id === filter || counts[f.id]).map((f) => (
              <button key={f.id} className={`chip${f.id === filter ? " on" : ""}`} aria-pressed={f.id === filter} onClick={() => setFilter(f.id)}>
                {f.label} <span className="muted">{counts[f.id] ?? 0}</span>
              </button>
            ))}
          </div>
          {state.error ? <p className="error-text">Не удалось загрузить операции: {state.error}</p> : null}
          {snapshot && !rows.length ? (
            <EmptyState icon="inbox" title="Операций нет" text="За выбранный период в этой категории ничего не было." />
          ) : (
            <ul className="fin-rows" aria-label="Операции">
              {rows.slice(0, shown).map((item) => (
                <Row key={item.row.id} item={item} orders={snapshot!.orders} />
              ))}
            </ul>
          )}
          {rows.length > shown ? (
            <Button wide onClick={() => setShown(shown + PAGE_ROWS)}>
              Показать ещё {Math.min(PAGE_ROWS, rows.length - shown)}
            </Button>
          ) : null}
        </>
      )}
    </div>
  );
}
