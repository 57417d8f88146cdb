// "Прибыль": profit from the server's books, the business's money, the partners' ledger and
// the spreadsheet.
import { useEffect, useMemo, useState, type KeyboardEvent } from "react";
import { formatDate, formatPercent } from "../lib/format";
import { createPoller } from "../lib/poller";
import { useStore } from "../lib/store";
import { navStore } from "../stores/nav";
import { toastFailure } from "../ui/toast";
import { settingsStore, withdrawFeePercent } from "../stores/settings";
import { CATEGORY_INFO, COST_WORDS, DEAL_STATES, booksStore, loadBooks, lotsByProfit, profitOf, weekChange, type Books, type Deal, type Wallet } from "./books";
import { ledgerCurrency, ledgerStore, newId, saveLedger } from "./ledger";
import { LedgerPanel } from "./LedgerPanel";
import { SheetPanel } from "./Sheet";
import { PERIODS, cents, formatCents, periodStart, plural, type PeriodId } from "./rules";
import { DatePicker } from "../ui/DatePicker";
import { Segmented } from "../ui/Segmented";
import { useBusy } from "../ui/useBusy";
import { Button } from "../ui/Button";

export const BOOKS_POLL_MS = 60_000;

// The marketplace's balance reaches the business only through a withdrawal, which takes its fee.
const MARKET_WALLET = "Zuvelo";
export function businessCents(wallet: Wallet, feePercent: number): number {
  const whole = Math.round(wallet.rub * 100);
  return wallet.key === MARKET_WALLET ? Math.round(whole * (1 - feePercent / 100)) : whole;
}

type ProfitPeriod = PeriodId | "ledger" | "custom";

const toUnix = (value: string) => (value ? Math.floor(new Date(`${value}T00:00:00`).getTime() / 1000) : null);

export function ProfitChart({ days }: { days: { day: string; profitCents: number }[] }) {
  const [at, setAt] = useState(days.length - 1);
  useEffect(() => setAt(days.length - 1), [days.length]);
  if (!days.length) return null;
  const max = Math.max(1, ...days.map((d) => Math.abs(d.profitCents)));
  // The day chosen before the list changed may lie outside it (the empty list's -1 too).
  const chosen = days[Math.max(0, Math.min(at, days.length - 1))];
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowLeft") setAt((i) => Math.max(0, i - 1));
    else if (e.key === "ArrowRight") setAt((i) => Math.min(days.length - 1, i + 1));
    else return;
    e.preventDefault();
  };
  const width = 100 / days.length;
  return (
    <div className="fin-chart-box">
      <svg
        className="fin-chart"
        viewBox="0 0 100 40"
        preserveAspectRatio="none"
        role="img"
        tabIndex={0}
        onKeyDown={onKey}
        aria-label={`График прибыли: ${days.length} дн., последнее значение ${formatCents(days[days.length - 1].profitCents, "₽")}`}
      >
        {days.map((d, i) => {
          const h = (Math.abs(d.profitCents) / max) * 19;
          return (
            <rect
              key={d.day}
              x={i * width + width * 0.1}
              width={width * 0.8}
              y={d.profitCents >= 0 ? 20 - h : 20}
              height={Math.max(h, 0.3)}
              className={i === at ? "on" : d.profitCents < 0 ? "minus" : ""}
              onClick={() => setAt(i)}
            />
          );
        })}
      </svg>
      <div className="muted small" aria-live="polite">
        {formatDate(new Date(`${chosen.day}T00:00:00`))}: {formatCents(chosen.profitCents, "₽", true)}
      </div>
    </div>
  );
}

// The profit against the span of the same length just before; "today" compares with
// yesterday up to the same time.
function Comparisons({ books, start, end, profitCents }: { books: Books; start: number; end: number | null; profitCents: number }) {
  const stop = end ?? Math.floor(Date.now() / 1000);
  const span = stop - start;
  const before = profitOf(books, start - span, start).profitCents;
  const word =
    span <= 86400
      ? "ко вчера за то же время"
      : span <= 7 * 86400 + 60
        ? "к прошлым 7 дням"
        : span <= 30 * 86400 + 60
          ? "к прошлым 30 дням"
          : "к такому же сроку до этого";
  return (
    <div className="muted small">
      {formatCents(profitCents - before, "₽", true)} {word}
    </div>
  );
}

function CategoryLots({ deals }: { deals: Deal[] }) {
  const { best, worst } = lotsByProfit(deals);
  const line = (l: { title: string; profitCents: number }) => (
    <li key={l.title} className="row spread small">
      <span className="ellipsis">{l.title}</span>
      <strong>{formatCents(l.profitCents, "₽", true)}</strong>
    </li>
  );
  return (
    <div className="fin-grid2 fin-lots">
      <div>
        <h4>Приносят больше всего</h4>
        {best.length ? <ul className="fin-rows">{best.map(line)}</ul> : <p className="muted small">Прибыльных лотов за этот период нет</p>}
      </div>
      <div>
        <h4>Уходят в минус</h4>
        {worst.length ? <ul className="fin-rows">{worst.map(line)}</ul> : <p className="muted small">Все лоты за этот период в плюсе</p>}
      </div>
    </div>
  );
}

