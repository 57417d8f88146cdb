// The lot editor: the section's form, texts in two languages, pictures, price help, the
// automation panels, saving and deleting.
import { useCallback, useEffect, useMemo, useState } from "react";
import { errorMessage, invoke } from "../../ipc/invoke";
import { formatMoney } from "../../lib/format";
import { useStore } from "../../lib/store";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { isTelegramSection, readTelegramProduct } from "../../plugins/telegram/product";
import { lots as lotsStore } from "../store";
import { AutoSection, BorrowNote, ParamsSection, PriceSection, SimilarSection, StatusSection, TextsSection, type Fields } from "./EditorSections";
import { ImagesField } from "./Images";
import {
  ACTIVE,
  AFTER_SALE,
  AMOUNT,
  AUTO,
  DESC,
  fillTemplates,
  GOODS,
  IMAGES,
  isDuplicateTitle,
  isParameter,
  isTextControl,
  PRICE,
  steamTemplateFill,
  TITLE,
  uploadsPending,
  visibleControls,
  type EditorImage,
  type SteamFill,
  type SteamSection,
} from "./model";
import { useBuyerPrices } from "./PricePanels";
import { RentPanel, SteamPanel, TelegramPanel, type RentChoice, type RentProduct } from "./PluginPanels";
import { loadTarget, nodeOf, type EditorTarget, type Loaded, type Similar } from "./target";
import { useLotSave } from "./useLotSave";
import { TEXT_PAIRS, useTranslate } from "./useTranslate";
import "./editor.css";

export type { BorrowResult, EditorTarget } from "./target";
export { BorrowNote } from "./EditorSections";
export { TRANSLATE_DELAY_MS } from "./useTranslate";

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
  const [quota, setQuota] = useState<string | null>(null);
  const [rentChoice, setRentChoice] = useState<RentChoice>({ productId: null, hours: 24 });
  const set = useCallback((name: string, value: string) => setValues((old) => new Map(old).set(name, value)), []);
  const { handEdited, translating, translate, setText, markRuEdit } = useTranslate(values, setValues, set);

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
      .then((q) => {
        if (live) setQuota(q.exhausted ? "лимит на сегодня исчерпан" : `сегодня использовано ${q.percent}% бесплатного лимита`);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [target, handEdited]);

  const get = (name: string) => values.get(name) ?? "";
  const form = loaded?.form ?? null;
  const has = (name: string) => !!form?.controls.some((c) => c.name === name);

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
  const tgReading = useMemo(
    () => (form && tgSection ? readTelegramProduct(form.controls, values, titleRu, sectionInfo?.name) : null),
    [form, tgSection, values, titleRu, sectionInfo],
  );
  const rentSettings = (settings?.rent ?? {}) as {
    enabled?: boolean;
    payCurrency?: string;
    lots?: { lotId: number; productId: number; product?: string; hours: number }[];
    creator?: Rec;
  };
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
    if (names.has(TITLE.ru)) markRuEdit();
  };

  const { errors, general, saving, save, deleteArmed, setDeleteArmed, deleting, remove } = useLotSave({
    target,
    form,
    values,
    visible,
    offerId,
    nodeId,
    titleRu,
    wantActive: get(ACTIVE) === "on",
    telegram: tgReading ? tgReading.product : undefined,
    rentSection,
    rentChoice,
    sectionShown: !!snapshot?.sections.some((s) => s.nodeId === nodeId),
    onClose,
    onShowSection,
  });
  const fields: Fields = { get, set, errors };

  const title = target.kind === "similar" ? "Новый лот по образцу" : target.kind === "edit" ? titleRu || lot?.title || "Лот без названия" : "Новый лот";
  const canSave = !!form && !saving && !duplicate && !pending;

  const footer = (
    <>
      {target.kind === "edit" && form ? (
        deleteArmed ? (
          <>
            <Button variant="danger" busy={deleting} onClick={() => void remove()}>
              Точно удалить
            </Button>
            <Button onClick={() => setDeleteArmed(false)}>Не удалять</Button>
          </>
        ) : (
          <Button onClick={() => setDeleteArmed(true)}>Удалить</Button>
        )
      ) : null}
      <span className="grow" />
      <Button onClick={onClose}>Отмена</Button>
      <Button variant="primary" disabled={!canSave} title={pending ? "Дождитесь загрузки картинок" : undefined} onClick={() => void save()}>
        Сохранить
      </Button>
    </>
  );

  return (
    <Dialog
      title={title}
      subtitle={sectionInfo ? [sectionInfo.game, sectionInfo.name].filter(Boolean).join(" · ") : undefined}
      onClose={onClose}
      footer={footer}
      large
    >
      <div className="lot-editor" data-testid="lot-editor">
        {target.kind === "resale" ? (
          <div className="banner" role="status">
            <strong>Перепродажа заказа #{target.request.order}</strong>
            <span>
              Название, описание и параметры взяты у продавца
              {target.request.paidAmount != null ? `, куплено за ${formatMoney(target.request.paidAmount, target.request.paidCurrency)}` : ""}. Проверьте их,
              цену и данные автовыдачи перед сохранением.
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
            {similar ? <SimilarSection similar={similar} setSimilar={setSimilar} setVar={setVar} setImages={setImages} /> : null}
            {params.length ? <ParamsSection params={params} fields={fields} /> : null}
            <TextsSection
              texts={texts}
              lang={lang}
              setLang={setLang}
              fields={fields}
              setText={setText}
              duplicate={duplicate}
              translating={translating}
              handEdited={handEdited.current.size}
              quota={quota}
              onTranslate={() => void translate(TEXT_PAIRS, true)}
            />
            {has(IMAGES) ? (
              <section className="editor-section">
                <h3>Картинки</h3>
                <p className="muted small">Скриншоты и баннеры, которые покупатель видит в лоте</p>
                <ImagesField images={images} setImages={setImages} limit={form.uploadLimit} onValue={(v) => set(IMAGES, v)} />
              </section>
            ) : null}
            <PriceSection
              fields={fields}
              currency={currency}
              showAmount={has(AMOUNT) && !autoOn}
              advice={{
                nodeId,
                offerId: offerId || null,
                ownPrice: priceValue,
                currency,
                title: titleRu,
                server: lot?.server ?? null,
                side: lot?.side ?? null,
              }}
              price={priceValue}
              buyer={buyer}
            />
            {has(AUTO) ? <AutoSection autoOn={autoOn} fields={fields} onAuto={(on) => set(AUTO, on ? "on" : "")} /> : null}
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
              <SteamPanel
                nodeId={nodeId}
                template={steam.delivery!}
                onAdd={(line) => set(GOODS, [get(GOODS).trimEnd(), line].filter(Boolean).join("\n"))}
                fill={steamFill}
                onFill={fillSteam}
              />
            ) : null}
            <StatusSection fields={fields} afterSale={has(AFTER_SALE)} />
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
