// "Аренды": the last rentals, newest first, with the owner's actions. Every button of a row
// is disabled while one of its commands runs, so a double press never charges the
// supplier's balance twice.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { invoke } from "../../ipc/invoke";
import { formatMoney, timeOfDay, toDate } from "../../lib/format";
import { Button } from "../../ui/Button";
import { NumberInput } from "../../ui/NumberField";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { toast, toastFailure } from "../../ui/toast";
import { statusStores } from "../stores";
import {
  bindingHours,
  codeLeft,
  codeText,
  extendPriceText,
  hoursText,
  isFailedRental,
  leftText,
  recentRentals,
  rentalEnd,
  rentalStatus,
  rentalMarks,
  rentCharges,
  sessionProgress,
  sessionState,
  sessionText,
  type SessionState,
  type SessionTask,
} from "./model";
import { openOrder } from "../parts/openOnce";
import { UNKNOWN_STATUS } from "../parts/orders";

type Rec = Record<string, unknown>;
export const SESSION_POLL_MS = 3000;
// Two minutes of polls before the dialog gives up waiting.
export const SESSION_POLLS = 40;

const apply = (answer: unknown) => {
  if (answer && typeof answer === "object" && Array.isArray((answer as Rec).jobs)) statusStores.rent.apply(answer);
  else void statusStores.rent.refresh();
};

// A button that asks once more with "Нет" beside it.
function TwoStep({
  ask,
  confirm,
  note,
  disabled,
  onConfirm,
  children,
}: {
  ask?: string;
  confirm: string;
  note?: string;
  disabled: boolean;
  onConfirm: () => void;
  children: ReactNode;
}) {
  const [armed, setArmed] = useState(false);
  if (!armed)
    return (
      <Button small disabled={disabled} onClick={() => setArmed(true)}>
        {children}
      </Button>
    );
  return (
    <span className="rent-confirm">
      {note ? <span className="small tone-warning">{note}</span> : null}
      <Button
        small
        variant="danger"
        disabled={disabled}
        aria-label={ask ?? confirm}
        onClick={() => {
          setArmed(false);
          onConfirm();
        }}
      >
        {confirm}
      </Button>
      <Button small onClick={() => setArmed(false)}>
        Нет
      </Button>
    </span>
  );
}

