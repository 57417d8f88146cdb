// The partners' settlement: start, partners and shares, entries and payouts.
import { useEffect, useRef, useState } from "react";
import { useStore } from "../lib/store";
import { Button, buttonClass } from "../ui/Button";
import { ConfirmButton } from "../ui/ConfirmButton";
import { useBusy } from "../ui/useBusy";
import { toast, toastFailure } from "../ui/toast";
import {
  NOTE_MAX,
  ledgerCurrency,
  ledgerStore,
  newId,
  partnerFigures,
  partnersValid,
  payoutSplit,
  reconcile,
  removalEffect,
  saveLedger,
  sendOps,
  startDifference,
  watchLedger,
  type Entry,
  type EntryType,
  type Ledger,
  type Partner,
  type PartnerFigures,
} from "./ledger";
import { booksStore, profitOf, walletsOn, type Books } from "./books";
import { formatDate, formatPercent } from "../lib/format";
import { LedgerSorting } from "./LedgerSorting";
import { cents, formatCents } from "./rules";
import { Segmented } from "../ui/Segmented";

const ENTRY_KINDS: { type: EntryType; label: string; hint: string }[] = [
  {
    type: "invest",
    label: "Вложение в бизнес",
    hint: "Деньги партнёра, которые пошли в бизнес: пополнил Zuvelo или DORade со своей карты, купил товар на свои",
  },
  {
    type: "take",
    label: "Партнёр забрал деньги",
    hint: "Деньги, которые партнёр забрал себе не выводом с Zuvelo: наличными, переводом из кассы и так далее. Выводы с Zuvelo разбираются отдельно",
  },
  {
    type: "expense",
    label: "Расход бизнеса",
    hint: "Подписка, прокси, тест и другие траты, не связанные с конкретным заказом. Закупка по заказам считается сама",
  },
  { type: "asset", label: "Товар на перепродажу", hint: "Товар, который куплен и ещё не продан. Пока он не продан, его цена считается деньгами бизнеса" },
];

const OTHER_LABELS: Partial<Record<EntryType, string>> = { payout: "Выплата", sale: "Возврат за покупку", balance: "Баланс другой площадки" };
const entryLabel = (e: Entry) => ENTRY_KINDS.find((k) => k.type === e.type)?.label ?? OTHER_LABELS[e.type] ?? e.type;

const parseAmount = (text: string) => Number(text.replace(",", ".").replace(/\s/g, ""));

