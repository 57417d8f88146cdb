// The lot editor: the section's form, texts in two languages, pictures, price help, the
// automation panels, saving and deleting.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorMessage, invoke } from "../../ipc/invoke";
import { formatMoney } from "../../lib/format";
import { useStore } from "../../lib/store";
import { CONTACT_WARNING, detectContactOrLink } from "../../lib/textChecks";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Switch } from "../../ui/Switch";
import { toast } from "../../ui/toast";
import { useBusy } from "../../ui/useBusy";
import { isTelegramSection, readTelegramProduct } from "../../plugins/telegram/product";
import type { ResaleRequest } from "../resaleRequest";
import { lots as lotsStore } from "../store";
import { afterSave } from "./afterSave";
import { ImagesField, readyImage } from "./Images";
import {
  ACTIVE,
  AFTER_SALE,
  AMOUNT,
  AUTO,
  DESC,
  dropEmptyLines,
  dropRepeats,
  fillTemplates,
  formPairs,
  GOODS,
  goodsLine,
  IMAGES,
  isDuplicateTitle,
  isParameter,
  isTextControl,
  PRICE,
  steamTemplateFill,
  TITLE,
  uploadsPending,
  variablesFrom,
  visibleControls,
  type Control,
  type EditorForm,
  type EditorImage,
  type Pairs,
  type SteamFill,
  type SteamSection,
  type Templates,
} from "./model";
import { BuyerPrices, PriceAdvice, useBuyerPrices } from "./PricePanels";
import { RentPanel, SteamPanel, TelegramPanel, type RentChoice, type RentProduct } from "./PluginPanels";
import "./editor.css";
import { Segmented } from "../../ui/Segmented";

export const TRANSLATE_DELAY_MS = 2000;

export interface BorrowResult {
  nodeId: number;
  gameId: number | null;
  game: string | null;
  section: string;
  values: Pairs;
  matched: string[];
  skipped: string[];
  images: { id: string; thumb?: string | null; url?: string | null }[];
}

export type EditorTarget =
  | { kind: "edit"; offerId: number; nodeId: number }
  | { kind: "new"; nodeId: number; borrowed?: BorrowResult }
  | { kind: "similar"; offerId: number; nodeId: number }
  | { kind: "resale"; request: ResaleRequest };

const nodeOf = (t: EditorTarget) => (t.kind === "resale" ? t.request.nodeId : t.nodeId);

interface Similar {
  source: string;
  templates: Templates;
  vars: Record<string, string>;
  images: EditorImage[];
  copyImages: boolean;
}

interface Loaded {
  form: EditorForm;
  values: Map<string, string>;
  images: EditorImage[];
  similar: Similar | null;
}

async function loadTarget(target: EditorTarget): Promise<Loaded> {
  const nodeId = nodeOf(target);
  if (target.kind === "edit") {
    const form = (await invoke("lots_editor", { offerId: target.offerId, nodeId })) as EditorForm;
    return { form, values: new Map(form.values), images: form.images.map((i) => readyImage(i.id, i.thumb ?? i.full)), similar: null };
  }
  const form = (await invoke("lots_editor", { nodeId })) as EditorForm;
  const values = new Map(form.values);
  if (target.kind === "new" && target.borrowed) {
    for (const [k, v] of target.borrowed.values) values.set(k, v);
    const images = target.borrowed.images.map((i) => readyImage(i.id, i.thumb ?? i.url ?? null));
    return { form, values, images, similar: null };
  }
  if (target.kind === "resale") {
    for (const [k, v] of Object.entries(target.request.values)) values.set(k, v);
    return { form, values, images: [], similar: null };
  }
  if (target.kind === "similar") {
    const source = (await invoke("lots_editor", { offerId: target.offerId, nodeId })) as EditorForm;
    const known = new Set(form.controls.map((c) => c.name));
    // Goods and stock belong to each lot on its own.
    for (const [k, v] of source.values) if (known.has(k) && k !== GOODS && k !== AMOUNT && k !== IMAGES) values.set(k, v);
    const texts: Record<string, string> = {};
    for (const name of [TITLE.ru, TITLE.en, DESC.ru, DESC.en]) texts[name] = values.get(name) ?? "";
    const templates = variablesFrom([texts[TITLE.ru], texts[TITLE.en]], texts);
    const similar: Similar = {
      source: texts[TITLE.ru],
      templates,
      vars: Object.fromEntries(templates.vars.map((v) => [v.key, v.value])),
      images: source.images.map((i) => readyImage(i.id, i.thumb ?? i.full)),
      copyImages: false,
    };
    return { form, values, images: [], similar };
  }
  return { form, values, images: [], similar: null };
}

