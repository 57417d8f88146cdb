// "Новые лоты": one lot for each group of chosen items, its texts filled from the creator
// template and its picture composed from the item's own; pictures are uploaded first, then
// the lots are created in the skins section and bound to the delivery at once.
import { useEffect, useMemo, useRef, useState } from "react";
import { invoke, listen, normalizeError, uploadImage } from "../../ipc/invoke";
import { currencySign, formatMoney } from "../../lib/format";
import { useStore } from "../../lib/store";
import { charCount } from "../../lib/textChecks";
import { currentProfile } from "../../stores/session";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { NumberInput } from "../../ui/NumberField";
import { Switch } from "../../ui/Switch";
import "../../ui/BuyerTextField.css";
import { toast } from "../../ui/toast";
import { TITLE_LIMIT, titleTooLong } from "../parts/wizard";
import { savePluginSection } from "../parts/Sections";
import { SKINS_CURRENCY, quoteOf, type Quote } from "../skins/model";
import {
  MAX_AMOUNT,
  SKINS_NODE,
  creatorOf,
  lotBinding,
  lotValues,
  prepareLots,
  refillLots,
  uniqueItem,
  type Creator,
  type CreatorText,
  type ItemGroup,
  type PreparedLot,
} from "./model";
import { composePicture } from "./picture";
import { useBusy } from "../../ui/useBusy";

type Picture = { state: "making" } | { state: "ready"; blob: Blob; url: string } | { state: "failed"; error: string };

interface Outcome {
  key: number;
  title: string;
  ok: boolean;
  offerId: number | null;
  message: string | null;
}

// The placeholders the editor offers: the titles get fewer than the descriptions.
export const TITLE_TOKENS = ["{предмет}", "{предмет_en}", "{износ}", "{редкость}", "{наклейки}"];
export const DESC_TOKENS = ["{предмет}", "{предмет_en}", "{износ}", "{редкость}", "{редкость_en}", "{наклейки}", "{ярлык}", "{тип}"];

const TEMPLATE_FIELDS: { field: CreatorText; label: string; rows: number; tokens: string[] }[] = [
  { field: "titleRu", label: "Название", rows: 1, tokens: TITLE_TOKENS },
  { field: "titleEn", label: "Название на английском", rows: 1, tokens: TITLE_TOKENS },
  { field: "descRu", label: "Описание лота", rows: 5, tokens: DESC_TOKENS },
  { field: "descEn", label: "Описание на английском", rows: 4, tokens: DESC_TOKENS },
];

export const TEMPLATE_HINT =
  "Шаблон общий для всех новых лотов. Часть в квадратных скобках пропадёт, если у предмета нет этого значения: например, у наклейки нет износа.";

// What the seller still has to fill; empty when the lots can go.
export function lotProblems(lots: PreparedLot[]): { prices: number; other: string[] } {
  const prices = lots.filter((l) => !(l.price && l.price > 0)).length;
  const other: string[] = [];
  if (lots.some((l) => !l.texts.titleRu.trim())) other.push("Укажите название у каждого лота");
  if (lots.some((l) => titleTooLong(l.texts.titleRu) || titleTooLong(l.texts.titleEn))) other.push("Слишком длинный заголовок");
  if (lots.some((l) => !l.single && !(l.amount >= 1 && l.amount <= MAX_AMOUNT))) other.push(`Количество от 1 до ${MAX_AMOUNT}`);
  return { prices, other };
}

// A title is one line: a line break typed or pasted into it becomes a space.
const oneLine = (text: string) => text.replace(/\r?\n/g, " ");

function TemplateField({
  label,
  rows,
  tokens,
  value,
  onChange,
  onCommit,
}: {
  label: string;
  rows: number;
  tokens: string[];
  value: string;
  onChange: (v: string) => void;
  onCommit: () => void;
}) {
  const area = useRef<HTMLTextAreaElement>(null);
  // At the caret, as in the buyer texts; the text is committed when the field loses focus.
  const insert = (token: string) => {
    const el = area.current;
    const start = el?.selectionStart ?? value.length;
    const end = el?.selectionEnd ?? value.length;
    onChange(value.slice(0, start) + token + value.slice(end));
    requestAnimationFrame(() => {
      if (!el) return;
      el.focus();
      el.setSelectionRange(start + token.length, start + token.length);
    });
  };
  return (
    <div className="field">
      <span className="field-label">{label}</span>
      <textarea
        ref={area}
        className="input"
        rows={rows}
        aria-label={`Шаблон: ${label}`}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onBlur={onCommit}
      />
      <div className="row buyer-chips">
        {tokens.map((t) => (
          <button key={t} type="button" className="chip placeholder-chip" onMouseDown={(e) => e.preventDefault()} onClick={() => insert(t)}>
            {t}
          </button>
        ))}
      </div>
    </div>
  );
}

