// "Создать лоты": the seller picks items of the supplier's catalogue, a marketplace section
// for each group, prices and titles. Own lots that already sell an item are updated through
// their form; the rest are created per section, with the progress of each lot and the
// marketplace's waits; created lots are bound to the plugin at once.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke, listen, normalizeError } from "../../ipc/invoke";
import { formatMoney, formatNumber, inputNumber, parseDecimal } from "../../lib/format";
import { charCount } from "../../lib/textChecks";
import { waitLeft } from "../../lots/header";
import { SectionPicker } from "../../lots/SectionPicker";
import type { EditorForm } from "../../lots/editor/model";
import { useFreshLots } from "../../settings/automation/parts";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { toast } from "../../ui/toast";
import type { PluginId } from "../registry";
import { savePluginSection } from "./Sections";
import type { CatalogItem } from "./TestPurchase";
import { updateOwnLot } from "./updateLot";
import {
  DEFAULT_TEXTS,
  INSTRUCTION_LIMIT,
  TITLE_LIMIT,
  creationPlan,
  findExisting,
  marketPrice,
  newLotValues,
  profitOf,
  profitableRows,
  rowPrice,
  titleTooLong,
  updatedPairs,
  wizardErrors,
  missingChoices,
  formNotes,
  placeOf,
  sectionLimitNotes,
  type WizardPricing,
  type WizardRow,
  type WizardTexts,
} from "./wizard";
import type { Analysis } from "../../lots/editor/model";
import { useBusy } from "../../ui/useBusy";

interface Outcome {
  key: number;
  title: string;
  ok: boolean;
  offerId: number | null;
  message: string | null;
}

export interface WizardSetup {
  id: PluginId;
  title: string;
  subtitle: string;
  currency: string;
  loadCatalog: () => Promise<CatalogItem[]>;
  groupOf: (item: CatalogItem) => string;
  describe: (item: CatalogItem) => string;
  // The item a bound lot of the plugin delivers.
  boundItem: (lot: Record<string, unknown>) => unknown;
  binding: (item: CatalogItem, row?: WizardRow) => Record<string, unknown>;
  bound: Record<string, unknown>[];
  // Ready texts of an item in both languages; without it the title is the item's name.
  textsOf?: (item: CatalogItem) => { title: string; titleEn: string; description: string; descriptionEn: string };
  // Roubles: the cost of an item, the floor over it, and whether prices are suggested.
  pricing?: {
    cost: (item: CatalogItem) => number | null;
    minimum: (item: CatalogItem) => number | null;
    feePercent: number;
    suggest: boolean;
    strict: boolean;
  };
  // The fields above the list (the dollar's cost, the minimum markup) and notes under it.
  head?: ReactNode;
  warnings?: (chosen: WizardRow[]) => string[];
  // Ask the market for the chosen rows' prices once their section is known.
  market?: boolean;
  // A buyer instruction per row, from the catalogue's.
  instructions?: boolean;
  search?: boolean;
  texts?: Partial<WizardTexts>;
  // Read each picked section's new-lot form: its empty choices block the creation ("block",
  // with the item named) or are only shown ("warn").
  formCheck?: "block" | "warn";
  // The plugin's switch: created lots deliver nothing while it is off.
  enabled?: boolean;
  onEnable?: () => void;
  // A marketplace section is picked for each group (the default) or for each item.
  sectionPer?: "group" | "item";
}

const MARKET_AT_ONCE = 3;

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

