// "Заказы": the SMM jobs with the link, the purchase cost, the progress of the delivered
// quantity and the owner's actions. Every action answers the new status, which is shown.
import { useState } from "react";
import { invoke } from "../../ipc/invoke";
import type { CommandName } from "../../ipc/commands";
import { formatMoney } from "../../lib/format";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { EmptyState } from "../../ui/EmptyState";
import { toast, toastFailure } from "../../ui/toast";
import { statusStores } from "../stores";
import {
  doneQuantity,
  formatCount,
  jobActions,
  jobBadge,
  linkParts,
  panelOrderDigits,
  panelOrderReady,
  panelOrderTooLong,
  readJobs,
  type SmmJob,
} from "./model";
import { openOrder } from "../parts/openOnce";

const FIRST = 20;

// The digits-only field of a panel order number and "Следить за ним".
export function AttachForm({ onAttach, busy }: { onAttach: (panelOrder: number) => void; busy: boolean }) {
  const [digits, setDigits] = useState("");
  return (
    <form
      className="row smm-attach"
      onSubmit={(e) => {
        e.preventDefault();
        if (panelOrderReady(digits)) onAttach(Number(digits));
      }}
    >
      <input
        className="input"
        inputMode="numeric"
        aria-label="Номер заказа в Twiboost"
        placeholder="Номер заказа в Twiboost"
        value={digits}
        onChange={(e) => setDigits(panelOrderDigits(e.target.value))}
      />
      <Button type="submit" disabled={busy || !panelOrderReady(digits)}>
        Следить за ним
      </Button>
      {panelOrderTooLong(digits) ? (
        <small className="error-text" role="alert">
          Такого длинного номера у Twiboost не бывает: проверьте цифры
        </small>
      ) : null}
    </form>
  );
}

function JobRow({ job, owner }: { job: SmmJob; owner: boolean }) {
  const [busy, setBusy] = useState(false);
  const [attaching, setAttaching] = useState(false);
  const badge = jobBadge(job.status);
  const done = doneQuantity(job);
  const link = linkParts(job.link);
  const actions = jobActions(job, owner);
  const run = (command: CommandName, args: Record<string, unknown>, success?: string) => {
    if (busy) return;
    setBusy(true);
    (invoke as (n: CommandName, a: Record<string, unknown>) => Promise<unknown>)(command, { orderId: job.orderId, ...args })
      .then((answer) => {
        statusStores.smm.apply(answer);
        if (success) toast.success(success);
        setAttaching(false);
      })
      .catch((reason) => toastFailure("Не получилось", reason))
      .finally(() => setBusy(false));
  };
  const percent = job.quantity > 0 ? Math.round((done / job.quantity) * 100) : 0;
  return (
    <li className="pl-job smm-job" data-job={job.orderId}>
      <div className="pl-job-main">
        <div className="pl-job-title">
          <b className="ellipsis">{job.service || "Заказ"}</b>
          <span className="muted small">
            #{job.orderId}
            {job.buyer ? ` · ${job.buyer}` : ""}
          </span>
        </div>
        {link ? (
          <div className="small ellipsis smm-link" title={job.link}>
            <b>{link.host}</b>
            <span className="muted">{link.path}</span>
          </div>
        ) : null}
        <div className="smm-progress" role="progressbar" aria-label="Выполнено" aria-valuemin={0} aria-valuemax={job.quantity} aria-valuenow={done}>
          <span style={{ width: `${percent}%` }} />
        </div>
        <div className="muted small">
          {formatCount(done)} из {formatCount(job.quantity)}
          {job.cost !== null ? ` · закупка ${formatMoney(job.cost, job.currency ?? "RUB", { cents: true })}` : ""}
        </div>
        {job.note ? <div className={`pl-job-note small ${job.status === "failed" ? "bad" : "warn"}`}>{job.note}</div> : null}
        {attaching ? <AttachForm busy={busy} onAttach={(panelOrder) => run("smm_attach", { panelOrder }, "Слежу за заказом Twiboost")} /> : null}
      </div>
      <div className="pl-job-side">
        <span className={`pl-badge ${badge.tone}`}>{badge.text}</span>
        {actions.length ? (
          <div className="row pl-job-actions">
            {actions.includes("retry") ? (
              <Button small disabled={busy} title="Запустить заново в Twiboost" onClick={() => run("smm_retry", {})}>
                Повторить запуск
              </Button>
            ) : null}
            {actions.includes("attach") ? (
              <Button small variant="ghost" disabled={busy} title="Указать номер заказа из кабинета Twiboost" onClick={() => setAttaching((v) => !v)}>
                Указать номер заказа
              </Button>
            ) : null}
            {actions.includes("stop") ? (
              <ConfirmButton className={buttonClass({ small: true })} confirm="Отменить заказ в Twiboost" disabled={busy} onConfirm={() => run("smm_stop", {})}>
                Остановить
              </ConfirmButton>
            ) : null}
            {actions.includes("refund") ? (
              <ConfirmButton
                className={buttonClass({ small: true })}
                confirm="Вернуть деньги покупателю"
                disabled={busy}
                onConfirm={() => run("smm_refund", {}, "Деньги вернулись покупателю")}
              >
                Вернуть деньги
              </ConfirmButton>
            ) : null}
            {actions.includes("resolve") ? (
              <ConfirmButton className={buttonClass({ small: true })} confirm="Я выполнил вручную" disabled={busy} onConfirm={() => run("smm_resolve", {})}>
                Отметить выполненным
              </ConfirmButton>
            ) : null}
            <Button small variant="ghost" title="Открыть заказ на Zuvelo" onClick={() => openOrder(job.orderId)}>
              Открыть заказ
            </Button>
          </div>
        ) : null}
      </div>
    </li>
  );
}

export function Jobs({ view, owner }: { view: Record<string, unknown>; owner: boolean }) {
  const [all, setAll] = useState(false);
  const jobs = readJobs(view.jobs).sort((a, b) => b.createdAt - a.createdAt);
  if (!jobs.length) {
    return (
      <EmptyState
        icon="inbox"
        title="Заказов пока не было"
        text="Когда купят привязанный лот, бот попросит у покупателя ссылку, уточнит её и запустит заказ. Ход каждого заказа будет здесь"
      />
    );
  }
  const shown = all ? jobs : jobs.slice(0, FIRST);
  return (
    <section className="card pl-section" aria-label="Заказы">
      <ul className="pl-jobs">
        {shown.map((j) => (
          <JobRow key={j.orderId} job={j} owner={owner} />
        ))}
      </ul>
      {jobs.length > FIRST ? (
        <Button small variant="ghost" onClick={() => setAll((v) => !v)}>
          {all ? "Свернуть" : `Показать все · ${jobs.length}`}
        </Button>
      ) : null}
    </section>
  );
}
