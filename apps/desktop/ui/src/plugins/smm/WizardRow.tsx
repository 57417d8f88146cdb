// One service's row in the "Новые лоты" wizard: its pack, price with the economics, and title.
import { formatMoney } from "../../lib/format";
import { charCount } from "../../lib/textChecks";
import { Button } from "../../ui/Button";
import { TITLE_LIMIT } from "../parts/wizard";
import { PACK_LIMIT, badTitle, economics, packHint, packWizard, refillDays, type Market } from "./model";
import type { Place, Row } from "./wizardModel";

export function WizardRow({
  row: r,
  place,
  market,
  price,
  own,
  dup,
  loaded,
  ownText,
  onRemove,
  onPack,
  onPatch,
  onOwnText,
}: {
  row: Row;
  place: Place | null;
  market: Market | null;
  price: number;
  // An own lot of the seller is updated instead of a new one.
  own: boolean;
  // Another lot in the section has the same title.
  dup: boolean;
  // The sections and their forms are loaded.
  loaded: boolean;
  // The own price as typed, while it is set.
  ownText: string | undefined;
  onRemove: () => void;
  onPack: (pack: number) => void;
  onPatch: (change: Partial<Row>) => void;
  onOwnText: (text: string | undefined) => void;
}) {
  const days = refillDays(r.service);
  return (
    <li data-row={r.key}>
      <div className="row">
        <b className="grow ellipsis">
          {r.service.name} <span className="muted small">#{r.service.id}</span>
        </b>
        {days ? <span className="chip on">♻️ {days} дн.</span> : null}
        {own ? <span className="chip">обновим ваш лот</span> : null}
        <Button small variant="ghost" onClick={onRemove}>
          Убрать из списка
        </Button>
      </div>
      {loaded && !place?.node ? <p className="tone-warning small">У этой соцсети нет раздела «Услуги» на Zuvelo</p> : null}
      <div className="row smm-row-fields">
        <label className="field smm-pack">
          <span className="field-label">В 1 шт. лота</span>
          <input
            className="input smm-num"
            inputMode="numeric"
            aria-label={`В 1 шт. лота «${r.service.name}»`}
            value={r.pack}
            onChange={(e) => onPack(Math.min(Math.max(Number(e.target.value.replace(/\D+/g, "")) || 1, 1), PACK_LIMIT))}
          />
          <small className="hint">{packWizard(r.pack)}</small>
        </label>
        <label className="field smm-price">
          <span className="field-label">{r.own !== null ? "Своя цена" : market?.quarter ? "Цена по рынку" : "Цена с наценкой"}</span>
          <input
            className="input smm-num"
            inputMode="decimal"
            aria-label={`Цена «${r.service.name}»`}
            value={r.own !== null && ownText !== undefined ? ownText : String(price).replace(".", ",")}
            onChange={(e) => {
              // What the seller types stays as typed ("12," on the way to "12,5").
              const n = Number(e.target.value.replace(",", "."));
              onOwnText(e.target.value);
              onPatch({ own: e.target.value && Number.isFinite(n) ? n : 0 });
            }}
          />
          {r.own !== null ? (
            <button type="button" className="link small" onClick={() => (onPatch({ own: null }), onOwnText(undefined))}>
              Вернуть авто
            </button>
          ) : null}
        </label>
      </div>
      <p className="muted small">{packHint(r.pack)}</p>
      <p className="small smm-economics">{economics(r.service.rate, price, r.pack, market?.factor ?? null, (v) => formatMoney(v, "RUB", { cents: true }))}</p>
      <label className="field">
        <span className="field-label">
          Название лота · {charCount(r.title)} из {TITLE_LIMIT}
        </span>
        <input
          className="input"
          aria-label={`Название лота «${r.service.name}»`}
          value={r.title}
          onChange={(e) => onPatch({ title: e.target.value, edited: true })}
        />
        {dup ? (
          <small className="error-text">Такое же название уже есть у другого лота в этом разделе</small>
        ) : badTitle(r.title) && loaded ? (
          <small className="error-text">Название пустое или длиннее {TITLE_LIMIT} символов</small>
        ) : null}
      </label>
    </li>
  );
}