function ControlInput({ c, value, set, error }: { c: Control; value: string; set: (v: string) => void; error?: string }) {
  const id = `f-${c.name}`;
  let input;
  switch (c.kind.type) {
    case "select":
      input = (
        <select id={id} className="input" value={value} onChange={(e) => set(e.target.value)}>
          {(c.kind.options ?? []).map((o, i) => (
            <option key={i} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      );
      break;
    case "radio":
      input = (
        <Segmented label={c.label} value={value} onChange={set} options={(c.kind.options ?? []).map((o) => ({ value: o.value, label: o.label }))} />
      );
      break;
    case "checkbox":
      input = <input id={id} type="checkbox" checked={value === "on"} onChange={(e) => set(e.target.checked ? "on" : "")} />;
      break;
    case "textarea":
      input = <textarea id={id} className="input" rows={4} value={value} placeholder={c.placeholder ?? undefined} onChange={(e) => set(e.target.value)} />;
      break;
    case "range": {
      const [from = "", to = ""] = value.split("-");
      input = (
        <span className="row">
          <input className="input" aria-label={`${c.label} от`} placeholder="от" value={from} onChange={(e) => set(`${e.target.value}-${to}`)} />
          <input className="input" aria-label={`${c.label} до`} placeholder="до" value={to} onChange={(e) => set(`${from}-${e.target.value}`)} />
        </span>
      );
      break;
    }
    default:
      input = (
        <span className="row">
          <input id={id} className="input" inputMode={c.kind.type === "number" ? "decimal" : undefined} value={value} placeholder={c.placeholder ?? undefined} onChange={(e) => set(e.target.value)} />
          {c.unit ? <span className="muted">{c.unit}</span> : null}
        </span>
      );
  }
  return (
    <div className="field">
      <label htmlFor={id}>{c.label}</label>
      {input}
      {c.help ? <span className="muted small">{c.help}</span> : null}
      {error ? <span className="error small">{error}</span> : null}
    </div>
  );
}

type Rec = Record<string, unknown>;

export function LotEditor({ target, onClose, onShowSection }: { target: EditorTarget; onClose: () => void; onShowSection?: (nodeId: number) => void }) {
  const nodeId = nodeOf(target);
  const snapshot = useStore(lotsStore.store, (s) => s.snapshot);
  const settings = useStore(settingsStore, (s) => s.settings) as Rec | null;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [values, setValues] = useState<Map<string, string>>(new Map());
  const [images, setImages] = useState<EditorImage[]>([]);
  const [similar, setSimilar] = useState<Similar | null>(null);
  const [lang, setLang] = useState<"ru" | "en">("ru");
  const [errors, setErrors] = useState<Map<string, string>>(new Map());
  const [general, setGeneral] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [deleteArmed, setDeleteArmed] = useState(false);
  const [deleting, runDelete] = useBusy();
  const [translating, setTranslating] = useState(false);
  const [quota, setQuota] = useState<string | null>(null);
  const [rentChoice, setRentChoice] = useState<RentChoice>({ productId: null, hours: 24 });
  const handEdited = useRef(new Set<string>());
  const ruEdits = useRef(0);

  useEffect(() => {
    let live = true;
    loadTarget(target)
      .then((l) => {
        if (!live) return;
        setLoaded(l);
        setValues(l.values);
        setImages(l.images);
        setSimilar(l.similar);
        // English already written by the seller counts as theirs.
        for (const name of [TITLE.en, DESC.en]) if ((l.values.get(name) ?? "").trim() && target.kind === "edit") handEdited.current.add(name);
      })
      .catch((e) => live && setLoadError(errorMessage(e)));
    invoke("translator_status")
      .then((s) => {
        const q = s as { percent: number; exhausted: boolean };
        if (live) setQuota(q.exhausted ? "лимит на сегодня исчерпан" : `сегодня использовано ${q.percent}% бесплатного лимита`);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [target]);

  const set = useCallback((name: string, value: string) => setValues((old) => new Map(old).set(name, value)), []);
  const get = (name: string) => values.get(name) ?? "";
  const form = loaded?.form ?? null;
  const has = (name: string) => !!form?.controls.some((c) => c.name === name);

  // ---- texts and translation ----
  const translate = useCallback(async (names: [string, string][], force: boolean) => {
    setTranslating(true);
    try {
      for (const [ru, en] of names) {
        const text = (valuesRef.current.get(ru) ?? "").trim();
        if (!text || (!force && handEdited.current.has(en))) continue;
        const answer = String(await invoke("translate_text", { text }));
        // A hand edit made while the translation ran wins.
        if (!force && handEdited.current.has(en)) continue;
        if (force) handEdited.current.delete(en);
        setValues((old) => new Map(old).set(en, answer));
      }
    } catch (e) {
      toast.error("Перевод не получился", errorMessage(e));
    } finally {
      setTranslating(false);
    }
  }, []);
  const valuesRef = useRef(values);
  valuesRef.current = values;
  const [ruTick, setRuTick] = useState(0);
  useEffect(() => {
    if (!ruTick) return;
    const t = setTimeout(() => void translate([[TITLE.ru, TITLE.en], [DESC.ru, DESC.en]], false), TRANSLATE_DELAY_MS);
    return () => clearTimeout(t);
  }, [ruTick, translate]);
  const setText = (name: string, value: string) => {
    set(name, value);
    if (name.endsWith("[ru]")) {
      ruEdits.current += 1;
      setRuTick(ruEdits.current);
    } else if (name.endsWith("[en]")) handEdited.current.add(name);
  };

  const setVar = (key: string, value: string) => {
    if (!similar) return;
    const vars = { ...similar.vars, [key]: value };
    setSimilar({ ...similar, vars });
    const filled = fillTemplates(similar.templates, vars);
    setValues((old) => {
      const next = new Map(old);
      for (const [k, v] of Object.entries(filled)) next.set(k, v);
      return next;
    });
  };

  // ---- derived ----
  const sectionInfo = snapshot?.sections.find((s) => s.nodeId === nodeId);
  const offerId = form?.offerId ?? 0;
  const lot = snapshot?.lots.find((l) => l.id === offerId);
  const titleRu = get(TITLE.ru);
  const price = Number(get(PRICE).replace(",", "."));
  const priceValue = get(PRICE).trim() && Number.isFinite(price) ? price : null;
  const duplicate = isDuplicateTitle(snapshot?.lots ?? [], nodeId, offerId, titleRu);
  const pending = uploadsPending(images);
  const buyer = useBuyerPrices(nodeId, priceValue);
  const visible = form ? visibleControls(form.controls, form.rules, values) : [];
  const params = visible.filter(isParameter);
  const texts = visible.filter((c) => isTextControl(c) && c.locale === lang);
  const autoOn = get(AUTO) === "on";
  const currency = form?.currency ?? lot?.currency ?? "₽";
  const tgSection = isTelegramSection(sectionInfo?.game, sectionInfo?.name);
  const tgReading = useMemo(() => (form && tgSection ? readTelegramProduct(form.controls, values, titleRu, sectionInfo?.name) : null), [form, tgSection, values, titleRu, sectionInfo]);
  const rentSettings = (settings?.rent ?? {}) as { enabled?: boolean; payCurrency?: string; lots?: { lotId: number; productId: number; product?: string; hours: number }[]; creator?: Rec };
  const rentBound = rentSettings.lots?.find((l) => l.lotId === offerId && offerId);
  const rentSection = !!rentBound || (rentSettings.creator as { nodeId?: number } | undefined)?.nodeId === nodeId;
  const steam = (settings?.steam ?? {}) as { enabled?: boolean; delivery?: string; sections?: SteamSection[] };
  const steamSection = !!steam.enabled && !!steam.delivery;
  const steamTemplate = steam.sections?.find((s) => s.nodeId === nodeId);
  const steamFill = useMemo(() => (form ? steamTemplateFill(steamTemplate, form.controls) : null), [form, steamTemplate]);

  useEffect(() => {
    if (rentBound) setRentChoice({ productId: rentBound.productId, product: rentBound.product, hours: rentBound.hours });
  }, [rentBound?.productId, rentBound?.hours]); // eslint-disable-line react-hooks/exhaustive-deps

  const fillRent = (p: RentProduct) => {
    const creator = (rentSettings.creator ?? {}) as Record<string, string>;
    const term = `${rentChoice.hours} ч`;
    const termEn = `${rentChoice.hours} h`;
    const fill = (t?: string) => (t ?? "").split("{игра}").join(p.name).split("{срок_en}").join(termEn).split("{срок}").join(term);
    setValues((old) => {
      const next = new Map(old);
      next.set(TITLE.ru, fill(creator.titleRu));
      next.set(TITLE.en, fill(creator.titleEn));
      next.set(DESC.ru, fill(creator.descRu));
      next.set(DESC.en, fill(creator.descEn));
      if (p.availableAccounts != null) next.set(AMOUNT, String(Math.min(9999, p.availableAccounts)));
      next.set(AUTO, "");
      return next;
    });
  };

  // The template is the seller's own text: its English title is kept from translation,
  // while a Russian title alone counts as a Russian edit and brings the English one.
  const fillSteam = (fill: SteamFill) => {
    setValues((old) => {
      const next = new Map(old);
      for (const [k, v] of fill.values) next.set(k, v);
      return next;
    });
    const names = new Set(fill.values.map(([k]) => k));
    if (names.has(TITLE.en)) handEdited.current.add(TITLE.en);
    if (names.has(TITLE.ru)) {
      ruEdits.current += 1;
      setRuTick(ruEdits.current);
    }
  };

  // ---- save and delete ----
  // A second press before the page has drawn the button off would save the lot twice.
  const savingNow = useRef(false);
  const save = async () => {
    if (!form || savingNow.current) return;
    savingNow.current = true;
    setSaving(true);
    setGeneral(null);
    setErrors(new Map());
    try {
      const pairs = formPairs(form, values);
      const answer = (await invoke("lots_save", { values: pairs })) as { done: boolean; error: string | null; errors: [string, string][] };
      if (!answer.done) {
        const onForm = new Set(visible.map((c) => c.name));
        const mine = new Map(answer.errors.filter(([f]) => onForm.has(f)));
        const others = answer.errors.filter(([f]) => !onForm.has(f)).map(([, m]) => m);
        setErrors(mine);
        setGeneral(answer.error || others.join(" ") || (mine.size ? null : "Zuvelo не подтвердил сохранение"));
        return;
      }
      const isNew = !offerId;
      toast.success(isNew ? "Лот создан" : "Лот сохранён", titleRu || undefined);
      onClose();
      const product = rentChoice.productId ? { productId: rentChoice.productId, product: rentChoice.product ?? "", hours: rentChoice.hours } : null;
      await afterSave({
        offerId,
        nodeId,
        title: titleRu,
        wantActive: get(ACTIVE) === "on",
        telegram: tgReading ? tgReading.product : undefined,
        rent: rentSection ? product : undefined,
        resaleOrder: target.kind === "resale" ? target.request.order : null,
      });
      if (isNew && !snapshot?.sections.some((s) => s.nodeId === nodeId)) onShowSection?.(nodeId);
    } catch (e) {
      setGeneral(errorMessage(e));
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  const remove = () =>
    runDelete(async () => {
    try {
      const answer = (await invoke("lots_delete", { offerId })) as { done: boolean; error: string | null };
      if (!answer?.done) {
        toast.error("Zuvelo не удалил лот", answer?.error ?? undefined);
        return;
      }
      toast.success("Лот удалён", titleRu || undefined);
      lotsStore.update({ remove: new Set([offerId]) });
      onClose();
    } catch (e) {
      toast.error("Zuvelo не удалил лот", errorMessage(e));
    } finally {
      setDeleteArmed(false);
    }
    });

  const title = target.kind === "similar" ? "Новый лот по образцу" : target.kind === "edit" ? titleRu || lot?.title || "Лот без названия" : "Новый лот";
  const contact = (name: string) => detectContactOrLink(get(name));
  const canSave = !!form && !saving && !duplicate && !pending;

  const footer = (
    <>
      {target.kind === "edit" && form ? (
        deleteArmed ? (
          <>
            <Button variant="danger" busy={deleting} onClick={() => void remove()}>
              Точно удалить
            </Button>
            <button type="button" className="button" onClick={() => setDeleteArmed(false)}>
              Не удалять
            </button>
          </>
        ) : (
          <button type="button" className="button" onClick={() => setDeleteArmed(true)}>
            Удалить
          </button>
        )
      ) : null}
      <span className="grow" />
      <button type="button" className="button" onClick={onClose}>
        Отмена
      </button>
      <button type="button" className="button primary" disabled={!canSave} title={pending ? "Дождитесь загрузки картинок" : undefined} onClick={() => void save()}>
        Сохранить
      </button>
    </>
  );

  return (
    <Dialog title={title} subtitle={sectionInfo ? [sectionInfo.game, sectionInfo.name].filter(Boolean).join(" · ") : undefined} onClose={onClose} footer={footer} large>
      <div className="lot-editor" data-testid="lot-editor">
        {target.kind === "resale" ? (
          <div className="banner" role="status">
            <strong>Перепродажа заказа #{target.request.order}</strong>
            <span>
              Название, описание и параметры взяты у продавца
              {target.request.paidAmount != null ? `, куплено за ${formatMoney(target.request.paidAmount, target.request.paidCurrency)}` : ""}. Проверьте их, цену и данные автовыдачи перед сохранением.
            </span>
          </div>
        ) : null}
        {target.kind === "new" && target.borrowed ? <BorrowNote result={target.borrowed} /> : null}
        {loadError ? (
          <div className="banner error" role="alert">
            <strong>Форма лота не загрузилась</strong>
            <span>{loadError}</span>
          </div>
        ) : !form ? (
          <p className="muted">Загружаем форму лота...</p>
        ) : (
          <>
            {similar ? (
              <section className="editor-section" data-testid="similar-vars">
                <h3>Что поменять</h3>
                {similar.templates.vars.length ? (
                  <>
                    <p className="muted small">
                      Оформление взято из лота «{similar.source}». Поменяйте данные, и они обновятся в названии и описании на обоих языках.
                    </p>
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
            ) : null}

            {params.length ? (
              <section className="editor-section">
                <h3>Параметры</h3>
                <p className="muted small">Поля раздела, как в форме Zuvelo</p>
                <div className="params">
                  {params.map((c) => (
                    <ControlInput key={c.name} c={c} value={get(c.name)} set={(v) => set(c.name, v)} error={errors.get(c.name)} />
                  ))}
                </div>
              </section>
            ) : null}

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
                  <ControlInput c={c} value={get(c.name)} set={(v) => setText(c.name, v)} error={errors.get(c.name)} />
                  {contact(c.name) ? <p className="warning small">{CONTACT_WARNING}</p> : null}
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
                  : handEdited.current.size < 2
                    ? "Английская версия заполняется сама из русской. Поля, которые вы поправили вручную, не перезаписываются"
                    : "Английскую версию можно не заполнять, тогда покупатели увидят русскую"}
                {quota ? `. Перевод: ${quota}` : ""}
              </p>
              <button type="button" className="button small" disabled={translating} onClick={() => void translate([[TITLE.ru, TITLE.en], [DESC.ru, DESC.en]], true)}>
                Перевести на английский
              </button>
            </section>

            {has(IMAGES) ? (
              <section className="editor-section">
                <h3>Картинки</h3>
                <p className="muted small">Скриншоты и баннеры, которые покупатель видит в лоте</p>
                <ImagesField images={images} setImages={setImages} limit={form.uploadLimit} onValue={(v) => set(IMAGES, v)} />
              </section>
            ) : null}

            <section className="editor-section">
              <h3>Цена и наличие</h3>
              <p className="muted small">Цена за штуку: столько получите вы, комиссию Zuvelo покупатель платит сверху</p>
              <div className="row">
                <div className="field">
                  <label htmlFor="f-price">Цена, {currency}</label>
                  <input id="f-price" className="input" inputMode="decimal" value={get(PRICE)} onChange={(e) => set(PRICE, e.target.value)} />
                  {errors.get(PRICE) ? <span className="error small">{errors.get(PRICE)}</span> : null}
                </div>
                {has(AMOUNT) && !autoOn ? (
                  <div className="field">
                    <label htmlFor="f-amount">Наличие</label>
                    <input id="f-amount" className="input" inputMode="numeric" value={get(AMOUNT)} onChange={(e) => set(AMOUNT, e.target.value)} />
                    {errors.get(AMOUNT) ? <span className="error small">{errors.get(AMOUNT)}</span> : null}
                  </div>
                ) : null}
              </div>
              <PriceAdvice
                query={{ nodeId, offerId: offerId || null, ownPrice: priceValue, currency, title: titleRu, server: lot?.server ?? null, side: lot?.side ?? null }}
                onPick={(p) => set(PRICE, String(p))}
              />
              <BuyerPrices price={priceValue} currency={currency} prices={buyer.prices} state={buyer.state} />
            </section>

            {has(AUTO) ? (
              <section className="editor-section">
                <div className="section-head">
                  <h3>Автовыдача Zuvelo</h3>
                  <Switch checked={autoOn} label="Автовыдача Zuvelo" onChange={(on) => set(AUTO, on ? "on" : "")} />
                </div>
                <p className="muted small">Товар уходит покупателю сразу после оплаты</p>
                {autoOn ? (
                  <>
                    <textarea className="input mono" rows={8} aria-label="Товары автовыдачи" value={get(GOODS)} onChange={(e) => set(GOODS, e.target.value)} />
                    <div className="row">
                      <span className="small" data-testid="goods-line">
                        {goodsLine(get(GOODS))}
                      </span>
                      <button type="button" className="button small" onClick={() => set(GOODS, dropEmptyLines(get(GOODS)))}>
                        Убрать пустые строки
                      </button>
                      <button type="button" className="button small" onClick={() => set(GOODS, dropRepeats(get(GOODS)))}>
                        Убрать повторы
                      </button>
                    </div>
                    <p className="muted small">
                      В поле только товары, без посторонних сообщений (п. 2.1.7). Для товаров, где нужно общение или доп. услуги, автовыдачу включать нельзя (п. 2.1.8).
                    </p>
                  </>
                ) : (
                  <p className="muted small">Выключено. Наличие указывается вручную.</p>
                )}
              </section>
            ) : null}

            {tgReading ? <TelegramPanel reading={tgReading} pluginOn={!!(settings?.telegram as Rec | undefined)?.enabled} onSet={set} /> : null}
            {rentSection ? (
              <RentPanel
                choice={rentChoice}
                setChoice={setRentChoice}
                price={priceValue}
                payCurrency={rentSettings.payCurrency ?? "RUB"}
                missing={rentSettings.enabled ? [] : ["включить плагин"]}
                onFill={fillRent}
              />
            ) : null}
            {steamSection && has(GOODS) ? (
              <SteamPanel nodeId={nodeId} template={steam.delivery!} onAdd={(line) => set(GOODS, [get(GOODS).trimEnd(), line].filter(Boolean).join("\n"))} fill={steamFill} onFill={fillSteam} />
            ) : null}

            <section className="editor-section">
              <h3>Статус</h3>
              <label className="check">
                <Switch checked={get(ACTIVE) === "on"} label="Активное" onChange={(on) => set(ACTIVE, on ? "on" : "")} /> Активное
              </label>
              <p className="muted small">Выключенный лот не виден покупателям</p>
              {has(AFTER_SALE) ? (
                <label className="check">
                  <input type="checkbox" checked={get(AFTER_SALE) === "on"} onChange={(e) => set(AFTER_SALE, e.target.checked ? "on" : "")} /> Деактивировать после продажи
                </label>
              ) : null}
            </section>

            {general ? (
              <div className="banner error" role="alert">
                <strong>Zuvelo не сохранил лот</strong>
                <span>{general}</span>
              </div>
            ) : null}
          </>
        )}
      </div>
    </Dialog>
  );
}


export function BorrowNote({ result }: { result: BorrowResult }) {
  return (
    <p className="muted small" data-testid="borrow-note">
      {result.matched.length || result.skipped.length
        ? [result.matched.length ? `Перенесено: ${result.matched.join(", ")}` : null, result.skipped.length ? `нет в этом разделе: ${result.skipped.join(", ")}` : null]
            .filter(Boolean)
            .join("; ")
        : "Параметров для переноса не нашлось"}
    </p>
  );
}
