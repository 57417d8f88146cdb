// One row of the lot wizard: the catalogue item, and once chosen its title, price, money,
// buyer instruction and descriptions; and the line that picks a row's section.
import { useState, type ReactNode } from "react";
import { charCount } from "../../lib/textChecks";
import { formatMoney, formatNumber, inputNumber, parseDecimal } from "../../lib/format";
import { Button } from "../../ui/Button";
import { INSTRUCTION_LIMIT, TITLE_LIMIT, profitOf, rowPrice, titleTooLong, type WizardPricing, type WizardRow } from "./wizard";
import type { WizardSetup } from "./wizardSetup";

// A row's descriptions in both languages, folded away until asked for.
function RowTexts({ row, onChange }: { row: WizardRow; onChange: (change: Partial<WizardRow>) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <details className="pl-wizard-wide pl-wizard-texts" open={open} onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary className="small">Описание на русском и английском{row.descriptionEn.trim() ? "" : " · английское переведём при создании"}</summary>
      {open ? (
        <>
          <textarea
            className="input"
            rows={3}
            aria-label={`Описание «${row.item.name}»`}
            value={row.description}
            onChange={(e) => onChange({ description: e.target.value })}
          />
          <textarea
            className="input"
            rows={3}
            aria-label={`Описание на английском «${row.item.name}»`}
            placeholder="Пусто: переведём с русского при создании"
            value={row.descriptionEn}
            onChange={(e) => onChange({ descriptionEn: e.target.value })}
          />
        </>
      ) : null}
    </details>
  );
}

// The marketplace section of a group (or of one item), with the button that changes it.
export function PlaceRow({ place, perItem, name, onPick }: { place: string; perItem: boolean; name: string | undefined; onPick: () => void }) {
  return (
    <div className="row pl-wizard-section">
      <span className="grow">
        Раздел Zuvelo{perItem ? "" : ` для «${place}»`}: <b>{name ?? "Не выбран"}</b>
      </span>
      <Button small onClick={onPick}>
        Сменить
      </Button>
    </div>
  );
}

const money = (n: number | null) => formatMoney(n, "RUB", { cents: true });

export function WizardRowItem({
  row: r,
  setup,
  pricing,
  onChange,
  place,
}: {
  row: WizardRow;
  setup: WizardSetup;
  pricing: WizardPricing | undefined;
  onChange: (change: Partial<WizardRow>) => void;
  // The row's own section line, when sections are picked per item.
  place: ReactNode;
}) {
  const cost = setup.pricing?.cost(r.item) ?? null;
  const min = pricing?.minimum(r) ?? null;
  const price = rowPrice(r, pricing);
  return (
    <li key={r.key} className={r.on ? "on" : ""} data-item={r.key}>
      <label className="row">
        <input type="checkbox" checked={r.on} onChange={(e) => onChange({ on: e.target.checked })} />
        <b className="grow ellipsis">{r.item.name}</b>
        {setup.search ? <span className="muted small">{r.group}</span> : null}
        <span className="muted small">закупка {formatMoney(r.item.price, setup.currency, { cents: true })}</span>
        {r.item.stock === 0 ? <span className="small tone-warning">нет в наличии</span> : null}
        {r.existing ? <span className="chip">обновим ваш лот</span> : null}
      </label>
      {r.on ? (
        <div className="pl-wizard-fields">
          <label className="field">
            <span>
              Заголовок {charCount(r.title)} из {TITLE_LIMIT}
            </span>
            <input className="input" aria-label={`Заголовок «${r.item.name}»`} value={r.title} onChange={(e) => onChange({ title: e.target.value })} />
            {titleTooLong(r.title) ? <small className="error-text">Слишком длинный заголовок</small> : null}
          </label>
          <label className="field">
            <span>Цена</span>
            <input
              className="input"
              inputMode="decimal"
              aria-label={`Цена «${r.item.name}»`}
              placeholder={price !== null && r.price === null ? formatNumber(price) : undefined}
              value={r.priceText ?? inputNumber(r.price)}
              onChange={(e) => onChange({ priceText: e.target.value, price: parseDecimal(e.target.value) })}
            />
          </label>
          {setup.pricing ? (
            <p className="muted small pl-wizard-money" data-testid="wizard-money">
              {[
                cost !== null ? `себестоимость ${money(cost)}` : "себестоимость неизвестна",
                min !== null ? `не ниже ${money(min)}` : null,
                price !== null && cost !== null ? `прибыль ${money(profitOf(price, cost, setup.pricing.feePercent))}` : null,
                r.market != null ? `у других от ${money(r.market)}` : null,
              ]
                .filter(Boolean)
                .join(" · ")}
              {price !== null && min !== null && price < min ? <span className="tone-warning"> · ниже минимума</span> : null}
            </p>
          ) : null}
          {r.instruction !== undefined ? (
            <label className="field pl-wizard-wide">
              <span>
                Инструкция покупателю · {charCount(r.instruction)} из {INSTRUCTION_LIMIT}
              </span>
              <textarea
                className="input"
                rows={3}
                aria-label={`Инструкция «${r.item.name}»`}
                value={r.instruction}
                onChange={(e) => onChange({ instruction: e.target.value })}
              />
              {charCount(r.instruction) > INSTRUCTION_LIMIT ? <small className="error-text">Инструкция длиннее {INSTRUCTION_LIMIT} символов</small> : null}
            </label>
          ) : null}
          <RowTexts row={r} onChange={onChange} />
          {place}
        </div>
      ) : null}
    </li>
  );
}
