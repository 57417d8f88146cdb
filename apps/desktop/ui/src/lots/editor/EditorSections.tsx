// The lot editor's sections, one per part of the lot: the copy's changes, the parameters,
// the texts, the price and stock, the auto-delivery and the status.
import type { Dispatch, SetStateAction } from "react";
import { CONTACT_WARNING, detectContactOrLink } from "../../lib/textChecks";
import { Button } from "../../ui/Button";
import { Segmented } from "../../ui/Segmented";
import { Switch } from "../../ui/Switch";
import { ControlInput } from "./ControlInput";
import { ACTIVE, AFTER_SALE, AMOUNT, dropEmptyLines, dropRepeats, GOODS, goodsLine, PRICE, type Control, type EditorImage } from "./model";
import { BuyerPrices, PriceAdvice, type AdviceQuery } from "./PricePanels";
import type { BorrowResult, Similar } from "./target";

// The form's values as the sections read and write them.
export interface Fields {
  get: (name: string) => string;
  set: (name: string, value: string) => void;
  errors: Map<string, string>;
}

export function SimilarSection({
  similar,
  setSimilar,
  setVar,
  setImages,
}: {
  similar: Similar;
  setSimilar: (s: Similar) => void;
  setVar: (key: string, value: string) => void;
  setImages: Dispatch<SetStateAction<EditorImage[]>>;
}) {
  return (
    <section className="editor-section" data-testid="similar-vars">
      <h3>Что поменять</h3>
      {similar.templates.vars.length ? (
        <>
          <p className="muted small">Оформление взято из лота «{similar.source}». Поменяйте данные, и они обновятся в названии и описании на обоих языках.</p>
          <div className="row">
            {similar.templates.vars.map((v) => (
              <label key={v.key} className="field">
                <span>{v.label}</span>
                <input className="input" aria-label={v.label} value={similar.vars[v.key] ?? ""} onChange={(e) => setVar(v.key, e.target.value)} />
              </label>
            ))}
          </div>
        </>
      ) : (
        <p className="muted small">В тексте не нашлось чисел вроде уровня или количества. Поправьте описание вручную ниже.</p>
      )}
      <p className="muted small">Товары автовыдачи и количество не копируются: у нового лота они свои.</p>
      {similar.images.length ? (
        <label className="check">
          <input
            type="checkbox"
            checked={similar.copyImages}
            onChange={(e) => {
              const on = e.target.checked;
              setSimilar({ ...similar, copyImages: on });
              setImages((old) => (on ? [...similar.images, ...old] : old.filter((i) => !similar.images.includes(i))));
            }}
          />{" "}
          Скопировать картинки
        </label>
      ) : null}
    </section>
  );
}

export function ParamsSection({ params, fields }: { params: Control[]; fields: Fields }) {
  return (
    <section className="editor-section">
      <h3>Параметры</h3>
      <p className="muted small">Поля раздела, как в форме Zuvelo</p>
      <div className="params">
        {params.map((c) => (
          <ControlInput key={c.name} c={c} value={fields.get(c.name)} set={(v) => fields.set(c.name, v)} error={fields.errors.get(c.name)} />
        ))}
      </div>
    </section>
  );
}

export function TextsSection({
  texts,
  lang,
  setLang,
  fields,
  setText,
  duplicate,
  translating,
  handEdited,
  quota,
  onTranslate,
}: {
  texts: Control[];
  lang: "ru" | "en";
  setLang: (lang: "ru" | "en") => void;
  fields: Fields;
  setText: (name: string, value: string) => void;
  duplicate: boolean;
  translating: boolean;
  // How many English fields the seller edited by hand.
  handEdited: number;
  quota: string | null;
  onTranslate: () => void;
}) {
  return (
    <section className="editor-section">
      <div className="section-head">
        <h3>Описание</h3>
        <Segmented
          kind="tab"
          small
          label="Язык описания"
          value={lang}
          onChange={setLang}
          options={[
            { value: "ru", label: "RU" },
            { value: "en", label: "EN" },
          ]}
        />
      </div>
      <p className="muted small">Название видно прямо в таблице раздела</p>
      {texts.map((c) => (
        <div key={c.name}>
          <ControlInput c={c} value={fields.get(c.name)} set={(v) => setText(c.name, v)} error={fields.errors.get(c.name)} />
          {detectContactOrLink(fields.get(c.name)) ? <p className="warning small">{CONTACT_WARNING}</p> : null}
        </div>
      ))}
      {duplicate ? (
        <div className="banner warning" role="alert">
          <strong>В этом разделе уже есть лот с таким названием</strong>
          <span>Дублирование предложений запрещено правилами Zuvelo (п. 2.1.10). Измените название или отредактируйте существующий лот.</span>
        </div>
      ) : null}
      <p className="muted small" data-testid="translate-note">
        {translating
          ? "Переводим на английский..."
          : handEdited < 2
            ? "Английская версия заполняется сама из русской. Поля, которые вы поправили вручную, не перезаписываются"
            : "Английскую версию можно не заполнять, тогда покупатели увидят русскую"}
        {quota ? `. Перевод: ${quota}` : ""}
      </p>
      <Button small disabled={translating} onClick={onTranslate}>
        Перевести на английский
      </Button>
    </section>
  );
}

