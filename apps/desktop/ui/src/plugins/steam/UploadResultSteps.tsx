// The upload's last two steps: what will be created, and how the creating goes.
import { Button } from "../../ui/Button";
import { ProgressBar } from "../../ui/ProgressBar";
import { Switch } from "../../ui/Switch";
import { openOnce } from "../parts/openOnce";
import type { UploadRun } from "./useUploadRun";
import { accountsWord, additions, createsHow, lotLine, progressLine, type CheckSummary, type ImportPlan } from "./upload";

export function UploadCheckStep({
  plan,
  summary,
  includeKnown,
  setIncludeKnown,
  deactivateAfterSale,
  currency,
}: {
  plan: ImportPlan;
  summary: CheckSummary;
  includeKnown: boolean;
  setIncludeKnown: (on: boolean) => void;
  deactivateAfterSale: boolean;
  currency: string | null;
}) {
  return (
    <div className="up-body" data-testid="upload-check">
      <dl className="up-summary">
        <div>
          <dt className="muted small">Новых лотов</dt>
          <dd>{summary.newLots}</dd>
        </div>
        <div>
          <dt className="muted small">Аккаунтов в лотах</dt>
          <dd>{summary.accounts}</dd>
        </div>
        <div>
          <dt className="muted small">Дополнят свои лоты</dt>
          <dd>
            {summary.additions}
            {additions(plan) ? <span className="muted small up-block">{additions(plan)}</span> : null}
          </dd>
        </div>
        <div className={summary.skipped ? "need" : "ok"}>
          <dt className="muted small">Пропущено</dt>
          <dd>{summary.skipped}</dd>
        </div>
      </dl>
      {summary.skipped || includeKnown ? (
        <label className="check">
          <Switch label="Выгружать и те, что уже выгружали раньше" checked={includeKnown} onChange={setIncludeKnown} /> Выгружать и те, что уже выгружали раньше
        </label>
      ) : null}
      {summary.skipped ? <p className="muted small">Не попадут в лоты: {summary.skipped}</p> : null}
      <h4>Как создадутся лоты</h4>
      <p className="muted small">{createsHow(deactivateAfterSale)}</p>
      <ul className="up-lots">
        {plan.lots.map((l, i) => (
          <li key={i} className="row">
            <span className="grow ellipsis">{l.titleRu}</span>
            <span className="muted small">{lotLine(l, currency)}</span>
          </li>
        ))}
      </ul>
      {!plan.lots.length ? <p className="muted">Нечего выгружать: все строки с ошибками или уже выгружены.</p> : null}
    </div>
  );
}

export function UploadCreateStep({ run, plan }: { run: UploadRun; plan: ImportPlan | null }) {
  const { results, running, stopped, sent, left, firstOffer, failedCount } = run;
  return (
    <div className="up-body" data-testid="upload-running">
      <p>
        <b>{progressLine({ total: sent.length, results: new Map([...results].filter(([k]) => sent.includes(k))), running, stopped })}</b>
      </p>
      {left > 0 ? <p className="muted">Zuvelo попросил подождать, продолжу через {left} сек</p> : null}
      <ProgressBar label="Создание лотов" total={sent.length} done={[...results.keys()].filter((k) => sent.includes(k)).length} />
      <ul className="up-lots">
        {sent.map((k) => {
          const r = results.get(k);
          const lot = plan?.lots[k];
          return (
            <li key={k} className="row">
              <span className="grow ellipsis">{r?.title ?? lot?.titleRu}</span>
              <span className={`small ${r ? (r.ok ? "tone-success" : "tone-warning") : "muted"}`}>
                {r ? (r.ok ? `${r.accounts} ${accountsWord(r.accounts)}${r.offerId ? ` · лот #${r.offerId}` : ""}` : (r.message ?? "Ошибка")) : "ждёт"}
              </span>
            </li>
          );
        })}
      </ul>
      {!running && firstOffer ? (
        <div className="row">
          <Button small onClick={() => openOnce(`lots/offer?id=${firstOffer}`, "Не открылось")}>
            На Zuvelo
          </Button>
        </div>
      ) : null}
      {!running && failedCount ? <p className="small tone-warning">Ошибок: {failedCount}</p> : null}
    </div>
  );
}
