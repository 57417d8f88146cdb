// "Новые лоты": the lots of the ticked panel services, each in its network's "Услуги"
// section, with a pack, a price from the market or the markup, texts from the shared
// template, and creation per section with every lot bound at once; an own lot that already
// sells a service in that pack is updated through its form instead. Also the binding
// dialog for lots the seller already has in those sections.
import { useEffect, useState } from "react";
import { invoke, listen, normalizeError } from "../../ipc/invoke";
import { formatMoney } from "../../lib/format";
import { charCount } from "../../lib/textChecks";
import type { Settings } from "../../lib/types";
import { fold } from "../../lots/rules";
import { forgetCatalog, loadCatalog, type CatalogSection } from "../../lots/catalog";
import { waitLeft } from "../../lots/header";
import { ACTIVE, DESC, PRICE, TITLE, isParameter, type EditorForm, type Pairs } from "../../lots/editor/model";
import { useFreshLots, useMyLots, type MyLot } from "../../settings/automation/parts";
import { Button } from "../../ui/Button";
import { BuyerTextField } from "../../ui/BuyerTextField";
import { Dialog } from "../../ui/Dialog";
import { toast, toastFailure } from "../../ui/toast";
import { savePluginSection } from "../parts/Sections";
import { updateOwnLot } from "../parts/updateLot";
import { TITLE_LIMIT } from "../parts/wizard";
import { pluginSection } from "../registry";
import { smmServices, useCache } from "../stores";
import { readCreator, type Creator } from "./creator";
import {
  PACK_LIMIT,
  autoPrice,
  minPrice,
  readServices,
  badTitle,
  bindingOf,
  duplicateKeys,
  economics,
  guessService,
  lotChecks,
  ownSmmLot,
  packHint,
  packWizard,
  refillDays,
  renderLot,
  serviceKind,
  titlePack,
  type Market,
  type SmmService,
} from "./model";
import { useBusy } from "../../ui/useBusy";
import { Notice } from "../../ui/Notice";

// The template's texts and the placeholders each offers.
export const TEMPLATE_FIELDS: { field: "titleRu" | "titleEn" | "descRu" | "descEn"; label: string; long: boolean; placeholders: string[] }[] = [
  { field: "titleRu", label: "Название", long: false, placeholders: ["{платформа}", "{услуга}", "{гарантия}", "{за}"] },
  { field: "titleEn", label: "Название (English)", long: false, placeholders: ["{платформа}", "{услуга_en}", "{гарантия_en}", "{за_en}"] },
  {
    field: "descRu",
    label: "Описание",
    long: true,
    placeholders: ["{значок}", "{платформа}", "{услуга}", "{гарантия}", "{в_лоте}", "{ссылка}", "{условие}", "{докрутка}"],
  },
  {
    field: "descEn",
    label: "Описание (English)",
    long: true,
    placeholders: ["{значок}", "{платформа}", "{услуга_en}", "{гарантия_en}", "{в_лоте_en}", "{ссылка_en}", "{условие_en}", "{докрутка_en}"],
  },
];

// About how many lots of one seller the marketplace lets into one section.
export const SECTION_LOTS_LIMIT = 30;

interface Row {
  key: number;
  service: SmmService;
  pack: number;
  own: number | null;
  title: string;
  titleEn: string;
  descRu: string;
  descEn: string;
  // The title was typed by the seller: the template no longer replaces it.
  edited: boolean;
}

interface Place {
  node: CatalogSection | null;
  form: EditorForm | null;
  error: string | null;
}

// The network's "Услуги" section in the marketplace catalogue.
export function servicesSection(sections: CatalogSection[], network: string): CatalogSection | null {
  const want = fold(network);
  if (!want) return null;
  const inGame = sections.filter((s) => fold(s.game) === want || fold(s.game).startsWith(`${want} `));
  return inGame.find((s) => /услуг/i.test(s.name)) ?? null;
}

