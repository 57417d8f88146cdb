// "Создать лоты": the seller picks items of the supplier's catalogue, a marketplace section
// for each group, prices and titles. Own lots that already sell an item are updated through
// their form; the rest are created per section, with the progress of each lot and the
// marketplace's waits; created lots are bound to the plugin at once.
import { useMemo, useState } from "react";
import { waitLeft } from "../../lots/header";
import { SectionPicker } from "../../lots/SectionPicker";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { useFormCheck } from "./useFormCheck";
import { useLotCreate } from "./useLotCreate";
import { useWizardMarket } from "./useWizardMarket";
import { useWizardRows } from "./useWizardRows";
import { DEFAULT_TEXTS, profitableRows, wizardErrors, placeOf, sectionLimitNotes, type WizardPricing } from "./wizard";
import { WizardResults } from "./WizardResults";
import { PlaceRow, WizardRowItem } from "./WizardRows";
import type { WizardSetup } from "./wizardSetup";

export type { WizardSetup } from "./wizardSetup";

export function LotWizard({ setup, onClose }: { setup: WizardSetup; onClose: () => void }) {
  const { items, error, rows, setRows, patch, ready } = useWizardRows(setup);
  const [sections, setSections] = useState<Record<string, { nodeId: number; name: string } | null>>({});
  const [picking, setPicking] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  // New lots go on sale at once unless the plugin is off: they would sell with nothing
  // delivering them.
  const [active, setActive] = useState(setup.enabled !== false);

  const nodes = useMemo(() => Object.fromEntries(Object.entries(sections).map(([g, s]) => [g, s?.nodeId ?? null])), [sections]);
  const pricing: WizardPricing | undefined = setup.pricing
    ? { minimum: (row) => setup.pricing!.minimum(row.item), suggest: setup.pricing.suggest, strict: setup.pricing.strict }
    : undefined;
  const texts = { ...DEFAULT_TEXTS, ...setup.texts };
  const { formBlocks, formWarnings, checking } = useFormCheck(setup.formCheck, rows, nodes, pricing);
  const errors = rows.length ? [...wizardErrors(rows, nodes, pricing, texts), ...formBlocks] : [];
  const chosen = rows.filter((r) => r.on);
  const places = [...new Set(chosen.filter((r) => !r.existing).map(placeOf))];
  const market = useWizardMarket(setup.market, rows, nodes, patch);
  const { create, running, done, wait, now, results, stopped, translating } = useLotCreate({
    setup,
    chosen,
    nodes,
    pricing,
    active,
    blocked: checking || errors.length > 0,
  });

  const total = chosen.length;
  const left = waitLeft(wait, now);
  const words = query.trim().toLowerCase().replace(/ё/g, "е").split(/\s+/).filter(Boolean);
  const shown = words.length ? rows.filter((r) => words.every((w) => `${r.item.name} ${r.group}`.toLowerCase().replace(/ё/g, "е").includes(w))) : rows;
  const good = pricing ? profitableRows(rows, pricing) : [];
  const warnings = [...(setup.warnings?.(chosen) ?? []), ...formWarnings];
  const names = Object.fromEntries(Object.values(sections).flatMap((s) => (s ? [[s.nodeId, s.name]] : [])));
  const limitNotes = sectionLimitNotes(rows, nodes, names);
  const placeRow = (place: string) => (
    <PlaceRow key={place} place={place} perItem={setup.sectionPer === "item"} name={sections[place]?.name} onPick={() => setPicking(place)} />
  );

  return (
    <Dialog title={setup.title} subtitle={setup.subtitle} onClose={onClose} large>
      {results ? (
        <WizardResults results={results} stopped={stopped} setup={setup} />
      ) : error ? (
        <p className="error-text">Каталог поставщика не загрузился: {error}</p>
      ) : !items || !ready ? (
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
            {shown.map((r) => (
              <WizardRowItem
                key={r.key}
                row={r}
                setup={setup}
                pricing={pricing}
                onChange={(change) => patch(r.key, change)}
                place={setup.sectionPer === "item" && !r.existing ? <div className="pl-wizard-wide">{placeRow(placeOf(r))}</div> : null}
              />
            ))}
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
