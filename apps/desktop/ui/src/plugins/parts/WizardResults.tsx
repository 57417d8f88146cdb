// The lot wizard once done: each lot's outcome, what is bound, and the plugin's switch when
// it is off.
import { Button } from "../../ui/Button";
import type { Outcome } from "./useLotCreate";
import type { WizardSetup } from "./wizardSetup";

export function WizardResults({ results, stopped, setup }: { results: Outcome[]; stopped: boolean; setup: WizardSetup }) {
  const unnumbered = results.filter((r) => r.ok && !r.offerId).length;
  const bound = results.filter((r) => r.ok && r.offerId).length;
  return (
    <div className="pl-wizard-results">
      <ul className="pl-lots" aria-label="Результат">
        {results.map((r) => (
          <li key={r.key} className="row">
            <span className="grow ellipsis">{r.title}</span>
            <span className={r.ok ? "tone-success small" : "tone-destructive small"}>{r.ok ? "готово" : r.message}</span>
          </li>
        ))}
      </ul>
      {stopped ? <p className="tone-warning">Zuvelo попросил подождать, часть лотов не создана</p> : null}
      {bound ? <p className="muted small">Лоты привязаны по номеру, заказы по ним выдадутся сами</p> : null}
      {unnumbered ? (
        <p className="tone-warning">Номер лота не нашёлся у {unnumbered} из созданных. Откройте мастер ещё раз или привяжите их кнопкой «Привязать лот»</p>
      ) : null}
      {setup.enabled === false && bound ? (
        <div className="row pl-wizard-off">
          <span className="grow">
            <b>Плагин выключен</b>
            <span className="muted small pl-block">Лоты готовы, но заказы по ним не выдадутся, пока плагин выключен</span>
          </span>
          {setup.onEnable ? (
            <Button small variant="primary" onClick={setup.onEnable}>
              Включить
            </Button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
