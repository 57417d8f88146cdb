// "Выдачи": the trade deliveries, newest first, with the hold text of a buyer whose trade
// Steam will hold, and the owner's actions; every action answers with the new status.
import { useState } from "react";
import type { CommandName } from "../../ipc/commands";
import { dateTime, formatMoney, toDate } from "../../lib/format";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { tradeActions, tradeBadge, tradeJobs, type TradeJob } from "./model";
import { openOrder } from "../parts/openOnce";
import { UNKNOWN_STATUS } from "../parts/orders";
import { JobItem, plainOrderCall, useOneAtATime } from "../parts/OrderList";

const SHORT = 5;

const call = plainOrderCall("vodozivu");

function Row({ job, owner }: { job: TradeJob; owner: boolean }) {
  const [busy, once] = useOneAtATime();
  const badge = tradeBadge(job);
  const actions = tradeActions(job, owner);
  const run = (command: CommandName) => once(() => call(command, { orderId: job.orderId }));
  const at = job.updatedAt ?? job.createdAt;
  const facts = [
    job.buyer,
    `#${job.orderId}`,
    typeof job.amount === "number" ? formatMoney(job.amount, job.currency ?? null, { cents: true }) : null,
    job.sentAt ? `отправлен ${dateTime(toDate(job.sentAt))}` : at ? dateTime(toDate(at)) : null,
    job.partner ? `аккаунт «${job.partner}»` : null,
  ].filter(Boolean);
  return (
    <JobItem
      orderId={job.orderId}
      title={job.item || job.product || "Скин"}
      facts={facts.join(" · ")}
      note={job.note}
      noteTone={badge.tone === "bad" ? "bad" : ""}
      badge={badge}
      badgeTitle={badge.text === UNKNOWN_STATUS ? job.status : undefined}
      badgeTestId="trade-badge"
      actions={
        actions.length ? (
          <>
            {actions.includes("retry") ? (
              <Button small disabled={busy} title="Повторить" onClick={run("trade_retry")}>
                Повторить выдачу
              </Button>
            ) : null}
            {actions.includes("cancel") ? (
              <ConfirmButton
                className={buttonClass({ small: true })}
                title="Остановить"
                confirm="Остановить выдачу?"
                disabled={busy}
                onConfirm={() => void run("trade_cancel")()}
              >
                Остановить выдачу
              </ConfirmButton>
            ) : null}
            {actions.includes("resolve") ? (
              <ConfirmButton
                className={buttonClass({ small: true })}
                title="Отметить выданным"
                confirm="Скин уже у покупателя?"
                disabled={busy}
                onConfirm={() => void run("trade_resolve")()}
              >
                Я выдал вручную
              </ConfirmButton>
            ) : null}
            {actions.includes("open") ? (
              <Button small variant="ghost" onClick={() => openOrder(job.orderId)}>
                Открыть заказ
              </Button>
            ) : null}
          </>
        ) : null
      }
    />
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
