// The parts of the rental wizard's form: the games, the terms, the pricing, the texts and
// the lots it will make.
import { Button } from "../../ui/Button";
import { Field } from "../../ui/Field";
import { Notice } from "../../ui/Notice";
import { NumberInput } from "../../ui/NumberField";
import { useState } from "react";
import { Segmented } from "../../ui/Segmented";
import { hoursText, normalTerms, type PriceMode, type RentProduct, tooLong, type WizardLot } from "./model";

export function GameList({
  found,
  loading,
  query,
  onQuery,
  chosen,
  onChosen,
}: {
  found: RentProduct[];
  loading: boolean;
  query: string;
  onQuery: (query: string) => void;
  chosen: number[];
  onChosen: (change: (chosen: number[]) => number[]) => void;
}) {
  return (
    <>
      <Field label="Игры DORade">
        <input className="input" type="search" placeholder="Поиск игры" value={query} onChange={(e) => onQuery(e.target.value)} />
      </Field>
      {loading ? <p className="muted">Загружаем каталог DORade</p> : null}
      <ul className="rent-game-list" aria-label="Игры">
        {found.slice(0, 40).map((p) => (
          <li key={p.id}>
            <label className="row">
              <input
                type="checkbox"
                checked={chosen.includes(p.id)}
                onChange={(e) => onChosen((c) => (e.target.checked ? [...c, p.id] : c.filter((x) => x !== p.id)))}
              />
              <span className="grow ellipsis">{p.name}</span>
              <span className="muted small">{p.availableAccounts ? `свободно ${p.availableAccounts}` : "все заняты"}</span>
            </label>
          </li>
        ))}
      </ul>
    </>
  );
}

// Up to 8 terms of 1 to 720 hours. A typed term is added when the field takes it (Enter, or
// leaving it for «Добавить»); the field then starts empty again.
export function TermsField({ terms, onTerms }: { terms: number[]; onTerms: (terms: number[]) => void }) {
  const [entry, setEntry] = useState(0);
  const addTerm = (h: number) => {
    if (terms.length < 8) onTerms(normalTerms([...terms, h]));
    setEntry((n) => n + 1);
  };
  return (
    <Field group className="rent-field" label="Сроки" hint="Для каждой игры создастся лот на каждый срок, до 8 сроков">
      <span className="row rent-terms">
        {terms.map((h) => (
          <button key={h} type="button" className="chip on" aria-label={`Убрать срок ${hoursText(h)}`} onClick={() => onTerms(terms.filter((x) => x !== h))}>
            {hoursText(h)} ×
          </button>
        ))}
        {terms.length < 8 ? (
          <>
            <NumberInput
              key={entry}
              className="rent-number"
              label="Свой срок в часах"
              placeholder="ч"
              integer
              min={1}
              max={720}
              value={null}
              onSave={addTerm}
            />
            {/* As tall as the hours field beside it; pressing it takes the focus from the field,
                which adds what was typed. */}
            <Button>Добавить</Button>
          </>
        ) : null}
      </span>
    </Field>
  );
}

