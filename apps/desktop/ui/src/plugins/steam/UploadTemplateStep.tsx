// The upload's second step: the section and the lots' template.
import { Button } from "../../ui/Button";
import { Field } from "../../ui/Field";
import { NumberInput } from "../../ui/NumberField";
import { deliveryPreview, type ImportPlan, type ParsedTable, type UploadTemplate } from "./upload";

export function UploadTemplateStep({
  hasSection,
  sectionName,
  formError,
  noAuto,
  tmpl,
  setTmpl,
  table,
  plan,
  showPasswords,
  onPick,
  onSave,
}: {
  hasSection: boolean;
  sectionName: string;
  formError: string | null;
  noAuto: boolean;
  tmpl: UploadTemplate;
  setTmpl: (t: UploadTemplate) => void;
  table: ParsedTable | null;
  plan: ImportPlan | null;
  showPasswords: boolean;
  onPick: () => void;
  onSave: () => void;
}) {
  return (
    <div className="up-body" data-testid="upload-template">
      <Field group label="Раздел" hint="Куда выгружать. Поля ниже берутся из настоящей формы Zuvelo этого раздела">
        <div className="row">
          <b className="grow">{hasSection ? sectionName : "Выберите раздел"}</b>
          <Button small onClick={onPick}>
            Другой раздел…
          </Button>
        </div>
      </Field>
      {!hasSection ? <p className="muted small">Например, Steam · Аккаунты с играми или Counter-Strike 2 · Аккаунты.</p> : null}
      {formError ? <p className="notice up-error">Форма раздела не загрузилась: {formError}</p> : null}
      {noAuto && hasSection ? (
        <p className="notice up-error" role="alert">
          Zuvelo не даёт включить автовыдачу в «{sectionName}», поэтому выгрузить аккаунты сюда не получится. Выберите другой раздел.
        </p>
      ) : null}
      {hasSection && !noAuto ? (
        <>
          <Field label="Название" hint="Подставляется для каждого аккаунта. Кусок в [скобках] пропадает, если колонка пустая">
            <input className="input" aria-label="Название" value={tmpl.titleRu} onChange={(e) => setTmpl({ ...tmpl, titleRu: e.target.value })} />
          </Field>
          <Field label="Название на английском" hint="можно оставить пустым">
            <input className="input" aria-label="Название на английском" value={tmpl.titleEn} onChange={(e) => setTmpl({ ...tmpl, titleEn: e.target.value })} />
          </Field>
          {tmpl.fields.length ? <TemplateFields tmpl={tmpl} setTmpl={setTmpl} table={table} /> : null}
          <Field group label="Цена" hint="Сколько получите вы за аккаунт, комиссию Zuvelo покупатель платит сверху">
            <div className="row up-price-row">
              <select
                className="input"
                aria-label="Откуда цена"
                value={tmpl.priceColumn ?? ""}
                onChange={(e) => setTmpl({ ...tmpl, priceColumn: e.target.value || null })}
              >
                <option value="">Одна цена для всех</option>
                {(table?.columns ?? [])
                  .filter((c) => c.key && c.role === "extra")
                  .map((c) => (
                    <option key={c.key} value={c.key}>
                      У каждого аккаунта своя, колонка {c.title || c.key}
                    </option>
                  ))}
              </select>
              {tmpl.priceColumn ? null : (
                <NumberInput
                  className="up-price"
                  label="Цена за аккаунт"
                  min={0}
                  value={tmpl.price || null}
                  onSave={(price) => setTmpl({ ...tmpl, price })}
                  onClear={() => setTmpl({ ...tmpl, price: 0 })}
                />
              )}
            </div>
          </Field>
          <Field label="Автовыдача" hint="Одна строка на аккаунт. Zuvelo отдаёт её покупателю сразу после оплаты">
            <input className="input" aria-label="Строка выдачи" value={tmpl.delivery} onChange={(e) => setTmpl({ ...tmpl, delivery: e.target.value })} />
          </Field>
          <p className="small" data-testid="upload-delivery">
            <span className="muted">Так её увидит покупатель первого аккаунта: </span>
            <code>{deliveryPreview(table, tmpl.delivery, showPasswords) ?? "—"}</code>
          </p>
          {plan?.problems.some((p) => p.includes("автовыдачи")) ? <p className="small tone-warning">Шаблон нужно поправить</p> : null}
          {plan?.problems.length ? (
            <ul className="notice warn small" data-testid="upload-plan-problems">
              {plan.problems.map((p) => (
                <li key={p}>{p}</li>
              ))}
            </ul>
          ) : null}
          {plan?.notes.map((n) => (
            <p key={n} className="muted small">
              {n}
            </p>
          ))}
          <Button small onClick={onSave}>
            Запомнить как шаблон раздела
          </Button>
        </>
      ) : null}
    </div>
  );
}

// The section's parameters: one value for all the lots, or each lot's own from a column.
function TemplateFields({ tmpl, setTmpl, table }: { tmpl: UploadTemplate; setTmpl: (t: UploadTemplate) => void; table: ParsedTable | null }) {
  return (
    <fieldset className="up-fields">
      <legend>Параметры</legend>
      <p className="muted small">Одно значение для всех лотов или своё из колонки файла</p>
      {tmpl.fields.map((f, i) => {
        const change = (patch: Partial<typeof f>) => setTmpl({ ...tmpl, fields: tmpl.fields.map((x, j) => (j === i ? { ...x, ...patch } : x)) });
        return (
          <div key={f.name} className="row up-field">
            <span className="up-field-label">{f.label}</span>
            <select className="input" aria-label={`${f.label}: откуда`} value={f.column ?? ""} onChange={(e) => change({ column: e.target.value || null })}>
              <option value="">Одно для всех</option>
              {(table?.columns ?? [])
                .filter((c) => c.key && c.role === "extra")
                .map((c) => (
                  <option key={c.key} value={c.key}>
                    Из колонки {c.title || c.key}
                  </option>
                ))}
            </select>
            {f.column ? (
              <span className="muted small grow">Своё у каждого аккаунта, колонка {f.column}</span>
            ) : f.options.length ? (
              <select className="input grow" aria-label={f.label} value={f.value} onChange={(e) => change({ value: e.target.value })}>
                <option value="">—</option>
                {f.options.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            ) : (
              <input className="input grow" aria-label={f.label} value={f.value} onChange={(e) => change({ value: e.target.value })} />
            )}
          </div>
        );
      })}
    </fieldset>
  );
}