// The form field that picks the kind of service and the option for this service.
function kindChoice(form: EditorForm, service: SmmService): { name: string; value: string; label: string } | null {
  const kind = serviceKind(service);
  for (const c of form.controls) {
    if (!isParameter(c) || !c.kind.options?.length || !/тип/i.test(c.label)) continue;
    if (!kind) return null;
    const option = c.kind.options.find((o) => fold(o.label).startsWith(fold(kind.ru).slice(0, 6)));
    return option ? { name: c.name, ...option } : null;
  }
  return null;
}

export function kindField(form: EditorForm, service: SmmService): [string, string] | null {
  const choice = kindChoice(form, service);
  return choice ? [choice.name, choice.value] : null;
}

function formParameters(form: EditorForm): Pairs {
  const names = new Set(form.controls.filter(isParameter).map((c) => c.name));
  return form.values.filter(([name]) => names.has(name));
}

const marketKey = (node: number, service: SmmService) => `${node}:${serviceKind(service)?.ru ?? ""}:${service.refill}`;

// `catalog` is the panel's whole catalogue: an own lot's title is guessed against all of it.
export function SmmWizard({
  services,
  catalog,
  settings,
  onClose,
}: {
  services: SmmService[];
  catalog?: SmmService[] | null;
  settings: Settings | null;
  onClose: () => void;
}) {
  const section = pluginSection(settings, "smm");
  const creator = readCreator(section.creator);
  const mine = useFreshLots();
  const fresh = mine.fresh;
  const [template, setTemplate] = useState<Creator>(creator);
  const [showTemplate, setShowTemplate] = useState(false);
  const [rows, setRows] = useState<Row[]>(() =>
    services.map((service) => {
      const texts = renderLot(creator, service, 1);
      return {
        key: service.id,
        service,
        pack: 1,
        own: null,
        title: texts.titleRu,
        titleEn: texts.titleEn,
        descRu: texts.descRu,
        descEn: texts.descEn,
        edited: false,
      };
    }),
  );
  const [places, setPlaces] = useState<Record<string, Place> | null>(null);
  const [markets, setMarkets] = useState<Record<string, Market | null>>({});
  const [active, setActive] = useState(creator.active);
  const [ownText, setOwnText] = useState<Record<number, string | undefined>>({});
  const [running, setRunning] = useState(false);
  const [done, setDone] = useState(0);
  const [result, setResult] = useState<{ lines: string[]; bound: number; updated: number; tone: "ok" | "warn" } | null>(null);
  // The marketplace's asked-for pause during creation, counted down.
  const [wait, setWait] = useState<{ seconds: number; at: number } | null>(null);
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!wait) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [wait]);
  const left = running ? waitLeft(wait, now) : 0;

  // Each network's section and its lot form.
  useEffect(() => {
    let live = true;
    void (async () => {
      const out: Record<string, Place> = {};
      let all: CatalogSection[] = [];
      const networks = [...new Set(services.map((s) => s.network))];
      // A catalogue loaded earlier in this window may predate a section: asked once more.
      for (let attempt = 0; attempt < 2; attempt++) {
        try {
          all = (await loadCatalog()).flatMap((g) => g.sections);
        } catch {
          all = [];
        }
        if (networks.every((n) => servicesSection(all, n))) break;
        forgetCatalog();
      }
      const forms = new Map<number, Promise<EditorForm>>();
      for (const network of networks) {
        const node = servicesSection(all, network);
        if (!node) {
          out[network] = { node: null, form: null, error: null };
          continue;
        }
        if (!forms.has(node.nodeId)) forms.set(node.nodeId, invoke("lots_editor", { nodeId: node.nodeId }) as Promise<EditorForm>);
        try {
          out[network] = { node, form: await forms.get(node.nodeId)!, error: null };
        } catch (e) {
          out[network] = { node, form: null, error: normalizeError(e).message };
        }
      }
      if (live) setPlaces(out);
    })();
    return () => {
      live = false;
    };
  }, [services]);

  // Market figures per section, kind and guarantee.
  useEffect(() => {
    if (!places) return;
    // One question per section, kind and guarantee, however many services share it.
    const asked = new Set(Object.keys(markets));
    for (const s of services) {
      const place = places[s.network];
      if (!place?.node || !place.form) continue;
      const id = marketKey(place.node.nodeId, s);
      if (asked.has(id)) continue;
      asked.add(id);
      setMarkets((m) => ({ ...m, [id]: null }));
      // Rivals are compared within the kind the section's form gives the service; a section
      // without such a field compares all its lots.
      const kind = kindChoice(place.form, s)?.label ?? "";
      (
        invoke("smm_market", {
          query: { nodeId: place.node.nodeId, kind, currency: place.form.currency ?? "", guarantee: s.refill, refresh: false },
        }) as Promise<Record<string, unknown>>
      )
        .then((a) =>
          setMarkets((m) => ({
            ...m,
            [id]: {
              quarter: typeof a?.quarter === "number" ? a.quarter : null,
              factor: typeof a?.markup === "number" && a.markup > 0 ? a.markup : null,
              offers: Number(a?.offers) || 0,
            },
          })),
        )
        .catch(() => setMarkets((m) => ({ ...m, [id]: { quarter: null, factor: null, offers: 0 } })));
    }
    // Each figure is asked once; `markets` only records what was asked.
  }, [places, services]); // eslint-disable-line react-hooks/exhaustive-deps -- each figure is asked once; `markets` only records what was asked

  const placeOf = (r: Row) => places?.[r.service.network] ?? null;
  const marketOf = (r: Row) => {
    const p = placeOf(r);
    return p?.node ? (markets[marketKey(p.node.nodeId, r.service)] ?? null) : null;
  };
  const priceOf = (r: Row) => r.own ?? autoPrice(r.service.rate, r.pack, template, marketOf(r), minPrice(placeOf(r)?.form?.currency));
  const creatable = rows.filter((r) => placeOf(r)?.node && placeOf(r)?.form);
  const bound = (Array.isArray(section.lots) ? section.lots : []) as { lotId?: unknown; serviceId?: unknown; pack?: unknown }[];
  // The own lot each row updates; it follows the row's pack.
  const owns = new Map(
    creatable.map((r) => [r.key, fresh && mine.lots ? ownSmmLot(r.service, r.pack, placeOf(r)!.node!.nodeId, mine.lots, bound, catalog ?? services) : null]),
  );
  const taken = new Set([...owns.values()].flatMap((l) => (l ? [l.id] : [])));
  // An updated lot takes the row's title: its own title no longer counts as a repeat.
  const existing = (mine.lots ?? []).filter((l) => !taken.has(l.id)).map((l) => ({ section: String(l.nodeId), title: l.title }));
  const drafts = creatable.map((r) => ({ key: r.key, section: String(placeOf(r)!.node!.nodeId), title: r.title, price: priceOf(r) }));
  const dups = duplicateKeys(drafts, existing);
  const checks = lotChecks(drafts, existing);
  const patch = (key: number, change: Partial<Row>) => setRows((list) => list.map((r) => (r.key === key ? { ...r, ...change } : r)));

  const setPack = (r: Row, pack: number) => {
    const texts = renderLot(template, r.service, pack);
    patch(r.key, { pack, ...(r.edited ? {} : { title: texts.titleRu }), titleEn: texts.titleEn, descRu: texts.descRu, descEn: texts.descEn });
  };
  const applyTemplate = (t: Creator) => {
    setTemplate(t);
    setRows((list) =>
      list.map((r) => {
        const texts = renderLot(t, r.service, r.pack);
        return { ...r, ...(r.edited ? {} : { title: texts.titleRu }), titleEn: texts.titleEn, descRu: texts.descRu, descEn: texts.descEn };
      }),
    );
  };

  const nodes = (() => {
    const m = new Map<number, { node: CatalogSection; form: EditorForm; rows: Row[] }>();
    for (const r of creatable.filter((x) => !owns.get(x.key))) {
      const p = placeOf(r)!;
      const entry = m.get(p.node!.nodeId) ?? { node: p.node!, form: p.form!, rows: [] };
      entry.rows.push(r);
      m.set(p.node!.nodeId, entry);
    }
    return [...m.values()];
  })();

  const createNow = async () => {
    if (running || checks.length || !creatable.length) return;
    setRunning(true);
    setDone(0);
    setWait(null);
    const offs = [
      listen("lots-create-item", () => (setDone((n) => n + 1), setWait(null))),
      listen<number>("lots-wait", (seconds) => (setNow(Date.now()), setWait({ seconds: Number(seconds) || 0, at: Date.now() }))),
    ];
    const lines: string[] = [];
    let bound = 0;
    let unnumbered = 0;
    let tone: "ok" | "warn" = "ok";
    const keptFields: Record<string, Record<string, string>> = { ...creator.fields };
    const updated: { row: Row; lot: MyLot }[] = [];
    try {
      // Own lots first, each through its own form with the row's texts and price.
      for (const r of creatable.filter((x) => owns.get(x.key))) {
        const lot = owns.get(r.key)!;
        const saved = await updateOwnLot({ offerId: lot.id, nodeId: lot.nodeId }, [
          [TITLE.ru, r.title.trim()],
          [TITLE.en, r.titleEn.trim()],
          [DESC.ru, r.descRu],
          [DESC.en, r.descEn],
          [PRICE, String(priceOf(r))],
        ]);
        setDone((n) => n + 1);
        if (saved.ok) updated.push({ row: r, lot });
        else {
          lines.push(`${r.title.trim()}: ${saved.message}`);
          tone = "warn";
        }
      }
      if (updated.length) {
        await savePluginSection("smm", (s) => {
          const ids = new Set(updated.map((u) => u.lot.id));
          const keep = (Array.isArray(s.lots) ? s.lots : []).filter((l: { lotId?: unknown }) => !ids.has(l?.lotId as number));
          return {
            lots: [...keep, ...updated.map((u) => bindingOf({ id: u.lot.id, nodeId: u.lot.nodeId, title: u.row.title.trim() }, u.row.service, u.row.pack))],
          };
        });
      }
      for (const batch of nodes) {
        const node = String(batch.node.nodeId);
        const base = new Map<string, string>(formParameters(batch.form));
        for (const [name, value] of Object.entries(creator.fields[node] ?? {})) base.set(name, value);
        const kindNames = new Set<string>();
        const lots = batch.rows.map((r) => {
          const values = new Map(base);
          const kind = kindField(batch.form, r.service);
          if (kind) {
            values.set(kind[0], kind[1]);
            kindNames.add(kind[0]);
          }
          values.set(TITLE.ru, r.title.trim());
          values.set(TITLE.en, r.titleEn.trim());
          values.set(DESC.ru, r.descRu);
          values.set(DESC.en, r.descEn);
          values.set(PRICE, String(priceOf(r)));
          values.set(ACTIVE, active ? "on" : "");
          return { key: r.key, title: r.title.trim(), values: [...values] as Pairs };
        });
        keptFields[node] = Object.fromEntries([...base].filter(([name, value]) => !kindNames.has(name) && value.trim() !== ""));
        let answer: { results?: { key: number; ok: boolean; offerId: number | null; message: string | null }[]; stopped?: boolean };
        try {
          answer = (await invoke("lots_create", { request: { nodeId: batch.node.nodeId, lots } })) as typeof answer;
        } catch (e) {
          lines.push(`Создание прервалось: ${normalizeError(e).message}. Проверьте лоты этого раздела на Zuvelo, лоты прошлых разделов уже привязаны`);
          tone = "warn";
          break;
        }
        const results = answer?.results ?? [];
        const made = results.filter((x) => x.ok && x.offerId);
        unnumbered += results.filter((x) => x.ok && !x.offerId).length;
        for (const x of results.filter((x) => !x.ok && x.message)) {
          lines.push(`${batch.rows.find((r) => r.key === x.key)?.title ?? x.key}: ${x.message}`);
          tone = "warn";
        }
        if (made.length) {
          await savePluginSection("smm", (s) => {
            const ids = new Set(made.map((m) => m.offerId));
            const keep = (Array.isArray(s.lots) ? s.lots : []).filter((l: { lotId?: unknown }) => !ids.has(l?.lotId as number));
            const add = made.map((m) => {
              const r = batch.rows.find((row) => row.key === m.key)!;
              return bindingOf({ id: m.offerId!, nodeId: batch.node.nodeId, title: r.title.trim() }, r.service, r.pack);
            });
            return { lots: [...keep, ...add] };
          });
          bound += made.length;
        }
        if (answer?.stopped) {
          lines.push("Zuvelo попросил подождать, часть лотов не создана. Повторите их позже");
          tone = "warn";
          break;
        }
      }
      if (unnumbered) {
        lines.push(`Номер лота не нашёлся у ${unnumbered} из созданных, привяжите их кнопкой «Привязать лоты»`);
        tone = "warn";
      }
      // The template, the section values and the choice to switch lots on are kept for next time.
      await savePluginSection("smm", (s) => ({
        creator: {
          ...readCreator(s.creator),
          titleRu: template.titleRu,
          titleEn: template.titleEn,
          descRu: template.descRu,
          descEn: template.descEn,
          active,
          fields: keptFields,
        },
      }));
      if (bound) toast.success(`Лотов создано и привязано: ${bound}`, active ? "Они уже на Zuvelo" : "Лоты созданы выключенными");
      else if (updated.length) toast.success(`Обновлено и привязано ваших лотов: ${updated.length}`);
      setResult({ lines, bound, updated: updated.length, tone });
    } finally {
      offs.forEach((off) => off());
      setWait(null);
      setRunning(false);
    }
  };

  const [, runCreate] = useBusy();

  const create = () => runCreate(() => createNow());

  const pluginOn = section.enabled === true;
  const loading = !places || !fresh;
  const sectionNotes = nodes.map((n) => {
    const have = (mine.lots ?? []).filter((l) => l.nodeId === n.node.nodeId).length;
    return `В разделе ${n.node.game} · ${n.node.name} у вас уже ${have}, добавится ${n.rows.length}. Zuvelo обычно пускает около ${SECTION_LOTS_LIMIT} лотов одного продавца в раздел, лишние не создадутся`;
  });
  const currencies = [...new Set(creatable.map((r) => placeOf(r)!.form!.currency).filter((c): c is string => !!c && c !== "₽" && c !== "RUB"))];

  return (
    <Dialog
      title={`Новые лоты · ${rows.length}`}
      subtitle="Название, описание, параметры раздела и цена собраны автоматически. Проверьте и создайте"
      onClose={onClose}
      large
    >
      {result ? (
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
      ) : (
        <div className="smm-wizard">
          {loading ? <p className="muted">Загружаем параметры разделов Zuvelo</p> : null}
          {Object.entries(places ?? {})
            .filter(([, p]) => p.error)
            .map(([network, p]) => (
              <p key={network} className="tone-warning">
                Форма раздела {p.node?.game} · {p.node?.name} не загрузилась: {p.error}
              </p>
            ))}
          {sectionNotes.map((n) => (
            <p key={n} className="muted small">
              {n}
            </p>
          ))}
          {nodes.length ? <p className="muted small">«Тип услуги» подставится для каждого лота сам: подписчики, просмотры, реакции и так далее</p> : null}
          {currencies.map((c) => (
            <p key={c} className="tone-warning small">
              Twiboost считает в рублях, а у аккаунта Zuvelo {c}: проверьте цены вручную
            </p>
          ))}
          <ul className="smm-rows">
            {rows.map((r) => {
              const place = placeOf(r);
              const market = marketOf(r);
              const price = priceOf(r);
              const days = refillDays(r.service);
              return (
                <li key={r.key} data-row={r.key}>
                  <div className="row">
                    <b className="grow ellipsis">
                      {r.service.name} <span className="muted small">#{r.service.id}</span>
                    </b>
                    {days ? <span className="chip on">♻️ {days} дн.</span> : null}
                    {owns.get(r.key) ? <span className="chip">обновим ваш лот</span> : null}
                    <Button small variant="ghost" onClick={() => setRows((list) => list.filter((x) => x.key !== r.key))}>
                      Убрать из списка
                    </Button>
                  </div>
                  {places && !place?.node ? <p className="tone-warning small">У этой соцсети нет раздела «Услуги» на Zuvelo</p> : null}
                  <div className="row smm-row-fields">
                    <label className="field smm-pack">
                      <span className="field-label">В 1 шт. лота</span>
                      <input
                        className="input smm-num"
                        inputMode="numeric"
                        aria-label={`В 1 шт. лота «${r.service.name}»`}
                        value={r.pack}
                        onChange={(e) => setPack(r, Math.min(Math.max(Number(e.target.value.replace(/\D+/g, "")) || 1, 1), PACK_LIMIT))}
                      />
                      <small className="hint">{packWizard(r.pack)}</small>
                    </label>
                    <label className="field smm-price">
                      <span className="field-label">{r.own !== null ? "Своя цена" : market?.quarter ? "Цена по рынку" : "Цена с наценкой"}</span>
                      <input
                        className="input smm-num"
                        inputMode="decimal"
                        aria-label={`Цена «${r.service.name}»`}
                        value={r.own !== null && ownText[r.key] !== undefined ? ownText[r.key] : String(price).replace(".", ",")}
                        onChange={(e) => {
                          // What the seller types stays as typed ("12," on the way to "12,5").
                          const n = Number(e.target.value.replace(",", "."));
                          setOwnText((t) => ({ ...t, [r.key]: e.target.value }));
                          patch(r.key, { own: e.target.value && Number.isFinite(n) ? n : 0 });
                        }}
                      />
                      {r.own !== null ? (
                        <button
                          type="button"
                          className="link small"
                          onClick={() => (patch(r.key, { own: null }), setOwnText((t) => ({ ...t, [r.key]: undefined })))}
                        >
                          Вернуть авто
                        </button>
                      ) : null}
                    </label>
                  </div>
                  <p className="muted small">{packHint(r.pack)}</p>
                  <p className="small smm-economics">
                    {economics(r.service.rate, price, r.pack, market?.factor ?? null, (v) => formatMoney(v, "RUB", { cents: true }))}
                  </p>
                  <label className="field">
                    <span className="field-label">
                      Название лота · {charCount(r.title)} из {TITLE_LIMIT}
                    </span>
                    <input
                      className="input"
                      aria-label={`Название лота «${r.service.name}»`}
                      value={r.title}
                      onChange={(e) => patch(r.key, { title: e.target.value, edited: true })}
                    />
                    {dups.has(r.key) ? (
                      <small className="error-text">Такое же название уже есть у другого лота в этом разделе</small>
                    ) : badTitle(r.title) && places ? (
                      <small className="error-text">Название пустое или длиннее {TITLE_LIMIT} символов</small>
                    ) : null}
                  </label>
                </li>
              );
            })}
          </ul>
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
                    onSave={(text) => applyTemplate({ ...template, [f.field]: text })}
                  />
                ))}
              </div>
            ) : null}
          </div>
          {left > 0 ? <p className="muted">Zuvelo попросил подождать, продолжу через {left} сек</p> : null}
          {!loading ? (
            <p className={checks.length ? "tone-warning small" : "tone-success small"} data-testid="smm-checks">
              {checks.length ? checks.join(". ") : "Всё готово, можно создавать"}
            </p>
          ) : null}
          <div className="row end">
            <label className="row small">
              <input type="checkbox" checked={active} onChange={(e) => setActive(e.target.checked)} /> Включить лоты сразу
            </label>
            <Button
              variant="primary"
              disabled={running || loading || checks.length > 0 || !creatable.length}
              onClick={() => void create().catch((e) => toastFailure("Не получилось", e))}
            >
              {running
                ? `Лоты ${Math.min(done, creatable.length)} из ${creatable.length}`
                : creatable.length === 1
                  ? "Создать лот"
                  : `Создать лоты · ${creatable.length}`}
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}