export function LotWizard({ setup, onClose }: { setup: WizardSetup; onClose: () => void }) {
  // Read afresh: a lot made since the last read (by this wizard too) is updated, not made twice.
  const mine = useFreshLots();
  const fresh = mine.fresh;
  const [items, setItems] = useState<CatalogItem[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [rows, setRows] = useState<WizardRow[]>([]);
  const [sections, setSections] = useState<Record<string, { nodeId: number; name: string } | null>>({});
  const [picking, setPicking] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [done, setDone] = useState(0);
  const [wait, setWait] = useState<{ seconds: number; at: number } | null>(null);
  const [now, setNow] = useState(Date.now());
  const [results, setResults] = useState<Outcome[] | null>(null);
  // The marketplace asked to wait for longer than the creation waits: some lots were left.
  const [stopped, setStopped] = useState(false);
  const [query, setQuery] = useState("");
  const [translating, setTranslating] = useState<string | null>(null);
  // New lots go on sale at once unless the plugin is off: they would sell with nothing
  // delivering them.
  const [active, setActive] = useState(setup.enabled !== false);
  // Market prices asked per row and section: key "row:node" -> answered.
  const asked = useRef(new Map<string, boolean>());
  const [market, setMarket] = useState({ asked: 0, found: 0 });

  const built = useRef(false);

  useEffect(() => {
    let live = true;
    setup
      .loadCatalog()
      .then((list) => live && setItems(list))
      .catch((e) => live && setError(normalizeError(e).message));
    return () => {
      live = false;
    };
    // The setup is rebuilt on every render of its page; its catalogue loader is stable.
  }, [setup.loadCatalog]); // eslint-disable-line react-hooks/exhaustive-deps -- the setup is rebuilt on every render; its catalogue loader is stable

  // Rows once the catalogue and the seller's lots are known.
  useEffect(() => {
    // Built once: a listing arriving later (another read of the same lots) must not undo
    // the seller's choices.
    if (!items || !mine.lots || !fresh || built.current) return;
    built.current = true;
    const bound = setup.bound.map((b) => ({ lotId: b.lotId, itemId: setup.boundItem(b) }));
    setRows(
      items.map((item) => {
        const texts = setup.textsOf?.(item) ?? { title: item.name, titleEn: item.name, description: setup.describe(item), descriptionEn: "" };
        // An own lot titled as the ready text or as the item itself sells it already; it
        // keeps the seller's own title.
        const existing = findExisting(item, texts.title, bound, mine.lots ?? []) ?? findExisting(item, item.name, bound, mine.lots ?? []);
        const own = existing ? mine.lots?.find((l) => l.id === existing.offerId) : undefined;
        return {
          key: item.id,
          item,
          group: setup.groupOf(item),
          place: setup.sectionPer === "item" ? item.name : setup.groupOf(item),
          on: false,
          ...texts,
          ...(own?.title ? { title: own.title } : {}),
          price: null,
          existing,
          market: null,
          instruction: setup.instructions ? (item.instruction ?? "") : undefined,
        };
      }),
    );
    // Rows are built once per catalogue and listing; later edits of the setup keep them.
  }, [items, mine.lots, fresh]); // eslint-disable-line react-hooks/exhaustive-deps -- rows are built once per catalogue and listing

  useEffect(() => {
    if (!wait) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [wait]);

  const nodes = useMemo(() => Object.fromEntries(Object.entries(sections).map(([g, s]) => [g, s?.nodeId ?? null])), [sections]);
  const pricing: WizardPricing | undefined = setup.pricing
    ? { minimum: (row) => setup.pricing!.minimum(row.item), suggest: setup.pricing.suggest, strict: setup.pricing.strict }
    : undefined;
  const texts = { ...DEFAULT_TEXTS, ...setup.texts };
  // New-lot forms of the picked sections, read once per section.
  const [forms, setForms] = useState<Record<number, EditorForm | "loading" | null>>({});
  const pickedNodes = Object.values(nodes).filter((n): n is number => typeof n === "number");
  useEffect(() => {
    if (!setup.formCheck) return;
    for (const node of pickedNodes) {
      if (node in forms) continue;
      setForms((all) => ({ ...all, [node]: "loading" }));
      invoke("lots_editor", { nodeId: node })
        .then((form) => setForms((all) => ({ ...all, [node]: form as EditorForm })))
        // An unreadable form leaves the check to the marketplace's answer.
        .catch(() => setForms((all) => ({ ...all, [node]: null })));
    }
  }, [pickedNodes.join(",")]); // eslint-disable-line react-hooks/exhaustive-deps -- each picked section's form is asked once
  const formGaps = rows
    .filter((r) => r.on && !r.existing && typeof nodes[placeOf(r)] === "number")
    .map((r) => {
      const form = forms[nodes[placeOf(r)] as number];
      return { name: r.item.name, missing: form && form !== "loading" ? missingChoices(form, r, pricing) : [] };
    });
  const formBlocks = setup.formCheck === "block" ? formNotes(formGaps, "block") : [];
  const formWarnings = setup.formCheck === "warn" ? formNotes(formGaps, "warn") : [];
  const checking = setup.formCheck ? pickedNodes.some((n) => forms[n] === "loading") : false;
  const errors = rows.length ? [...wizardErrors(rows, nodes, pricing, texts), ...formBlocks] : [];
  const chosen = rows.filter((r) => r.on);
  const places = [...new Set(chosen.filter((r) => !r.existing).map(placeOf))];
  const patch = (key: number, change: Partial<WizardRow>) => setRows((list) => list.map((r) => (r.key === key ? { ...r, ...change } : r)));

  // The market is asked for every row whose section is known: its own lot's, or the one
  // picked for its group. A few questions at a time; each row and section only once.
  const marketKey = rows.map((r) => `${r.key}:${r.existing?.nodeId ?? nodes[placeOf(r)] ?? ""}`).join(",");
  useEffect(() => {
    if (!setup.market) return;
    const todo = rows
      .map((r) => ({ row: r, node: r.existing?.nodeId ?? nodes[placeOf(r)] ?? null }))
      .filter((x): x is { row: WizardRow; node: number } => x.node !== null && !asked.current.has(`${x.row.key}:${x.node}`));
    if (!todo.length) return;
    for (const x of todo) asked.current.set(`${x.row.key}:${x.node}`, false);
    setMarket((m) => ({ ...m, asked: m.asked + todo.length }));
    let next = 0;
    const worker = async () => {
      while (next < todo.length) {
        const { row, node } = todo[next++];
        try {
          const answer = (await invoke("lots_market", {
            query: {
              nodeId: node,
              offerId: row.existing?.offerId ?? null,
              ownPrice: null,
              currency: "RUB",
              title: row.title,
              server: null,
              side: null,
              refresh: false,
            },
          })) as Analysis;
          const price = marketPrice(answer);
          if (price !== null) {
            asked.current.set(`${row.key}:${node}`, true);
            setMarket((m) => ({ ...m, found: m.found + 1 }));
            patch(row.key, { market: price });
          }
        } catch {
          // A section the market cannot read leaves the row to the seller's price.
        }
      }
    };
    for (let i = 0; i < Math.min(MARKET_AT_ONCE, todo.length); i++) void worker();
    // Asked again only when a row's section changes.
  }, [marketKey]); // eslint-disable-line react-hooks/exhaustive-deps -- asked again only when a row's section changes

  const createNow = async () => {
    if (running || checking || errors.length) return;
    setRunning(true);
    setDone(0);
    const out: Outcome[] = [];
    const offs = [
      listen<Outcome>("lots-create-item", (row) => {
        if (row && typeof row === "object") setDone((n) => n + 1);
      }),
      listen<number>("lots-wait", (seconds) => setWait({ seconds: Number(seconds) || 0, at: Date.now() })),
    ];
    try {
      // Missing English descriptions are translated first.
      const ready = await Promise.all(
        chosen.map(async (r) => {
          if (r.descriptionEn.trim() || !r.description.trim()) return r;
          setTranslating(r.item.name);
          try {
            return { ...r, descriptionEn: String(await invoke("translate_text", { text: r.description })) };
          } catch {
            return r;
          }
        }),
      );
      setTranslating(null);
      const plan = creationPlan(ready, nodes);
      for (const row of plan.update) {
        const saved = await updateOwnLot(row.existing!, (form) => updatedPairs(form, row, pricing));
        out.push({ key: row.key, title: row.title, ok: saved.ok, offerId: row.existing!.offerId, message: saved.message });
        setDone((n) => n + 1);
      }
      for (const batch of plan.create) {
        try {
          const answer = (await invoke("lots_create", {
            request: { nodeId: batch.nodeId, lots: batch.rows.map((r) => ({ key: r.key, title: r.title, values: newLotValues(r, pricing, active) })) },
          })) as { results?: Outcome[]; stopped?: boolean } | Outcome[];
          const list = Array.isArray(answer) ? answer : (answer?.results ?? []);
          if (!Array.isArray(answer) && answer?.stopped) setStopped(true);
          for (const r of batch.rows) {
            const got = list.find((x) => x.key === r.key);
            out.push({ key: r.key, title: r.title, ok: got?.ok === true, offerId: got?.offerId ?? null, message: got?.message ?? (got ? null : "Не создан") });
          }
        } catch (e) {
          const message = normalizeError(e).message;
          for (const r of batch.rows) out.push({ key: r.key, title: r.title, ok: false, offerId: null, message });
        }
      }
      // Lots with a number are bound at once.
      const byKey = new Map(ready.map((r) => [r.key, r]));
      const bindable = out.filter((o) => o.ok && o.offerId);
      if (bindable.length) {
        await savePluginSection(setup.id, (section) => {
          const keep = (Array.isArray(section.lots) ? section.lots : []).filter((l: { lotId?: unknown }) => !bindable.some((b) => b.offerId === l?.lotId));
          return {
            lots: [...keep, ...bindable.map((b) => ({ lotId: b.offerId, title: b.title, ...setup.binding(byKey.get(b.key)!.item, byKey.get(b.key)) }))],
          };
        });
        // Own lots that were updated keep their own state; only new ones follow the switch.
        const created = bindable.some((b) => !plan.update.some((u) => u.key === b.key));
        toast.success(
          `Лотов готово и привязано: ${bindable.length}`,
          created && active ? "Они уже на Zuvelo" : created ? "Лоты созданы выключенными" : undefined,
        );
      }
      setResults(out);
    } finally {
      offs.forEach((off) => off());
      setWait(null);
      setTranslating(null);
      setRunning(false);
    }
  };

  const [, runCreate] = useBusy();

  const create = () => runCreate(() => createNow());

  const total = chosen.length;
  const left = waitLeft(wait, now);
  const unnumbered = results ? results.filter((r) => r.ok && !r.offerId).length : 0;
  const bound = results ? results.filter((r) => r.ok && r.offerId).length : 0;
  const words = query.trim().toLowerCase().replace(/ё/g, "е").split(/\s+/).filter(Boolean);
  const shown = words.length ? rows.filter((r) => words.every((w) => `${r.item.name} ${r.group}`.toLowerCase().replace(/ё/g, "е").includes(w))) : rows;
  const good = pricing ? profitableRows(rows, pricing) : [];
  const warnings = [...(setup.warnings?.(chosen) ?? []), ...formWarnings];
  const money = (n: number | null) => formatMoney(n, "RUB", { cents: true });
  const names = Object.fromEntries(Object.values(sections).flatMap((s) => (s ? [[s.nodeId, s.name]] : [])));
  const limitNotes = sectionLimitNotes(rows, nodes, names);
  const placeRow = (place: string) => (
    <div key={place} className="row pl-wizard-section">
      <span className="grow">
        Раздел Zuvelo{setup.sectionPer === "item" ? "" : ` для «${place}»`}: <b>{sections[place]?.name ?? "Не выбран"}</b>
      </span>
      <Button small onClick={() => setPicking(place)}>
        Сменить
      </Button>
    </div>
  );

  return (
    <Dialog title={setup.title} subtitle={setup.subtitle} onClose={onClose} large>
      {results ? (
        <div className="pl-wizard-results">
          <ul className="pl-lots" aria-label="Результат">
            {results.map((r) => (
              <li key={r.key} className="row">
                <span className="grow ellipsis">{r.title}</span>
                <span className={r.ok ? "tone-success small" : "tone-destructive small"}>{r.ok ? "готово" : r.message}</span>
              </li>
            ))}
          </ul>
          {stopped ? <p className="tone-warning">Zuvelo попросил подождать, часть лотов не создана</p> : null}
          {bound ? <p className="muted small">Лоты привязаны по номеру, заказы по ним выдадутся сами</p> : null}
          {unnumbered ? (
            <p className="tone-warning">Номер лота не нашёлся у {unnumbered} из созданных. Откройте мастер ещё раз или привяжите их кнопкой «Привязать лот»</p>
          ) : null}
          {setup.enabled === false && bound ? (
            <div className="row pl-wizard-off">
              <span className="grow">
                <b>Плагин выключен</b>
                <span className="muted small pl-block">Лоты готовы, но заказы по ним не выдадутся, пока плагин выключен</span>
              </span>
              {setup.onEnable ? (
                <Button small variant="primary" onClick={setup.onEnable}>
                  Включить
                </Button>
              ) : null}
            </div>
          ) : null}
        </div>
      ) : error ? (
        <p className="error-text">Каталог поставщика не загрузился: {error}</p>
      ) : !items || !mine.lots || !fresh ? (
        <p className="muted">{items ? "Смотрим, какие лоты у вас уже есть" : "Загружаем каталог поставщика"}</p>
      ) : (
        <div className="pl-wizard">
          {setup.head}
          {items.length === 0 ? <p className="muted">У поставщика сейчас нет таких товаров</p> : null}
          {setup.search && items.length ? (
            <input
              className="input"
              type="search"
              aria-label="Найти товар"
              placeholder="Найти товар или группу"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
          ) : null}
          {setup.market && market.asked ? (
            <div className="row">
              <span className="muted small grow">
                Цены рынка: {market.found} из {market.asked}
              </span>
              {good.length ? (
                <Button small onClick={() => setRows((list) => list.map((r) => (good.some((g) => g.key === r.key) ? { ...r, on: true } : r)))}>
                  Выбрать выгодные · {good.length}
                </Button>
              ) : null}
            </div>
          ) : null}
          <ul className="pl-wizard-rows">
            {shown.map((r) => {
              const cost = setup.pricing?.cost(r.item) ?? null;
              const min = pricing?.minimum(r) ?? null;
              const price = rowPrice(r, pricing);
              return (
                <li key={r.key} className={r.on ? "on" : ""} data-item={r.key}>
                  <label className="row">
                    <input type="checkbox" checked={r.on} onChange={(e) => patch(r.key, { on: e.target.checked })} />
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
                        <input
                          className="input"
                          aria-label={`Заголовок «${r.item.name}»`}
                          value={r.title}
                          onChange={(e) => patch(r.key, { title: e.target.value })}
                        />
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
                          onChange={(e) => patch(r.key, { priceText: e.target.value, price: parseDecimal(e.target.value) })}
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
                            onChange={(e) => patch(r.key, { instruction: e.target.value })}
                          />
                          {charCount(r.instruction) > INSTRUCTION_LIMIT ? (
                            <small className="error-text">Инструкция длиннее {INSTRUCTION_LIMIT} символов</small>
                          ) : null}
                        </label>
                      ) : null}
                      <RowTexts row={r} onChange={(change) => patch(r.key, change)} />
                      {setup.sectionPer === "item" && !r.existing ? <div className="pl-wizard-wide">{placeRow(placeOf(r))}</div> : null}
                    </div>
                  ) : null}
                </li>
              );
            })}
          </ul>
          {setup.sectionPer === "item" ? null : places.map(placeRow)}
          {[...warnings, ...limitNotes].map((w) => (
            <p key={w} className="tone-warning small">
              {w}
            </p>
          ))}
          {errors.length && chosen.length ? <p className="tone-warning small">{errors.join(". ")}</p> : null}
          {translating ? <p className="muted">Переводим описание «{translating}» на английский</p> : null}
          {checking ? <p className="muted small">Смотрим ваши лоты и форму Zuvelo</p> : null}
          <div className="row pl-wizard-foot">
            <label className="row grow small">
              <input type="checkbox" checked={active} disabled={running} onChange={(e) => setActive(e.target.checked)} /> Включить лоты сразу
            </label>
            {running ? (
              <span className="muted small">{left > 0 ? `Zuvelo попросил подождать, продолжу через ${left} сек` : `Лоты ${done} из ${total}`}</span>
            ) : null}
            <Button variant="primary" disabled={running || checking || errors.length > 0} onClick={() => void create()}>
              Создать лоты
            </Button>
          </div>
        </div>
      )}
      {picking ? (
        <SectionPicker
          title="Раздел Zuvelo"
          text={`Выберите раздел Zuvelo для «${picking}»`}
          onPick={(s) => {
            const picked = { nodeId: s.nodeId, name: `${s.game} · ${s.name}` };
            // An item's section also goes to the chosen items of its group that have none yet.
            const group = setup.sectionPer === "item" ? rows.find((r) => placeOf(r) === picking)?.group : undefined;
            const alike = group === undefined ? [] : rows.filter((r) => r.on && r.group === group && !sections[placeOf(r)]).map(placeOf);
            setSections((all) => ({ ...all, ...Object.fromEntries(alike.map((p) => [p, picked])), [picking]: picked }));
            setPicking(null);
          }}
          onClose={() => setPicking(null)}
        />
      ) : null}
    </Dialog>
  );
}