function ExtendDialog({ job, pay, onClose }: { job: Rec; pay: string; onClose: () => void }) {
  const orderId = String(job.orderId);
  const [hours, setHours] = useState(bindingHours(Number(job.hours) || 3));
  const [price, setPrice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    setPrice(null);
    invoke("rent_extend_price", { orderId, hours })
      .then((answer) => live && setPrice(extendPriceText(answer, pay)))
      .catch((e) => live && setPrice(`Цена не загрузилась: ${toastFailure("Цена не загрузилась", e).message}`));
    return () => {
      live = false;
    };
  }, [orderId, hours, pay]);
  const extend = async () => {
    setBusy(true);
    try {
      apply(await invoke("rent_extend", { orderId, hours }));
      toast.success("Аренда продлена");
      onClose();
    } catch (e) {
      toastFailure("Не продлилось", e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      title="Продлить аренду"
      subtitle={`${String(job.product ?? job.game ?? "")} для ${String(job.buyer ?? "покупателя")}`}
      onClose={onClose}
      footer={
        <Button variant="primary" disabled={busy || price === null} onClick={() => void extend()}>
          Продлить на {hoursText(hours)}
        </Button>
      }
    >
      <p className="muted">Покупатель ничего не платит, DORade спишет с вашего баланса</p>
      <Field className="rent-field" label="На сколько часов">
        <NumberInput className="rent-number" label="На сколько часов" integer min={1} max={720} value={hours} onSave={setHours} />
      </Field>
      <p data-testid="rent-extend-price">{price ?? "Спрашиваем цену у DORade…"}</p>
    </Dialog>
  );
}

// The task started on the supplier, polled about every 3 s until its outcome is known or the
// dialog closes. `first` is the answer of the start itself, which may already be final.
export function SessionDialog({ orderId, task, first, onClose }: { orderId: string; task: SessionTask; first?: unknown; onClose: () => void }) {
  const [state, setState] = useState<SessionState | "late">(() => sessionState(first));
  const [progress, setProgress] = useState<string | null>(() => sessionProgress(first));
  const polls = useRef(0);
  useEffect(() => {
    if (sessionState(first) !== "running") return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let live = true;
    const tick = async () => {
      polls.current += 1;
      try {
        const answer = await invoke("rent_session_status", { orderId, task });
        if (!live) return;
        const s = sessionState(answer);
        setProgress(sessionProgress(answer));
        if (s !== "running") return setState(s);
      } catch {
        if (!live) return;
      }
      if (polls.current >= SESSION_POLLS) return setState("late");
      timer = setTimeout(() => void tick(), SESSION_POLL_MS);
    };
    timer = setTimeout(() => void tick(), SESSION_POLL_MS);
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
  }, [orderId, task]); // eslint-disable-line react-hooks/exhaustive-deps -- the poll follows one task; its first answer is not a reason to start again
  const shown = sessionText(task, state);
  return (
    <Dialog title={task === "password" ? "Смена пароля" : "Выход из всех сессий"} onClose={onClose}>
      <p data-testid="rent-session" className={state === "failed" ? "tone-destructive" : undefined}>
        {state === "running" ? "DORade выполняет" : shown.text}
      </p>
      {state === "running" && progress ? <p className="muted small">{progress}</p> : null}
      {state === "failed" && progress ? <p className="muted small">{progress}</p> : null}
      {state !== "running" && shown.hint ? <p className="muted small">{shown.hint}</p> : null}
    </Dialog>
  );
}

// A Steam Guard code counts its seconds down and says when it no longer works.
export function GuardCode({ answer, at }: { answer: unknown; at: number }) {
  const [now, setNow] = useState(() => Date.now());
  const elapsed = (now - at) / 1000;
  const running = codeLeft(answer, elapsed) > 0 && codeText(answer) !== "DORade не дал код";
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return (
    <p className={running ? "rent-code" : "rent-code muted"} data-testid="rent-code">
      {codeText(answer, elapsed)}
    </p>
  );
}

function RentalRow({ job, owner, pay, nowSeconds, charged }: { job: Rec; owner: boolean; pay: string; nowSeconds: number; charged?: number }) {
  const orderId = String(job.orderId ?? "");
  const [busy, setBusy] = useState(false);
  const [code, setCode] = useState<{ answer: unknown; at: number } | null>(null);
  const [extend, setExtend] = useState(false);
  const [session, setSession] = useState<{ task: SessionTask; first: unknown } | null>(null);
  const run = async (work: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await work();
    } catch (e) {
      toastFailure("Не получилось", e);
    } finally {
      setBusy(false);
    }
  };
  const endsAt = rentalEnd(job);
  const status = rentalStatus(job);
  // A rental of an unknown status is not counted down as if it ran.
  const left = status === UNKNOWN_STATUS ? null : leftText(endsAt, nowSeconds);
  const amount =
    typeof job.amount === "number" ? formatMoney(job.amount, typeof job.amountCurrency === "string" ? job.amountCurrency : null, { cents: true }) : null;
  // The supplier's charge as the rental reports it, else as the books have it.
  const cost =
    typeof job.cost === "number"
      ? formatMoney(job.cost, typeof job.currency === "string" ? job.currency : "RUB", { cents: true })
      : charged !== undefined
        ? formatMoney(charged, "RUB", { cents: true })
        : null;
  const failed = isFailedRental(job);
  const note = typeof job.note === "string" && job.note.trim() ? job.note.trim() : null;
  // Account actions only while the rental runs.
  const live = (job.status === "active" || job.status === "extended") && (endsAt == null || endsAt > nowSeconds);
  return (
    <li className="rent-row" data-order={orderId}>
      <div className="row">
        <span className="grow ellipsis">
          <b>{String(job.product ?? job.game ?? "Аренда")}</b>
          <span className="muted small">
            {job.buyer ? ` · ${String(job.buyer)}` : ""}
            {job.kind === "extend" && typeof job.hours === "number" ? ` · продление на ${hoursText(job.hours)}` : ""}
            {left ? ` · осталось ${left}` : endsAt ? ` · до ${timeOfDay(toDate(endsAt))}` : ""}
            {amount ? ` · заказ ${amount}` : ""}
            {cost ? ` · DORade списал ${cost}` : ""}
          </span>
        </span>
        {rentalMarks(job).map((m) => (
          <span key={m} className={m === "Не выдано" ? "chip small rent-badge" : "chip small"}>
            {m}
          </span>
        ))}
        {status ? (
          <span className={`chip small rent-status ${String(job.status)}`} title={status === UNKNOWN_STATUS ? String(job.status) : undefined}>
            {status}
          </span>
        ) : null}
      </div>
      {note ? <p className={failed ? "small tone-destructive rent-note" : "small muted rent-note"}>{note}</p> : null}
      {code ? <GuardCode answer={code.answer} at={code.at} /> : null}
      {owner && orderId ? (
        <div className="row rent-actions">
          {live ? (
            <>
              <Button small disabled={busy} onClick={() => void run(async () => setCode({ answer: await invoke("rent_code", { orderId }), at: Date.now() }))}>
                Код Steam Guard
              </Button>
              <Button
                small
                disabled={busy}
                onClick={() =>
                  void run(async () => {
                    apply(await invoke("rent_resend", { orderId }));
                    toast.success("Данные отправлены покупателю");
                  })
                }
              >
                Данные ещё раз
              </Button>
              <Button small disabled={busy} onClick={() => setExtend(true)}>
                Продлить
              </Button>
              <TwoStep
                confirm="Точно сменить пароль"
                disabled={busy}
                onConfirm={() =>
                  void run(async () => {
                    setSession({ task: "password", first: await invoke("rent_session", { orderId, task: "password" }) });
                  })
                }
              >
                Сменить пароль
              </TwoStep>
              <TwoStep
                confirm="Точно выкинуть все сессии"
                disabled={busy}
                onConfirm={() =>
                  void run(async () => {
                    setSession({ task: "logout", first: await invoke("rent_session", { orderId, task: "logout" }) });
                  })
                }
              >
                Выйти из сессий
              </TwoStep>
              <TwoStep
                confirm="Точно завершить"
                note="Покупатель потеряет доступ сразу, а деньги DORade не вернёт. Если аренда оплачена, Zuvelo может присудить возврат (п. 3.3.1)"
                disabled={busy}
                onConfirm={() =>
                  void run(async () => {
                    apply(await invoke("rent_terminate", { orderId }));
                    toast.success("Аренда завершена");
                  })
                }
              >
                Завершить
              </TwoStep>
            </>
          ) : null}
          {failed ? (
            <Button small disabled={busy} onClick={() => void run(async () => apply(await invoke("rent_retry", { orderId })))}>
              Повторить
            </Button>
          ) : null}
          <Button small variant="ghost" onClick={() => openOrder(orderId)}>
            Заказ
          </Button>
        </div>
      ) : null}
      {extend ? <ExtendDialog job={job} pay={pay} onClose={() => setExtend(false)} /> : null}
      {session ? <SessionDialog orderId={orderId} task={session.task} first={session.first} onClose={() => setSession(null)} /> : null}
    </li>
  );
}

