// "Выдачи": the plugin's last jobs with their badges, notes and the owner's actions. Every
// action answers with the plugin's new status, which replaces the shown one.
import { useState, type ReactNode } from "react";
import { invoke } from "../../ipc/invoke";
import type { CommandName } from "../../ipc/commands";
import { dateTime, formatMoney, toDate } from "../../lib/format";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { toastFailure } from "../../ui/toast";
import type { PluginId } from "../registry";
import { statusStoreOf } from "../stores";
import { UNKNOWN_STATUS, badgeOf, jobActions, recentJobs, type ActionId, type Job, type OrderConfig } from "./orders";
import { openOrder } from "./openOnce";

export type OrderCall = (command: CommandName, args: Record<string, unknown>, action: ActionId) => Promise<void>;
type Call = OrderCall;

// One action at a time: a second press while one runs would send it again.
export function useOneAtATime(): [boolean, (work: () => Promise<void>) => () => Promise<void>] {
  const [busy, setBusy] = useState(false);
  const run = (work: () => Promise<void>) => async () => {
    if (busy) return;
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };
  return [busy, run];
}

// One job of a list of deliveries: what went, its facts, the plugin's note, the badge and
// the actions beside it.
export function JobItem({
  orderId,
  title,
  chip,
  facts,
  note,
  noteTone,
  badge,
  badgeTitle,
  badgeTestId,
  actions,
}: {
  orderId: string | number;
  title: ReactNode;
  chip?: ReactNode;
  facts: string;
  note?: string | null;
  noteTone: string;
  badge: { text: string; tone: string; spinner: boolean };
  badgeTitle?: string;
  badgeTestId?: string;
  actions: ReactNode;
}) {
  return (
    <li className="pl-job" data-order={orderId}>
      <div className="pl-job-main">
        <div className="pl-job-title">
          <b className="ellipsis">{title}</b>
          {chip}
        </div>
        <div className="muted small">{facts}</div>
        {note ? <div className={`pl-job-note small ${noteTone}`}>{note}</div> : null}
      </div>
      <div className="pl-job-side">
        <span className={`pl-badge ${badge.tone}`} title={badgeTitle} data-testid={badgeTestId}>
          {badge.spinner ? <span className="pl-spinner" aria-hidden="true" /> : null}
          {badge.text}
        </span>
        {actions ? <div className="row pl-job-actions">{actions}</div> : null}
      </div>
    </li>
  );
}

function JobRow({ job, config, owner, call }: { job: Job; config: OrderConfig; owner: boolean; call: Call }) {
  const [busy, once] = useOneAtATime();
  const badge = badgeOf(job, config);
  const actions = jobActions(job, config, owner);
  const run = (action: ActionId, command: CommandName, args: Record<string, unknown> = {}) =>
    once(() => call(command, { orderId: job.orderId, ...args }, action));
  const what = job.product || job.title || config.item || "Заказ";
  const units = typeof job.units === "number" && job.units > 1 ? ` × ${job.units}` : "";
  // A send of several gifts tells how many have gone.
  const part = job.count && job.count > 1 ? ` · ${job.sent ?? 0} из ${job.count}` : "";
  const at = job.updatedAt ?? job.createdAt;
  const noteTone = badge.tone === "bad" ? "bad" : badge.text === "Проверьте" ? "warn" : "";
  return (
    <JobItem
      orderId={job.orderId}
      title={
        <>
          {what}
          {units}
          {part}
        </>
      }
      chip={job.test ? <span className="chip">проверка</span> : null}
      facts={[
        job.login ? `логин ${job.login}` : job.kind === "login" && config.missingLogin ? config.missingLogin : null,
        job.buyer,
        job.test ? null : `#${job.orderId}`,
        typeof job.amount === "number" ? formatMoney(job.amount, job.currency ?? config.currency ?? null, { cents: true }) : null,
        at ? dateTime(toDate(at)) : null,
      ]
        .filter(Boolean)
        .join(" · ")}
      note={job.note}
      noteTone={noteTone}
      badge={badge}
      badgeTitle={badge.text === UNKNOWN_STATUS ? job.status : undefined}
      actions={
        actions.length ? (
          <>
            {actions.includes("retry") && config.retry ? (
              <Button small disabled={busy} onClick={run("retry", config.retry)}>
                Повторить
              </Button>
            ) : null}
            {actions.includes("resolve") && config.resolve ? (
              <>
                <Button small disabled={busy} onClick={run("resolve", config.resolve, { delivered: true })}>
                  {config.resolveLabels?.[0] ?? "Дошло"}
                </Button>
                <Button small disabled={busy} onClick={run("resolve", config.resolve, { delivered: false })}>
                  {config.resolveLabels?.[1] ?? "Не дошло"}
                </Button>
              </>
            ) : null}
            {actions.includes("check") && config.check ? (
              <Button small disabled={busy} onClick={run("check", config.check)}>
                Проверить
              </Button>
            ) : null}
            {actions.includes("resend") && config.resend ? (
              <Button small disabled={busy} onClick={run("resend", config.resend.command)}>
                {config.resend.label}
              </Button>
            ) : null}
            {actions.includes("refund") && config.refund ? (
              <ConfirmButton
                className={buttonClass({ small: true })}
                confirm="Вернуть покупателю?"
                disabled={busy}
                onConfirm={() => void run("refund", config.refund!)()}
              >
                Вернуть деньги
              </ConfirmButton>
            ) : null}
            {actions.includes("open") ? (
              <Button small variant="ghost" onClick={() => openOrder(job.orderId)}>
                Заказ на Zuvelo
              </Button>
            ) : null}
          </>
        ) : null
      }
    />
  );
}

// The plain command road of a plugin's actions: the answer is the plugin's new status.
export function plainOrderCall(plugin: PluginId): (command: CommandName, args: Record<string, unknown>) => Promise<void> {
  return async (command, args) => {
    try {
      const answer = await (invoke as (name: CommandName, args: Record<string, unknown>) => Promise<unknown>)(command, args);
      statusStoreOf(plugin)?.apply(answer);
    } catch (reason) {
      toastFailure("Не получилось", reason);
    }
  };
}

// `call` replaces the plain command road where a plugin sends its actions another way.
export function OrderList({
  plugin,
  jobs,
  config,
  owner,
  call: own,
}: {
  plugin: PluginId;
  jobs: unknown;
  config: OrderConfig;
  owner: boolean;
  call?: OrderCall;
}) {
  const list = recentJobs(jobs, config.limit);
  const call = own ?? plainOrderCall(plugin);
  const heading = config.heading ?? "Выдачи";
  return (
    <section className="card pl-section" aria-label={heading}>
      <h3>{heading}</h3>
      {list.length ? (
        <ul className="pl-jobs">
          {list.map((job, i) => (
            <JobRow key={`${job.orderId}-${job.createdAt ?? i}`} job={job} config={config} owner={owner} call={call} />
          ))}
        </ul>
      ) : (
        <p className="muted">{config.empty}</p>
      )}
      <p className="muted small pl-explain">{config.explain}</p>
    </section>
  );
}