function TemplateEditor({ creator, onCommit }: { creator: Creator; onCommit: (c: Creator) => void }) {
  const [draft, setDraft] = useState(creator);
  const [open, setOpen] = useState(false);
  useEffect(() => setDraft(creator), [creator]);
  return (
    <div className="tr-template">
      <Button variant="link" aria-expanded={open} onClick={() => setOpen(!open)}>
        Шаблон названия и описания {open ? "▴" : "▾"}
      </Button>
      {open ? (
        <>
          <p className="muted small">{TEMPLATE_HINT}</p>
          {TEMPLATE_FIELDS.map((f) => (
            <TemplateField
              key={f.field}
              label={f.label}
              rows={f.rows}
              tokens={f.tokens}
              value={draft[f.field]}
              onChange={(v) => setDraft({ ...draft, [f.field]: v })}
              onCommit={() => draft[f.field] !== creator[f.field] && onCommit(draft)}
            />
          ))}
        </>
      ) : null}
    </div>
  );
}

type MarketPrices = Quote | { error: string };

function Prices({ quote }: { quote: MarketPrices | null }) {
  if (quote === null) return <span className="muted small">Цены рынка загружаются…</span>;
  // A failed request is not the market's silence: the seller may have no key yet.
  if ("error" in quote) return <span className="muted small">Цены рынка не загрузились: {quote.error}</span>;
  if (quote.buyNow === null && quote.quickSale === null && quote.average === null) return <span className="muted small">На рынке нет цены этого предмета</span>;
  const m = (v: number | null) => (v === null ? "—" : formatMoney(v, SKINS_CURRENCY, { cents: true }));
  return (
    <span className="muted small">
      Купить сейчас {m(quote.buyNow)} · Быстрая продажа {m(quote.quickSale)} · Средняя {m(quote.average)}
    </span>
  );
}

function LotCard({
  lot,
  picture,
  quote,
  patch,
  currency,
}: {
  lot: PreparedLot;
  picture: Picture | undefined;
  quote: MarketPrices | null;
  patch: (change: Partial<PreparedLot>) => void;
  currency: string;
}) {
  const s = lot.group.sample;
  const edit = (field: CreatorText, value: string) => patch({ texts: { ...lot.texts, [field]: value }, edited: { ...lot.edited, [field]: true } });
  const count = lot.group.items.length;
  return (
    <li className="tr-wlot" data-key={lot.key}>
      <div className="tr-wpic">
        <span className="field-label">Картинка лота</span>
        {picture?.state === "ready" ? <img src={picture.url} alt={`Картинка: ${s.label}`} /> : <span className="tr-pic big" />}
        {!picture || picture.state === "making" ? <small className="muted">Картинка соберётся сама</small> : null}
        {picture?.state === "failed" ? (
          <small className="tone-warning">Картинка не собралась: {picture.error}. Лот создастся без картинки, её можно добавить позже</small>
        ) : null}
      </div>
      <div className="tr-wtexts">
        <label className="field">
          <span className="field-label">Название</span>
          {/* A generated title runs to 80 characters: it is shown whole, on two lines, and stays one line of text. */}
          <textarea
            className="input tr-title"
            rows={2}
            aria-label={`Название: ${s.label}`}
            value={lot.texts.titleRu}
            onChange={(e) => edit("titleRu", oneLine(e.target.value))}
          />
          <small className={titleTooLong(lot.texts.titleRu) ? "error-text" : "hint"}>
            {titleTooLong(lot.texts.titleRu) ? "Слишком длинный заголовок · " : ""}Заголовок {charCount(lot.texts.titleRu)} из {TITLE_LIMIT}
          </small>
        </label>
        <label className="field">
          <span className="field-label">Название на английском</span>
          <textarea
            className="input tr-title"
            rows={2}
            aria-label={`Название на английском: ${s.label}`}
            value={lot.texts.titleEn}
            onChange={(e) => edit("titleEn", oneLine(e.target.value))}
          />
          {titleTooLong(lot.texts.titleEn) ? <small className="error-text">Слишком длинный заголовок</small> : null}
        </label>
        <label className="field">
          <span className="field-label">Описание лота</span>
          <textarea className="input" rows={4} placeholder="Без описания" value={lot.texts.descRu} onChange={(e) => edit("descRu", e.target.value)} />
        </label>
        <Prices quote={quote} />
        <div className="row tr-wprice">
          <label className="field">
            <span className="field-label">Цена, {currency}</span>
            <NumberInput
              label={`Цена: ${s.label}`}
              placeholder="укажите цену"
              above
              min={0}
              value={lot.price}
              onSave={(price) => patch({ price })}
              onClear={() => patch({ price: null })}
            />
          </label>
          <label className="field">
            <span className="field-label">Количество</span>
            <NumberInput
              label="Количество"
              integer
              min={1}
              max={MAX_AMOUNT}
              disabled={lot.single}
              value={lot.single ? 1 : lot.amount}
              onSave={(amount) => patch({ amount })}
            />
          </label>
          <span className="muted small">{lot.single ? "Этот экземпляр" : `В наличии ${count}`}</span>
          {count > 1 && !uniqueItem(s) ? (
            <label className="row tr-check">
              <input type="checkbox" checked={lot.single} onChange={(e) => patch({ single: e.target.checked })} />
              <span>Этот экземпляр</span>
            </label>
          ) : null}
        </div>
      </div>
    </li>
  );
}