export function RentalList({ jobs, owner, pay }: { jobs: unknown; owner: boolean; pay: string }) {
  const list = recentRentals(jobs);
  const nowSeconds = Math.floor(Date.now() / 1000);
  // What DORade charged comes from the server's books, read from the oldest shown rental
  // on and again when the shown rentals change.
  const [charges, setCharges] = useState<Map<string, number>>(new Map());
  const ids = list.map((j) => String(j.orderId ?? "")).join(",");
  const starts = list.map((j) => (typeof j.createdAt === "number" ? j.createdAt : null)).filter((t): t is number => t !== null);
  const from = starts.length ? Math.min(...starts) : null;
  useEffect(() => {
    if (!list.length) return;
    let live = true;
    invoke("books_view", { from, force: false })
      .then((books) => live && setCharges(rentCharges(books)))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [ids, from]); // eslint-disable-line react-hooks/exhaustive-deps -- the charges are read again when the rentals or the period change, not on their count
  return (
    <section className="card pl-section" aria-label="Аренды">
      <h3>Аренды</h3>
      {list.length ? (
        <ul className="rent-rows">
          {list.map((job, i) => (
            <RentalRow
              key={`${String(job.orderId ?? "")}:${String(job.kind ?? "")}:${i}`}
              job={job}
              owner={owner}
              pay={pay}
              nowSeconds={nowSeconds}
              charged={charges.get(String(job.orderId ?? ""))}
            />
          ))}
        </ul>
      ) : (
        <p className="muted">Здесь появятся аренды: кто взял, сколько осталось, сколько списал DORade</p>
      )}
    </section>
  );
}