// Balances kept on other platforms are ledger entries, so every partner sees the same figure.
function OtherPlatform() {
  const ledger = useStore(ledgerStore, (s) => s.ledger);
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("Другая площадка");
  const [amount, setAmount] = useState("");
  const [busy, run] = useBusy();
  if (!ledger?.partners.length) return null;
  const currency = ledgerCurrency(ledger);
  const balances = ledger.entries.filter((e) => e.type === "balance");
  const value = Number(amount.replace(",", ".").replace(/\s/g, ""));
  const save = () =>
    run(async () => {
      const key = name.trim() || "Другая площадка";
      try {
        await saveLedger((copy) => {
          const known = copy.entries.find((e) => e.type === "balance" && e.note === key);
          const at = Math.floor(Date.now() / 1000);
          if (known) Object.assign(known, { amount: value, at });
          else copy.entries.push({ id: newId(), type: "balance", who: null, amount: value, currency, note: key, at });
        });
        setOpen(false);
        setAmount("");
      } catch (reason) {
        toastFailure("Баланс не сохранился", reason);
      }
    });
  return (
    <>
      {balances.map((b) => (
        <div key={b.id} className="row spread">
          <span>{b.note}</span>
          <strong>{formatCents(cents(b.amount), b.currency)}</strong>
        </div>
      ))}
      {open ? (
        <div className="row fin-tools">
          <input className="input" aria-label="Площадка" value={name} onChange={(e) => setName(e.target.value)} />
          <input className="input fin-share" aria-label="Баланс" value={amount} onChange={(e) => setAmount(e.target.value)} />
          <Button variant="primary" small disabled={busy || !(value >= 0) || amount.trim() === ""} aria-busy={busy || undefined} onClick={() => void save()}>
            Сохранить
          </Button>
        </div>
      ) : (
        <Button small onClick={() => setOpen(true)}>
          Добавить баланс другой площадки
        </Button>
      )}
    </>
  );
}