// ---- Binding the seller's lots that are already listed

const SERVICES_SECTION = /услуг/i;

export function unboundLots(lots: MyLot[], bound: Set<number>): MyLot[] {
  return lots.filter((l) => !bound.has(l.id) && SERVICES_SECTION.test(l.section ?? l.nodeName ?? ""));
}

export function SmmBinding({ services: given, settings, onClose }: { services: SmmService[] | null; settings: Settings | null; onClose: () => void }) {
  const mine = useMyLots();
  // Opened before the page had the catalogue: it is asked for here.
  const cache = useCache(smmServices, given === null);
  const services = given ?? (cache.data ? readServices(cache.data) : null);
  const bound = new Set(((pluginSection(settings, "smm").lots ?? []) as { lotId?: number }[]).map((l) => Number(l.lotId)));
  const lots = mine.lots ? unboundLots(mine.lots, bound) : null;
  const [choice, setChoice] = useState<Record<number, { serviceId: number | null; pack: number; on: boolean }>>({});
  const byId = new Map((services ?? []).map((s) => [s.id, s]));
  const chosen = (l: MyLot) =>
    choice[l.id] ?? { serviceId: guessService(l.title, services ?? [], l.game ?? "")?.id ?? null, pack: titlePack(l.title), on: true };
  const ready = (lots ?? []).filter((l) => chosen(l).on && chosen(l).serviceId && byId.has(chosen(l).serviceId!));
  const bind = async () => {
    const add = ready.map((l) => bindingOf(l, byId.get(chosen(l).serviceId!)!, chosen(l).pack));
    const ok = await savePluginSection("smm", (s) => {
      const ids = new Set(add.map((a) => a.lotId));
      return { lots: [...(Array.isArray(s.lots) ? s.lots : []).filter((l: { lotId?: unknown }) => !ids.has(l?.lotId)), ...add] };
    });
    if (ok) {
      toast.success(`Привязано лотов: ${add.length}`);
      onClose();
    }
  };
  return (
    <Dialog
      title="Привязать лоты"
      subtitle="Нашли ваши лоты в разделах «Услуги» и подобрали к ним услуги Twiboost по названию. Проверьте и привяжите"
      onClose={onClose}
      large
    >
      {!services && cache.error ? (
        <p className="error-text">Каталог Twiboost не загрузился: {cache.error.message}</p>
      ) : !lots || !services ? (
        <p className="muted">Загружаем ваши лоты и каталог Twiboost</p>
      ) : !lots.length ? (
        <div>
          <b>Непривязанных лотов нет</b>
          <p className="muted">В разделах «Услуги» Telegram, TikTok, Instagram, YouTube, VK и других нет ваших лотов без привязки</p>
        </div>
      ) : (
        <>
          <ul className="smm-rows">
            {lots.map((l) => {
              const c = chosen(l);
              const set = (change: Partial<typeof c>) => setChoice((all) => ({ ...all, [l.id]: { ...c, ...change } }));
              return (
                <li key={l.id} className="row" data-lot={l.id}>
                  <input type="checkbox" checked={c.on} aria-label={`Привязать «${l.title}»`} onChange={(e) => set({ on: e.target.checked })} />
                  <span className="grow ellipsis">
                    <b>{l.title}</b>
                    <span className="muted small"> · {l.game}</span>
                  </span>
                  <select
                    className="input smm-select"
                    aria-label={`Услуга для «${l.title}»`}
                    value={c.serviceId ?? ""}
                    onChange={(e) => set({ serviceId: e.target.value ? Number(e.target.value) : null })}
                  >
                    <option value="">Выберите услугу Twiboost</option>
                    {services.map((s) => (
                      <option key={s.id} value={s.id}>
                        {s.name}
                        {refillDays(s) ? ` · ♻️ ${refillDays(s)} дн.` : ""}
                      </option>
                    ))}
                  </select>
                  <label className="row small">
                    <input
                      className="input smm-num"
                      inputMode="numeric"
                      aria-label={`шт. в лоте «${l.title}»`}
                      value={c.pack}
                      onChange={(e) => set({ pack: Math.min(Math.max(Number(e.target.value.replace(/\D+/g, "")) || 1, 1), PACK_LIMIT) })}
                    />
                    шт. в лоте
                  </label>
                </li>
              );
            })}
          </ul>
          <div className="row end">
            <Button variant="primary" disabled={!ready.length} onClick={() => void bind()}>
              Привязать · {ready.length}
            </Button>
          </div>
        </>
      )}
    </Dialog>
  );
}