function StartForm() {
  const [open, setOpen] = useState(false);
  const [partners, setPartners] = useState([
    { name: "", share: "50" },
    { name: "", share: "50" },
  ]);
  const [busy, run] = useBusy();
  const [owner, setOwner] = useState("shared");
  const books = useStore(booksStore, (s) => s.books);
  const startMoney = (books?.wallets ?? []).reduce((sum, w) => sum + cents(w.rub), 0);
  const parsed = partners.map((p) => ({ name: p.name, share: parseAmount(p.share) }));
  const valid = partnersValid(parsed);
  if (!open) {
    return (
      <>
        <h2>Ведёте бизнес с партнёром?</h2>
        <p className="muted small">Укажите доли и вложения, а прибыль, долю каждого и сумму к выплате сервер посчитает сам</p>
        <Button variant="primary" small onClick={() => setOpen(true)}>
          Начать расчёт
        </Button>
      </>
    );
  }
  const start = () =>
    run(async () => {
      try {
        const list: Partner[] = parsed.map((p) => ({ id: newId(), name: p.name.trim(), share: p.share }));
        const include = (booksStore.get().books?.wallets ?? []).map((w) => w.key);
        const money = { amount: startMoney / 100, owner: owner === "shared" ? null : (list[Number(owner)]?.id ?? null) };
        await sendOps(
          [{ op: "start", partners: list, include, terms: "shares", money }],
          ledgerStore.get().ledger ?? { version: 0, partners: [], include: [], terms: "shares", since: 0, entries: [] },
        );
        toast.success("Расчёт начат", "Дальше прибыль считается сама");
      } catch (reason) {
        toastFailure("Расчёт не начался", reason);
      }
    });
  return (
    <div className="fin-form" aria-label="Партнёры и доли прибыли">
      <h2>Партнёры и доли прибыли</h2>
      {partners.map((p, i) => (
        <div key={i} className="row fin-tools">
          <input
            className="input"
            aria-label={`Имя партнёра ${i + 1}`}
            value={p.name}
            onChange={(e) => setPartners(partners.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))}
          />
          <input
            className="input fin-share"
            aria-label={`Доля партнёра ${i + 1}`}
            value={p.share}
            onChange={(e) => setPartners(partners.map((x, j) => (j === i ? { ...x, share: e.target.value } : x)))}
          />
          <span>%</span>
        </div>
      ))}
      <Button small onClick={() => setPartners([...partners, { name: "", share: "0" }])}>
        Добавить партнёра
      </Button>
      {!valid ? <p className="muted small">Нужны имена и доли, которые вместе дают 100%</p> : null}
      <h3>Какие кошельки относятся к бизнесу</h3>
      <p className="muted small">{(books?.wallets ?? []).map((w) => w.key).join(", ") || "Zuvelo"}</p>
      <h3>Деньги на старте: {formatCents(startMoney, "rub")}</h3>
      <label>
        Сейчас у бизнеса {formatCents(startMoney, "rub")}. Чьи это деньги?
        <select className="input" value={owner} onChange={(e) => setOwner(e.target.value)}>
          <option value="shared">Общие, поровну по долям</option>
          {partners.map((p, i) => (
            <option key={i} value={String(i)}>
              {p.name || `Партнёр ${i + 1}`}
            </option>
          ))}
        </select>
      </label>
      <p className="muted small">Сумма запишется как вложение, прибыль считается от неё</p>
      <Button variant="primary" small busy={busy} disabled={!valid} onClick={() => void start()}>
        Начать расчёт
      </Button>
    </div>
  );
}