export function Profit() {
  const { books, error } = useStore(booksStore, (s) => s);
  const [period, setPeriod] = useState<ProfitPeriod>("30");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [open, setOpen] = useState<string | null>(null);
  const badDates = period === "custom" && from !== "" && to !== "" && from > to;
  // Taken once per choice: a start moving with the clock would restart the polling on every render.
  const start = useMemo(() => (period === "custom" ? toUnix(from) : period === "ledger" ? null : periodStart(period, new Date())), [period, from]);
  const end = period === "custom" && to ? (toUnix(to) ?? 0) + 86400 : null;

  // The page stays mounted behind the others: poll only while it is the one shown.
  const shown = useStore(navStore, (s) => s.page === "finance");
  useEffect(() => {
    if (badDates || !shown) return;
    const poller = createPoller(() => loadBooks(start));
    return poller.subscribe(BOOKS_POLL_MS);
  }, [start, badDates, shown]);

  const profit = useMemo(() => (books ? profitOf(books, start, end) : null), [books, start, end]);
  const wallets = books?.wallets ?? [];
  const week = useMemo(() => (books ? weekChange(books, new Date()) : null), [books]);
  const ledger = useStore(ledgerStore, (s) => s.ledger);
  // Goods bought for resale count at cost until sold.
  const goodsCents = (ledger?.entries ?? []).filter((e) => e.type === "asset" && !e.removed && !e.sold).reduce((sum, e) => sum + cents(e.amount), 0);
  const feePercent = withdrawFeePercent(useStore(settingsStore, (s) => s.settings));

  return (
    <div className="fin-profit">
      <p className="muted fin-line">Сколько заработали, где деньги и кому сколько положено</p>
      <div className="row fin-tools">
        <Segmented
          kind="pressed"
          label="Период прибыли"
          value={period}
          onChange={setPeriod}
          options={[{ id: "ledger", label: "С начала расчёта" }, ...PERIODS, { id: "custom", label: "Свои даты" }].map((p) => ({
            value: p.id as ProfitPeriod,
            label: p.label,
          }))}
        />
        <div className="grow" />
        <Button small onClick={() => void loadBooks(start, true)}>
          Обновить
        </Button>
      </div>
      {period === "custom" ? (
        <div className="row fin-tools">
          <DatePicker label="Начало периода" value={from} onChange={setFrom} />
          <span>по</span>
          <DatePicker label="Конец периода" value={to} onChange={setTo} />
          {badDates ? <span className="error-text">Начало периода позже конца: поменяйте даты местами</span> : null}
        </div>
      ) : null}
      {books?.errors?.balances ? <p className="error-text">Балансы не обновились: {books.errors.balances}</p> : null}
      {books?.errors?.operations ? <p className="error-text">Операции Zuvelo не обновились: {books.errors.operations}</p> : null}
      {error ? <p className="error-text">{error}</p> : null}

      <section className="card fin-section" aria-label="Прибыль">
        <h2>{start === null ? "Прибыль за период" : `Прибыль с ${formatDate(new Date(start * 1000))}`}</h2>
        {profit ? (
          <>
            <div className="fin-big">{formatCents(profit.profitCents, "₽", true)}</div>
            <div className="muted small">
              {profit.orders} {plural(profit.orders, "заказ", "заказа", "заказов")}
              {profit.refunds ? ` · возвратов ${profit.refunds}` : ""}
              {profit.pendingCents ? ` · ждут подтверждения ${formatCents(profit.pendingCents, "₽")}` : ""}
            </div>
            <div className="fin-figures small">
              <span>Выручка {formatCents(profit.saleCents, "₽")}</span>
              <span>Закупка {formatCents(profit.costCents, "₽")}</span>
              <span>
                Вывод {formatPercent(feePercent, { digits: 2 })} · {formatCents(Math.round((profit.saleCents * feePercent) / 100), "₽")}
              </span>
            </div>
            {profit.unknownCost ? (
              <div className="muted small">
                Не вошло в прибыль: {profit.unknownCost} {plural(profit.unknownCost, "продажа", "продажи", "продаж")} без известной закупки
              </div>
            ) : null}
            {books && start !== null ? <Comparisons books={books} start={start} end={end} profitCents={profit.profitCents} /> : null}
            <ProfitChart days={profit.days} />
          </>
        ) : (
          <div className="fin-skeleton-line" />
        )}
      </section>

      <section className="card fin-section" aria-label="Заказы по категориям">
        <h2>Заказы по категориям</h2>
        {profit && !profit.categories.length ? (
          <p className="muted">За этот период заказов нет, выберите другой период</p>
        ) : (
          <p className="muted small">Нажмите на категорию, чтобы увидеть лоты и заказы</p>
        )}
        {profit?.categories.map((c) => (
          <div key={c.id} className="fin-category">
            <button type="button" className="fin-category-head" aria-expanded={open === c.id} onClick={() => setOpen(open === c.id ? null : c.id)}>
              <strong>{CATEGORY_INFO[c.id]?.title ?? c.id}</strong>
              <span className="muted small">
                Заказов {c.orders} · Средний чек {formatCents(c.orders ? Math.round(c.saleCents / c.orders) : 0, "₽")} · Прибыль с заказа{" "}
                {formatCents(c.orders ? Math.round(c.profitCents / c.orders) : 0, "₽")}
                {c.costCents ? ` · Наценка к закупке ${formatPercent((c.profitCents / c.costCents) * 100, { digits: 0 })}` : ""}
              </span>
              <span className="muted small">{CATEGORY_INFO[c.id]?.note}</span>
            </button>
            {open === c.id ? <CategoryLots deals={c.deals} /> : null}
            {open === c.id ? (
              <ul className="fin-rows">
                {c.deals.map((d) => (
                  <li key={`${d.code}-${d.at}`} className="fin-row">
                    <span className="grow">{d.title}</span>
                    <span className="muted small">{COST_WORDS[d.costKind] ?? "закупка неизвестна"}</span>
                    <span className="muted small">{DEAL_STATES[d.status] ?? d.status}</span>
                    <strong>{formatCents(Math.round(d.sale * 100), "₽")}</strong>
                  </li>
                ))}
              </ul>
            ) : null}
          </div>
        ))}
      </section>

      {wallets.length || goodsCents || ledger?.partners.length ? (
        <section className="card fin-section" aria-label="Деньги бизнеса сейчас">
          <h2>Деньги бизнеса сейчас</h2>
          {wallets.map((w) => (
            <div key={w.key} className="row spread">
              <span>{w.key}</span>
              <strong>{formatCents(businessCents(w, feePercent), "₽")}</strong>
            </div>
          ))}
          {wallets.some((w) => w.key === MARKET_WALLET) ? (
            <div className="muted small">Из суммы вычтена будущая комиссия вывода с Zuvelo: {formatPercent(feePercent, { digits: 2 })}</div>
          ) : null}
          {goodsCents ? (
            <div className="row spread">
              <span>Товары на продажу</span>
              <strong>{formatCents(goodsCents, ledgerCurrency(ledger))}</strong>
            </div>
          ) : null}
          {week !== null ? <div className="muted small">{formatCents(week, "₽", true)} за неделю</div> : null}
          <OtherPlatform />
        </section>
      ) : null}

      <LedgerPanel />
      <SheetPanel />
    </div>
  );
}
