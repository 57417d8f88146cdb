// "Новые лоты": the lots of the ticked panel services, each in its network's "Услуги"
// section, with a pack, a price from the market or the markup, texts from the shared
// template, and creation per section with every lot bound at once; an own lot that already
// sells a service in that pack is updated through its form instead. Also the binding
// dialog for lots the seller already has in those sections.
import { useEffect, useState } from "react";
import { listen } from "../../ipc/invoke";
import type { Settings } from "../../lib/types";
import { waitLeft } from "../../lots/header";
import { useFreshLots } from "../../settings/automation/parts";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { toastFailure } from "../../ui/toast";
import { useBusy } from "../../ui/useBusy";
import { pluginSection } from "../registry";
import { createLots, type CreateResult } from "./createLots";
import { readCreator, type Creator } from "./creator";
import { autoPrice, duplicateKeys, lotChecks, minPrice, ownSmmLot, type SmmService } from "./model";
import { useMarkets, usePlaces } from "./wizardData";
import { SECTION_LOTS_LIMIT, marketKey, newRow, rerender, type Batch, type Row } from "./wizardModel";
import { TemplateEditor, WizardResult } from "./WizardParts";
import { WizardRow } from "./WizardRow";

export { SmmBinding, unboundLots } from "./Binding";
export { SECTION_LOTS_LIMIT, TEMPLATE_FIELDS, kindField, servicesSection } from "./wizardModel";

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
  const [rows, setRows] = useState<Row[]>(() => services.map((service) => newRow(creator, service)));
  const places = usePlaces(services);
  const markets = useMarkets(places, services);
  const [active, setActive] = useState(creator.active);
  const [ownText, setOwnText] = useState<Record<number, string | undefined>>({});
  const [running, setRunning] = useState(false);
  const [done, setDone] = useState(0);
  const [result, setResult] = useState<CreateResult | null>(null);
  // The marketplace's asked-for pause during creation, counted down.
  const [wait, setWait] = useState<{ seconds: number; at: number } | null>(null);
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!wait) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [wait]);
  const left = running ? waitLeft(wait, now) : 0;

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

  const setPack = (r: Row, pack: number) => patch(r.key, { pack, ...rerender(r, template, pack) });
  const applyTemplate = (t: Creator) => {
    setTemplate(t);
    setRows((list) => list.map((r) => ({ ...r, ...rerender(r, t, r.pack) })));
  };

  const nodes = (() => {
    const m = new Map<number, Batch>();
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
    try {
      setResult(await createLots({ creatable, owns, nodes, priceOf, creator, template, active, onItem: () => setDone((n) => n + 1) }));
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
        <WizardResult result={result} active={active} pluginOn={pluginOn} onClose={onClose} />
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
            {rows.map((r) => (
              <WizardRow
                key={r.key}
                row={r}
                place={placeOf(r)}
                market={marketOf(r)}
                price={priceOf(r)}
                own={!!owns.get(r.key)}
                dup={dups.has(r.key)}
                loaded={!!places}
                ownText={ownText[r.key]}
                onRemove={() => setRows((list) => list.filter((x) => x.key !== r.key))}
                onPack={(pack) => setPack(r, pack)}
                onPatch={(change) => patch(r.key, change)}
                onOwnText={(text) => setOwnText((t) => ({ ...t, [r.key]: text }))}
              />
            ))}
          </ul>
          <TemplateEditor template={template} onChange={applyTemplate} />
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
