// The rental wizard's run as it goes and once done: each lot's outcome, the marketplace's
// waits, the form fields it asked for, and the ways back.
import { invoke } from "../../ipc/invoke";
import { waitLeft } from "../../lots/header";
import { Button } from "../../ui/Button";
import { Field } from "../../ui/Field";
import { Notice } from "../../ui/Notice";
import type { Outcome, useRentCreate } from "./useRentCreate";

const lotLine = (o: Outcome) =>
  o.ok
    ? o.offerId
      ? ` · #${o.offerId}, привязан`
      : o.searching
        ? " · ищем номер лота на Zuvelo…"
        : " · номер лота не нашёлся, привяжите вручную"
    : o.updated
      ? `: ${o.message}`
      : ` · ${o.message ?? "не создан"}`;

export function RentWizardProgress({
  run,
  total,
  fields,
  onField,
  onClose,
}: {
  run: ReturnType<typeof useRentCreate>;
  // The lots the run makes, those with too long a title left out.
  total: number;
  fields: Record<string, string>;
  onField: (name: string, value: string) => void;
  onClose: () => void;
}) {
  const { running, stopped, phase, results, missing } = run;
  const left = waitLeft(run.wait, run.now);
  const finished = results?.length ?? 0;
  const failed = (results ?? []).filter((r) => !r.ok);
  return (
    <div className="pl-wizard-results" data-testid="rent-wizard-progress">
      <p>
        <b>
          {running
            ? left > 0
              ? `Zuvelo попросил подождать, продолжу через ${left} сек`
              : phase && finished === 0
                ? phase
                : `Создаём лоты: ${finished} из ${total}`
            : stopped
              ? `Остановлено: готово ${finished - failed.length} из ${total}`
              : `Готово: ${finished - failed.length} из ${total}`}
        </b>
        {failed.length ? <span className="tone-warning"> · Ошибок: {failed.length}</span> : null}
      </p>
      <ul className="pl-lots" aria-label="Результат">
        {(results ?? []).map((r) => (
          <li key={r.key} className="row">
            <span className={r.ok ? "grow ellipsis" : "grow ellipsis tone-warning"}>
              {r.title}
              {lotLine(r)}
            </span>
          </li>
        ))}
      </ul>
      {missing.length && !running ? (
        <Notice as="div">
          <b>Заполните поля: {missing.join(", ")}</b>
          <p className="small">
            Без них Zuvelo не принял лоты. Заполните и нажмите «Повторить неудачные»: пересоздадутся только лоты с ошибкой, а значения запомнятся для следующих
          </p>
          {missing.map((name) => (
            <Field key={name} label={name}>
              <input className="input" aria-label={name} value={fields[name] ?? ""} onChange={(e) => onField(name, e.target.value)} />
            </Field>
          ))}
        </Notice>
      ) : null}
      <div className="row">
        {running ? (
          <Button onClick={() => void invoke("lots_cancel").catch(() => undefined)}>Остановить</Button>
        ) : (
          <>
            {failed.length ? (
              <Button variant="primary" onClick={() => void run.create(failed)}>
                Повторить неудачные
              </Button>
            ) : null}
            {failed.length ? <Button onClick={() => run.setResults(null)}>Изменить и повторить</Button> : null}
            <Button onClick={() => run.setResults(null)}>Назад</Button>
            <Button onClick={onClose}>Закрыть</Button>
          </>
        )}
      </div>
    </div>
  );
}
