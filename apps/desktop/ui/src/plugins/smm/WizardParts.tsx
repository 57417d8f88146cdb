// The "Новые лоты" wizard's result after creation and its shared template of texts.
import { useState } from "react";
import { BuyerTextField } from "../../ui/BuyerTextField";
import { Button } from "../../ui/Button";
import { Notice } from "../../ui/Notice";
import { savePluginSection } from "../parts/Sections";
import type { Creator } from "./creator";
import type { CreateResult } from "./createLots";
import { TEMPLATE_FIELDS } from "./wizardModel";

export function WizardResult({ result, active, pluginOn, onClose }: { result: CreateResult; active: boolean; pluginOn: boolean; onClose: () => void }) {
  return (
    <div className="smm-result" data-testid="smm-result">
      {result.bound ? (
        <p className="tone-success">
          Лотов создано и привязано: {result.bound}. {active ? "Они уже на Zuvelo" : "Лоты созданы выключенными"}
        </p>
      ) : null}
      {result.updated ? <p className="tone-success">Обновлено и привязано ваших лотов: {result.updated}</p> : null}
      {result.bound ? <p className="muted">Созданные лоты уже привязаны, заказы по ним запустятся сами</p> : null}
      {result.lines.map((l) => (
        <p key={l} className="tone-warning">
          {l}
        </p>
      ))}
      {(result.bound || result.updated) && !pluginOn ? (
        <Notice as="div" className="row">
          <span className="grow">
            <b>Накрутка выключена</b> · Лоты созданы, но заказы по ним не запустятся, пока плагин выключен
          </span>
          <Button small onClick={() => void savePluginSection("smm", () => ({ enabled: true }))}>
            Включить
          </Button>
        </Notice>
      ) : null}
      <div className="row end">
        <Button onClick={onClose}>Готово</Button>
      </div>
    </div>
  );
}

export function TemplateEditor({ template, onChange }: { template: Creator; onChange: (t: Creator) => void }) {
  const [showTemplate, setShowTemplate] = useState(false);
  return (
    <div className="smm-template">
      <button type="button" className="link" onClick={() => setShowTemplate((v) => !v)}>
        {showTemplate ? "Скрыть шаблон" : "Шаблон названия и описания"}
      </button>
      {showTemplate ? (
        <div className="smm-template-fields">
          <p className="muted small">Шаблон общий для всех новых лотов. Часть в квадратных скобках пропадёт, если у услуги нет этого значения</p>
          {TEMPLATE_FIELDS.map((f) => (
            <BuyerTextField
              key={f.field}
              label={f.label}
              value={template[f.field]}
              rows={f.long ? 6 : 2}
              limit={f.long ? 3000 : 300}
              // A lot's text, not a chat message: asking to confirm the order is fine here.
              afterCompletion
              placeholders={f.placeholders.map((token) => ({ token }))}
              onSave={(text) => onChange({ ...template, [f.field]: text })}
            />
          ))}
        </div>
      ) : null}
    </div>
  );
}