export function PricingFields({
  repriceLine,
  mode,
  onMode,
  onRefresh,
  ownPrices,
  onResetPrices,
  floor,
  onFloor,
  markup,
  onMarkup,
  marketNote,
  noFactor,
}: {
  // Set when the cloud keeps the prices: the fields give way to its rule.
  repriceLine: string | null;
  mode: PriceMode;
  onMode: (mode: PriceMode) => void;
  onRefresh: () => void;
  ownPrices: boolean;
  onResetPrices: () => void;
  floor: number;
  onFloor: (floor: number) => void;
  markup: number;
  onMarkup: (markup: number) => void;
  marketNote: string | null;
  noFactor: boolean;
}) {
  return repriceLine !== null ? (
    <Notice tone="info">{repriceLine}</Notice>
  ) : (
    <>
      <p className="muted small">Рынок показан в ценах для покупателя, с комиссией Zuvelo. «Вам за штуку» это сумма, которую получите вы</p>
      <div className="row">
        <Segmented<PriceMode>
          label="Как считать цену"
          value={mode}
          onChange={onMode}
          options={[
            { value: "market", label: "По рынку" },
            { value: "markup", label: "Наценка к себестоимости" },
          ]}
        />
        <Button small onClick={onRefresh}>
          Обновить рынок
        </Button>
        {ownPrices ? (
          <Button small variant="ghost" onClick={onResetPrices}>
            Сбросить ручные цены
          </Button>
        ) : null}
      </div>
      <p className="muted small">
        {mode === "market"
          ? "Цена на копейку ниже самого дешёвого продавца с отзывами. Продавцы с ценой в разы ниже остальных помечены как подозрительно дешёвые и в расчёт не идут"
          : "Цена равна себестоимости DORade плюс наценка, рынок только для сравнения"}
      </p>
      <div className="row">
        {mode === "market" ? (
          <Field className="rent-field" label="Маржа не ниже">
            <span className="row">
              <NumberInput className="rent-number" label="Маржа не ниже" min={0} max={1000} value={floor} onSave={onFloor} />
              <span className="muted">%</span>
            </span>
          </Field>
        ) : null}
        <Field className="rent-field" label={mode === "market" ? "Без конкурентов наценка" : "Наценка"}>
          <span className="row">
            <NumberInput className="rent-number" label="Наценка" min={0} max={1000} value={markup} onSave={onMarkup} />
            <span className="muted">%</span>
          </span>
        </Field>
      </div>
      {marketNote ? <p className="muted small">{marketNote}</p> : null}
      {noFactor ? <p className="small tone-warning">Комиссия Zuvelo неизвестна: цены по рынку не посчитать, ставим наценку к себестоимости</p> : null}
    </>
  );
}

export function TextFields({
  titleRu,
  onTitleRu,
  titleEn,
  onTitleEn,
  descRu,
  onDescRu,
  descEn,
  onDescEn,
}: {
  titleRu: string;
  onTitleRu: (text: string) => void;
  titleEn: string;
  onTitleEn: (text: string) => void;
  descRu: string;
  onDescRu: (text: string) => void;
  descEn: string;
  onDescEn: (text: string) => void;
}) {
  return (
    <>
      <p className="muted small">{"{игра} заменится на название игры, {срок} на «3 часа», {срок_en} на «3 hours»"}</p>
      <Field label="Название лота">
        <input className="input" aria-label="Название лота" value={titleRu} onChange={(e) => onTitleRu(e.target.value)} />
      </Field>
      <Field label="Название на английском">
        <input className="input" aria-label="Название на английском" value={titleEn} onChange={(e) => onTitleEn(e.target.value)} />
      </Field>
      <Field label="Описание лота">
        <textarea className="input" rows={5} aria-label="Описание лота" value={descRu} onChange={(e) => onDescRu(e.target.value)} />
      </Field>
      <Field label="Описание лота на английском">
        <textarea className="input" rows={4} aria-label="Описание лота на английском" value={descEn} onChange={(e) => onDescEn(e.target.value)} />
      </Field>
    </>
  );
}

export function LotPreview({
  lots,
  factsOf,
  owned,
  onPrice,
}: {
  lots: WizardLot[];
  factsOf: (lot: WizardLot) => string;
  // Lots that update the seller's own lot instead of making one.
  owned: (key: number) => boolean;
  onPrice: (key: number, price: number) => void;
}) {
  return (
    <ul className="pl-lots rent-preview" aria-label="Лоты">
      {lots.map((l) => (
        <li key={l.key} className={tooLong(l) ? "row tone-warning" : "row"}>
          <span className="grow ellipsis">
            {l.title}
            <span className="muted small pl-block">{factsOf(l)}</span>
          </span>
          {owned(l.key) ? <span className="chip">обновим ваш лот</span> : null}
          <NumberInput className="rent-number" label={`Цена ${l.title}`} above min={0} value={l.price} onSave={(price) => onPrice(l.key, price)} />
        </li>
      ))}
    </ul>
  );
}
