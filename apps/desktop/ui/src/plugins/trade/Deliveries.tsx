// "Выдачи": the trade deliveries, newest first, with the hold text of a buyer whose trade
// Steam will hold, and the owner's actions; every action answers with the new status.
import { useState } from "react";
import { invoke } from "../../ipc/invoke";
import type { CommandName } from "../../ipc/commands";
import { dateTime, formatMoney, toDate } from "../../lib/format";
import { Button } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { toastFailure } from "../../ui/toast";
import { statusStores } from "../stores";
import { tradeActions, tradeBadge, tradeJobs, type TradeJob } from "./model";
import { openOrder } from "../parts/openOnce";

const SHORT = 5;

function Row({ job, owner }: { job: TradeJob; owner: boolean }) {
  const [busy, setBusy] = useState(false);
  const badge = tradeBadge(job);
  const actions = tradeActions(job, owner);
  // One action at a time: a second press while one runs would send it again.
  const run = (command: CommandName) => async () => {
    if (busy) return;
    setBusy(true);
    try {
      statusStores.vodozivu.apply(await (invoke as (n: CommandName, a: Record<string, unknown>) => Promise<unknown>)(command, { orderId: job.orderId }));
    } catch (reason) {
      toastFailure("Не получилось", reason);
    } finally {
      setBusy(false);
    }
  };
  const at = job.updatedAt ?? job.createdAt;
  const facts = [
    job.buyer,
    `#${job.orderId}`,
    typeof job.amount === "number" ? formatMoney(job.amount, job.currency ?? null, { cents: true }) : null,
    job.sentAt ? `отправлен ${dateTime(toDate(job.sentAt))}` : at ? dateTime(toDate(at)) : null,
    job.partner ? `аккаунт «${job.partner}»` : null,
  ].filter(Boolean);
  return (
    <li className="pl-job" data-order={job.orderId}>
      <div className="pl-job-main">
        <div className="pl-job-title">
          <b className="ellipsis">{job.item || job.product || "Скин"}</b>
        </div>
        <div className="muted small">{facts.join(" · ")}</div>
        {job.note ? <div className={`pl-job-note small ${badge.tone === "bad" ? "bad" : ""}`}>{job.note}</div> : null}
      </div>
      <div className="pl-job-side">
        <span className={`pl-badge ${badge.tone}`} data-testid="trade-badge">
          {badge.spinner ? <span className="pl-spinner" aria-hidden="true" /> : null}
          {badge.text}
        </span>
        {actions.length ? (
          <div className="row pl-job-actions">
            {actions.includes("retry") ? (
              <Button small disabled={busy} title="Повторить" onClick={run("trade_retry")}>
                Повторить выдачу
              </Button>
            ) : null}
            {actions.includes("cancel") ? (
              <ConfirmButton className="button small" confirm="Остановить выдачу?" disabled={busy} onConfirm={() => void run("trade_cancel")()}>
                Остановить выдачу
              </ConfirmButton>
            ) : null}
            {actions.includes("resolve") ? (
              <ConfirmButton className="button small" confirm="Скин уже у покупателя?" disabled={busy} onConfirm={() => void run("trade_resolve")()}>
                Я выдал вручную
              </ConfirmButton>
            ) : null}
            {actions.includes("open") ? (
              <Button small variant="ghost" onClick={() => openOrder(job.orderId)}>
                Открыть заказ
              </Button>
            ) : null}
          </div>
        ) : null}
      </div>
    </li>
  );
}

export function Deliveries({ jobs, owner }: { jobs: unknown; owner: boolean }) {
  const [all, setAll] = useState(false);
  const list = tradeJobs(jobs);
  const shown = all ? list : list.slice(0, SHORT);
  return (
    <section className="card pl-section" aria-label="Выдачи">
      <h3>Выдачи</h3>
      {list.length ? (
        <>
          <ul className="pl-jobs">
            {shown.map((job, i) => (
              <Row key={`${job.orderId}-${i}`} job={job} owner={owner} />
            ))}
          </ul>
          {list.length > SHORT ? (
            <Button variant="link" onClick={() => setAll(!all)}>
              {all ? "Свернуть" : `Показать все · ${list.length}`}
            </Button>
          ) : null}
        </>
      ) : (
        <div className="tr-empty">
          <b>Выдач пока не было</b>
          <p className="muted">Когда купят привязанный лот, бот попросит у покупателя ссылку на обмен и отправит скин. Ход каждой выдачи будет здесь</p>
        </div>
      )}
    </section>
  );
}