function EntryForm({ partners, currency }: { partners: Partner[]; currency: string }) {
  const [type, setType] = useState<EntryType>("expense");
  const [who, setWho] = useState(partners[0]?.id ?? "");
  const [amount, setAmount] = useState("");
  const [note, setNote] = useState("");
  const kind = ENTRY_KINDS.find((k) => k.type === type)!;
  const value = parseAmount(amount);
  // One id per entry being filled in: sent again, it is the same entry, never a second one.
  const entryId = useRef(newId());
  const [busy, run] = useBusy();
  const write = () =>
    run(async () => {
      const entry: Entry = {
        id: entryId.current,
        type,
        who: type === "expense" || type === "asset" ? null : who,
        amount: value,
        currency,
        note: note.trim() || null,
        at: Math.floor(Date.now() / 1000),
      };
      try {
        await saveLedger((copy) => void copy.entries.push(entry));
        entryId.current = newId();
        setAmount("");
        setNote("");
      } catch (reason) {
        toastFailure("Запись не сохранилась", reason);
      }
    });
  return (
    <div className="fin-form">
      <Segmented kind="pressed" label="Вид записи" value={type} onChange={setType} options={ENTRY_KINDS.map((k) => ({ value: k.type, label: k.label }))} />
      <p className="muted small">{kind.hint}</p>
      <form
        className="row fin-tools"
        onSubmit={(e) => {
          e.preventDefault();
          if (value > 0) void write();
        }}
      >
        {type === "invest" || type === "take" ? (
          <label>
            Кто{" "}
            <select className="input" value={who} onChange={(e) => setWho(e.target.value)}>
              {partners.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        <label>
          Сумма <input className="input fin-share" aria-label="Сумма" value={amount} onChange={(e) => setAmount(e.target.value)} />
        </label>
        <label>
          Заметка{" "}
          <input
            className="input"
            aria-label="Заметка"
            placeholder="Необязательно"
            maxLength={NOTE_MAX}
            value={note}
            onChange={(e) => setNote(e.target.value.slice(0, NOTE_MAX))}
          />
        </label>
        <Button type="submit" variant="primary" small busy={busy} disabled={!(value > 0)}>
          Записать
        </Button>
      </form>
    </div>
  );
}

function Payouts({ partners, figures, currency }: { partners: Partner[]; figures: PartnerFigures[]; currency: string }) {
  const [amount, setAmount] = useState("");
  const total = cents(parseAmount(amount) || 0);
  const split = payoutSplit(total, figures);
  const parts = split.map((s) => s.depositCents + s.profitCents);
  // Each partner's payout of this form keeps its id until it is recorded.
  const ids = useRef(new Map<string, string>());
  const idFor = (partner: string) => ids.current.get(partner) ?? ids.current.set(partner, newId()).get(partner)!;
  const [busy, run] = useBusy();
  const record = () =>
    run(async () => {
      const at = Math.floor(Date.now() / 1000);
      try {
        await saveLedger((copy) => {
          partners.forEach(
            (p, i) => parts[i] > 0 && copy.entries.push({ id: idFor(p.id), type: "payout", who: p.id, amount: parts[i] / 100, currency, at, note: null }),
          );
        });
        ids.current.clear();
        toast.success("Выплаты записаны");
        setAmount("");
      } catch (reason) {
        toastFailure("Выплаты не записались", reason);
      }
    });
  return (
    <section className="fin-subsection" aria-label="Кому сколько выплатить">
      <h3>Кому сколько выплатить</h3>
      <p className="muted small">Сначала возвращаются вклады, остальное делится по долям</p>
      <label>
        Сколько хотите распределить{" "}
        <input className="input fin-share" aria-label="Сколько хотите распределить" value={amount} onChange={(e) => setAmount(e.target.value)} />
      </label>
      <ul className="fin-rows">
        {partners.map((p, i) => (
          <li key={p.id} className="fin-row">
            <span className="grow">
              {p.name}
              <span className="muted small">
                {" "}
                вклад {formatCents(split[i].depositCents, currency)} · прибыль {formatCents(split[i].profitCents, currency)}
              </span>
            </span>
            <strong>{formatCents(parts[i], currency)}</strong>
          </li>
        ))}
      </ul>
      <p className="muted small">Выводы с Zuvelo отмечайте в «Нужно разобрать», здесь записывайте только другие выплаты</p>
      <Button small busy={busy} disabled={total <= 0} onClick={() => void record()}>
        Записать выплаты
      </Button>
    </section>
  );
}

// Profit by the orders against profit by the money; a gap can be written off as an expense.
// The profit the partners share: by the orders since the ledger's start, less the expenses.
function ledgerProfit(ledger: Ledger, books: Books | null): number {
  if (!books) return 0;
  const include = new Set(ledger.include);
  const wallets = books.wallets.filter((w) => !include.size || include.has(w.key)).reduce((sum, w) => sum + cents(w.rub), 0);
  return reconcile(ledger, profitOf(books, ledger.since || null).profitCents, wallets).byOrdersCents;
}

function Reconcile({ ledger, currency }: { ledger: Ledger; currency: string }) {
  const books = useStore(booksStore, (s) => s.books);
  const entryId = useRef(newId());
  const [busy, run] = useBusy();
  if (!books) return null;
  const include = new Set(ledger.include);
  const wallets = books.wallets.filter((w) => !include.size || include.has(w.key)).reduce((sum, w) => sum + cents(w.rub), 0);
  const { byOrdersCents, byMoneyCents, differenceCents } = reconcile(ledger, profitOf(books, ledger.since || null).profitCents, wallets);
  if (differenceCents === 0) return <p className="small">Сходится: деньги на балансах совпадают с прибылью по заказам</p>;
  const writeOff = () =>
    run(async () => {
      const entry: Entry = {
        id: entryId.current,
        type: "expense",
        who: null,
        amount: -differenceCents / 100,
        currency,
        note: "Разница при сверке: курс, обмен и прочее",
        at: Math.floor(Date.now() / 1000),
      };
      try {
        await saveLedger((copy) => void copy.entries.push(entry));
        entryId.current = newId();
      } catch (reason) {
        toastFailure("Расход не записался", reason);
      }
    });
  return (
    <p className="small">
      Прибыль по заказам {formatCents(byOrdersCents, currency)}, по деньгам {formatCents(byMoneyCents, currency)}. Разница{" "}
      {formatCents(Math.abs(differenceCents), currency)}: курс, обмен или неучтённые траты{" "}
      {differenceCents < 0 ? (
        <Button small busy={busy} onClick={() => void writeOff()}>
          Записать как расход
        </Button>
      ) : null}
    </p>
  );
}

export function LedgerPanel() {
  const { ledger, loaded, error, saving } = useStore(ledgerStore, (s) => s);
  const [removed, setRemoved] = useState<Entry[]>([]);
  const books = useStore(booksStore, (s) => s.books);
  useEffect(() => watchLedger(), []);
  const [rowBusy, runRow] = useBusy();
  const [periodBusy, runPeriod] = useBusy();

  if (!loaded)
    return (
      <section className="card fin-section">
        <div className="fin-skeleton-line" />
      </section>
    );
  if (!ledger || !ledger.partners.length) {
    return (
      <section className="card fin-section" aria-label="Партнёры">
        {error ? <p className="error-text">{error}</p> : null}
        <StartForm />
      </section>
    );
  }
  const currency = ledgerCurrency(ledger);
  const name = (id?: string | null) => ledger.partners.find((p) => p.id === id)?.name ?? "Бизнес";
  const remove = (entry: Entry) =>
    runRow(async () => {
      try {
        await saveLedger((copy) => void (copy.entries = copy.entries.filter((e) => e.id !== entry.id)));
        setRemoved((list) => [entry, ...list]);
        toast.info(removalEffect(entry));
      } catch (reason) {
        toastFailure("Запись не убралась", reason);
      }
    });
  const bringBack = (entry: Entry) =>
    runRow(async () => {
      try {
        await saveLedger((copy) => void copy.entries.push(entry));
        setRemoved((list) => list.filter((e) => e.id !== entry.id));
      } catch (reason) {
        toastFailure("Запись не вернулась", reason);
      }
    });
  const wallets = [...new Set([...(books?.wallets ?? []).map((w) => w.key), ...ledger.include])];
  const figures = partnerFigures(ledger, ledgerProfit(ledger, books));
  const startGap = books ? startDifference(ledger, walletsOn(books, ledger.since, ledger.include)) : null;
  const change = async (edit: (copy: Ledger) => void) => {
    try {
      await saveLedger(edit);
    } catch (reason) {
      toastFailure("Условия не сохранились", reason);
    }
  };
  const closePeriod = () =>
    runPeriod(async () => {
      try {
        await sendOps([{ op: "close", at: Math.floor(Date.now() / 1000) }], ledger);
        toast.success("Период закрыт", "Итоги сохранены");
      } catch (reason) {
        toastFailure("Период не закрылся", reason);
      }
    });
  const reset = () =>
    runPeriod(async () => {
      try {
        await sendOps([{ op: "reset" }], ledger);
      } catch (reason) {
        toastFailure("Расчёт не сбросился", reason);
      }
    });
  return (
    <section className="card fin-section" aria-label="Партнёры" aria-busy={saving}>
      <h2>Партнёры</h2>
      <p className="muted small">{ledger.terms === "deposits" ? "Прибыль делится по долям, убыток уменьшает вклад" : "Прибыль и убыток делятся по долям"}</p>
      {error ? <p className="error-text">{error}</p> : null}
      <p className="small">Считаем с {formatDate(new Date(ledger.since * 1000), true)}</p>
      <ul className="fin-rows" aria-label="Доли партнёров">
        {figures.map((f) => (
          <li key={f.id} className="fin-row">
            <span className="grow">
              {f.name} <span className="muted">· {formatPercent(f.share, { digits: 2 })}</span>
            </span>
            <span className="small">
              <span className="muted">Вложил</span> {formatCents(f.investedCents, currency)}
            </span>
            <span className="small">
              <span className="muted">{f.owedCents < 0 ? "должен бизнесу" : "положено сейчас"}</span>{" "}
              <strong>{formatCents(Math.abs(f.owedCents), currency)}</strong>
            </span>
          </li>
        ))}
      </ul>
      {startGap ? (
        <p className="muted small">
          На начало расчёта на балансах было на {formatCents(Math.abs(startGap), currency)} {startGap < 0 ? "меньше" : "больше"} вкладов. В прибыль и доли это
          не входит
        </p>
      ) : null}
      <details className="fin-subsection">
        <summary>Доли, кошельки и условия</summary>
        <h3>Условия расчёта</h3>
        <p className="muted small">Изменения сразу пересчитывают всю прибыль с начала расчёта</p>
        <div className="fin-form" role="radiogroup" aria-label="Если бизнес в минусе">
          <span className="muted small">Если бизнес в минусе</span>
          {(
            [
              ["shares", "Минус делится по долям, как и прибыль"],
              ["deposits", "Минус уменьшает вклады, остальные никому не должны"],
            ] as const
          ).map(([terms, label]) => (
            <label key={terms} className="row">
              <input type="radio" checked={ledger.terms === terms} onChange={() => void change((copy) => void (copy.terms = terms))} /> {label}
            </label>
          ))}
        </div>
        <h3>Кошельки бизнеса</h3>
        {wallets.map((key) => (
          <label key={key} className="row">
            <input
              type="checkbox"
              checked={ledger.include.includes(key)}
              onChange={(e) => {
                // Read now: the change is worked out when the ledger's turn comes.
                const on = e.target.checked;
                void change((copy) => void (copy.include = on ? [...copy.include, key] : copy.include.filter((k) => k !== key)));
              }}
            />{" "}
            {key}
          </label>
        ))}
        <p className="muted small">Начать новый расчёт. Текущий уйдёт в архив на сервере и пропадёт с экрана у всех партнёров</p>
        <ConfirmButton className={buttonClass({ small: true })} confirm="Точно начать заново" disabled={periodBusy} onConfirm={() => void reset()}>
          Начать заново
        </ConfirmButton>
      </details>

      <h3>Записи</h3>
      <EntryForm partners={ledger.partners} currency={currency} />
      <ul className="fin-rows" aria-label="Записи">
        {ledger.entries.map((e) => (
          <li key={e.id} className="fin-row">
            <span className="grow">
              {entryLabel(e)} · {name(e.who)}
              {e.note ? <span className="muted small"> · {e.note}</span> : null}
            </span>
            <strong>{formatCents(cents(e.amount), e.currency)}</strong>
            <Button variant="ghost" small aria-label="Убрать" busy={rowBusy} onClick={() => void remove(e)}>
              Убрать
            </Button>
          </li>
        ))}
        {removed.map((e) => (
          <li key={`removed-${e.id}`} className="fin-row muted">
            <span className="grow">
              Убрано: {entryLabel(e)} {formatCents(cents(e.amount), e.currency)}
            </span>
            <Button variant="ghost" small busy={rowBusy} onClick={() => void bringBack(e)}>
              Вернуть
            </Button>
          </li>
        ))}
      </ul>
      <LedgerSorting ledger={ledger} />
      <section className="fin-subsection" aria-label="Периоды">
        <h3>Периоды</h3>
        <p className="muted small">Сохранить итоги: их уже не изменят новые продажи и курсы</p>
        <Button small busy={periodBusy} onClick={() => void closePeriod()}>
          Закрыть период
        </Button>
        {books ? <Reconcile ledger={ledger} currency={currency} /> : null}
      </section>
      <Payouts partners={ledger.partners} figures={figures} currency={currency} />
    </section>
  );
}