export function TradeWizard({ groups, onClose, onDone }: { groups: ItemGroup[]; onClose: () => void; onDone: () => void }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const creator = useMemo(() => creatorOf(settings), [settings]);
  // Prices are set in the account's currency.
  const currency = currencySign(currentProfile()?.currency) || "₽";
  const [lots, setLots] = useState<PreparedLot[]>(() => prepareLots(groups, creator));
  const [pictures, setPictures] = useState<Record<number, Picture>>({});
  const [quotes, setQuotes] = useState<Record<number, MarketPrices>>({});
  const [active, setActive] = useState(creator.active);
  const [progress, setProgress] = useState<{ step: "Картинки" | "Лоты"; done: number; total: number } | null>(null);
  const [results, setResults] = useState<{ outcomes: Outcome[]; notes: string[] } | null>(null);

  // Pictures and the market's prices, once per lot.
  useEffect(() => {
    let live = true;
    const urls: string[] = [];
    for (const lot of lots) {
      const sample = lot.group.sample;
      setPictures((p) => ({ ...p, [lot.key]: { state: "making" } }));
      composePicture(sample)
        .then((blob) => {
          const url = URL.createObjectURL(blob);
          urls.push(url);
          if (live) setPictures((p) => ({ ...p, [lot.key]: { state: "ready", blob, url } }));
        })
        .catch((e) => live && setPictures((p) => ({ ...p, [lot.key]: { state: "failed", error: normalizeError(e).message } })));
      invoke("skins_quote", { name: sample.name })
        .then((q) => live && setQuotes((old) => ({ ...old, [lot.key]: quoteOf(q, sample.name) })))
        .catch((e) => live && setQuotes((old) => ({ ...old, [lot.key]: { error: normalizeError(e).message } })));
    }
    return () => {
      live = false;
      urls.forEach((u) => URL.revokeObjectURL(u));
    };
    // The lots are prepared once per opening.
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- the lots are prepared once per opening

  const commitTemplate = async (next: Creator) => {
    await savePluginSection("vodozivu", (section) => ({
      creator: { ...(section.creator as object), titleRu: next.titleRu, titleEn: next.titleEn, descRu: next.descRu, descEn: next.descEn },
    }));
    // The validated template the program answered.
    setLots((old) => refillLots(old, creatorOf(settingsStore.get().settings)));
  };

  const patch = (key: number) => (change: Partial<PreparedLot>) => setLots((old) => old.map((l) => (l.key === key ? { ...l, ...change } : l)));
  const problems = lotProblems(lots);
  const running = progress !== null && results === null;
  const ready = !running && !results && problems.prices === 0 && problems.other.length === 0;

  const createNow = async () => {
    if (!ready) return;
    const notes: string[] = [];
    const images: Record<number, string | null> = {};
    setProgress({ step: "Картинки", done: 0, total: lots.length });
    for (const [i, lot] of lots.entries()) {
      const pic = pictures[lot.key];
      images[lot.key] = null;
      if (pic?.state === "ready") {
        try {
          images[lot.key] = await uploadImage(pic.blob, "image/png");
        } catch (e) {
          notes.push(`${lot.group.sample.label}: картинка не загрузилась (${normalizeError(e).message})`);
        }
      }
      setProgress({ step: "Картинки", done: i + 1, total: lots.length });
    }
    setProgress({ step: "Лоты", done: 0, total: lots.length });
    const off = listen("lots-create-item", () => setProgress((p) => (p ? { ...p, done: Math.min(p.total, p.done + 1) } : p)));
    let outcomes: Outcome[];
    try {
      const answer = await invoke("lots_create", {
        request: { nodeId: SKINS_NODE, lots: lots.map((l) => ({ key: l.key, title: l.texts.titleRu.trim(), values: lotValues(l, active, images[l.key]) })) },
      });
      const list = answer.results;
      outcomes = lots.map((l) => {
        const got = list.find((x) => x.key === l.key);
        return {
          key: l.key,
          title: l.texts.titleRu.trim(),
          ok: got?.ok === true,
          offerId: got?.offerId ?? null,
          message: got?.message ?? (got ? null : "Не создан"),
        };
      });
    } catch (e) {
      const message = normalizeError(e).message;
      outcomes = lots.map((l) => ({ key: l.key, title: l.texts.titleRu.trim(), ok: false, offerId: null, message }));
    } finally {
      off();
    }
    const created = outcomes.filter((o) => o.ok && o.offerId);
    const missing = outcomes.filter((o) => o.ok && !o.offerId).length;
    if (missing) notes.push(`Номер лота не нашёлся у ${missing} из созданных, привяжите их кнопкой «Привязать лот»`);
    if (created.length) {
      const bindings = created.map((o) =>
        lotBinding(
          lots.find((l) => l.key === o.key)!,
          o.offerId!,
        ),
      );
      const ok = await savePluginSection("vodozivu", (section) => {
        const have = Array.isArray(section.lots) ? (section.lots as { lotId?: number }[]) : [];
        const fresh = new Set(bindings.map((b) => b.lotId));
        return { lots: [...have.filter((l) => !fresh.has(l.lotId as number)), ...bindings] };
      });
      if (ok) {
        toast.success(`Лотов создано и привязано: ${created.length}`, active ? "Они уже на Zuvelo" : "Лоты созданы выключенными");
        notes.push("Созданные лоты уже привязаны к автовыдаче");
      }
    }
    setResults({ outcomes, notes });
  };

  const [, runCreate] = useBusy();

  const create = () => runCreate(() => createNow());

  const status = problems.prices ? `Осталось указать цену: ${problems.prices}` : (problems.other[0] ?? "Всё готово, можно создавать");
  return (
    <Dialog
      large
      title={`Новые лоты · ${lots.length}`}
      subtitle="Название, описание и картинка собраны из инвентаря. Проверьте цену и создайте"
      onClose={() => !running && onClose()}
      footer={
        results ? (
          <Button
            variant="primary"
            onClick={() => {
              onDone();
              onClose();
            }}
          >
            Готово
          </Button>
        ) : (
          <>
            <span className={`grow small ${ready ? "tone-success" : "muted"}`} data-testid="wizard-status">
              {progress ? `${progress.step} ${progress.done} из ${progress.total}` : status}
            </span>
            <label className="row tr-check">
              <Switch label="Включить лоты сразу" checked={active} disabled={running} onChange={setActive} />
              <span>Включить лоты сразу</span>
            </label>
            <Button variant="primary" disabled={!ready} onClick={() => void create()}>
              Создать
            </Button>
          </>
        )
      }
    >
      <div className="tr-wbody">
        {results ? (
          <div className="tr-results" aria-label="Результат">
            <ul className="pl-lots">
              {results.outcomes.map((o) => (
                <li key={o.key} className="row">
                  <span className={o.ok ? "tone-success" : "tone-destructive"}>{o.ok ? "✓" : "✕"}</span>
                  <span className="grow ellipsis">{o.title}</span>
                  {o.message ? <span className="small tone-destructive">{o.message}</span> : null}
                </li>
              ))}
            </ul>
            {results.notes.map((n) => (
              <p key={n} className="muted small">
                {n}
              </p>
            ))}
          </div>
        ) : (
          <>
            <TemplateEditor creator={creator} onCommit={(c) => void commitTemplate(c)} />
            <ul className="tr-wlots">
              {lots.map((lot) => (
                <LotCard key={lot.key} lot={lot} picture={pictures[lot.key]} quote={quotes[lot.key] ?? null} patch={patch(lot.key)} currency={currency} />
              ))}
            </ul>
          </>
        )}
      </div>
    </Dialog>
  );
}