export function PriceSection({
  fields,
  currency,
  showAmount,
  advice,
  price,
  buyer,
}: {
  fields: Fields;
  currency: string;
  showAmount: boolean;
  advice: AdviceQuery;
  price: number | null;
  buyer: { prices: Parameters<typeof BuyerPrices>[0]["prices"]; state: string };
}) {
  const { get, set, errors } = fields;
  return (
    <section className="editor-section">
      <h3>Цена и наличие</h3>
      <p className="muted small">Цена за штуку: столько получите вы, комиссию Zuvelo покупатель платит сверху</p>
      <div className="row">
        <div className="field">
          <label htmlFor="f-price">Цена, {currency}</label>
          <input id="f-price" className="input" inputMode="decimal" value={get(PRICE)} onChange={(e) => set(PRICE, e.target.value)} />
          {errors.get(PRICE) ? <span className="error small">{errors.get(PRICE)}</span> : null}
        </div>
        {showAmount ? (
          <div className="field">
            <label htmlFor="f-amount">Наличие</label>
            <input id="f-amount" className="input" inputMode="numeric" value={get(AMOUNT)} onChange={(e) => set(AMOUNT, e.target.value)} />
            {errors.get(AMOUNT) ? <span className="error small">{errors.get(AMOUNT)}</span> : null}
          </div>
        ) : null}
      </div>
      <PriceAdvice query={advice} onPick={(p) => set(PRICE, String(p))} />
      <BuyerPrices price={price} currency={currency} prices={buyer.prices} state={buyer.state} />
    </section>
  );
}

export function AutoSection({ autoOn, fields, onAuto }: { autoOn: boolean; fields: Fields; onAuto: (on: boolean) => void }) {
  const { get, set } = fields;
  return (
    <section className="editor-section">
      <div className="section-head">
        <h3>Автовыдача Zuvelo</h3>
        <Switch checked={autoOn} label="Автовыдача Zuvelo" onChange={onAuto} />
      </div>
      <p className="muted small">Товар уходит покупателю сразу после оплаты</p>
      {autoOn ? (
        <>
          <textarea className="input mono" rows={8} aria-label="Товары автовыдачи" value={get(GOODS)} onChange={(e) => set(GOODS, e.target.value)} />
          <div className="row">
            <span className="small" data-testid="goods-line">
              {goodsLine(get(GOODS))}
            </span>
            <Button small onClick={() => set(GOODS, dropEmptyLines(get(GOODS)))}>
              Убрать пустые строки
            </Button>
            <Button small onClick={() => set(GOODS, dropRepeats(get(GOODS)))}>
              Убрать повторы
            </Button>
          </div>
          <p className="muted small">
            В поле только товары, без посторонних сообщений (п. 2.1.7). Для товаров, где нужно общение или доп. услуги, автовыдачу включать нельзя (п. 2.1.8).
          </p>
        </>
      ) : (
        <p className="muted small">Выключено. Наличие указывается вручную.</p>
      )}
    </section>
  );
}

export function StatusSection({ fields, afterSale }: { fields: Fields; afterSale: boolean }) {
  const { get, set } = fields;
  return (
    <section className="editor-section">
      <h3>Статус</h3>
      <label className="check">
        <Switch checked={get(ACTIVE) === "on"} label="Активное" onChange={(on) => set(ACTIVE, on ? "on" : "")} /> Активное
      </label>
      <p className="muted small">Выключенный лот не виден покупателям</p>
      {afterSale ? (
        <label className="check">
          <input type="checkbox" checked={get(AFTER_SALE) === "on"} onChange={(e) => set(AFTER_SALE, e.target.checked ? "on" : "")} /> Деактивировать после
          продажи
        </label>
      ) : null}
    </section>
  );
}

export function BorrowNote({ result }: { result: BorrowResult }) {
  return (
    <p className="muted small" data-testid="borrow-note">
      {result.matched.length || result.skipped.length
        ? [
            result.matched.length ? `Перенесено: ${result.matched.join(", ")}` : null,
            result.skipped.length ? `нет в этом разделе: ${result.skipped.join(", ")}` : null,
          ]
            .filter(Boolean)
            .join("; ")
        : "Параметров для переноса не нашлось"}
    </p>
  );
}
