// "Создать лоты": the seller picks items of the supplier's catalogue, a marketplace section
// for each group, prices and titles. Own lots that already sell an item are updated through
// their form; the rest are created per section, with the progress of each lot and the
// marketplace's waits; created lots are bound to the plugin at once.
import { useEffect, useMemo, useState } from "react";
import { invoke, listen, normalizeError } from "../../ipc/invoke";
import { formatMoney } from "../../lib/format";
import { charCount } from "../../lib/textChecks";
import { waitLeft } from "../../lots/header";
import { SectionPicker } from "../../lots/SectionPicker";
import type { EditorForm } from "../../lots/editor/model";
import { useMyLots } from "../../settings/automation/parts";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { toast } from "../../ui/toast";
import type { PluginId } from "../registry";
import { savePluginSection } from "./Sections";
import type { CatalogItem } from "./TestPurchase";
import { TITLE_LIMIT, creationPlan, findExisting, newLotValues, titleTooLong, updatedPairs, wizardErrors, type WizardRow } from "./wizard";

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
  binding: (item: CatalogItem) => Record<string, unknown>;
  bound: Record<string, unknown>[];
}

export function LotWizard({ setup, onClose }: { setup: WizardSetup; onClose: () => void }) {
  const mine = useMyLots();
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
  }, [setup.loadCatalog]);

  // Rows once the catalogue and the seller's lots are known.
  useEffect(() => {
    if (!items || !mine.lots) return;
    const bound = setup.bound.map((b) => ({ lotId: b.lotId, itemId: setup.boundItem(b) }));
    setRows(
      items.map((item) => {
        const description = setup.describe(item);
        return {
          key: item.id,
          item,
          group: setup.groupOf(item),
          on: false,
          title: item.name,
          titleEn: item.name,
          description,
          descriptionEn: "",
          price: null,
          existing: findExisting(item, item.name, bound, mine.lots ?? []),
        };
      }),
    );
    // Rows are built once per catalogue and listing; later edits of the setup keep them.
  }, [items, mine.lots]);

  useEffect(() => {
    if (!wait) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [wait]);

  const nodes = useMemo(() => Object.fromEntries(Object.entries(sections).map(([g, s]) => [g, s?.nodeId ?? null])), [sections]);
  const errors = rows.length ? wizardErrors(rows, nodes) : [];
  const chosen = rows.filter((r) => r.on);
  const groups = [...new Set(chosen.filter((r) => !r.existing).map((r) => r.group))];
  const patch = (key: number, change: Partial<WizardRow>) => setRows((list) => list.map((r) => (r.key === key ? { ...r, ...change } : r)));

  const create = async () => {
    if (running || errors.length) return;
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
          try {
            return { ...r, descriptionEn: String(await invoke("translate_text", { text: r.description })) };
          } catch {
            return r;
          }
        }),
      );
      const plan = creationPlan(ready, nodes);
      for (const row of plan.update) {
        try {
          const form = (await invoke("lots_editor", { offerId: row.existing!.offerId, nodeId: row.existing!.nodeId })) as EditorForm;
          const answer = (await invoke("lots_save", { values: updatedPairs(form, row) })) as { done?: boolean; error?: string | null };
          out.push({ key: row.key, title: row.title, ok: answer?.done === true, offerId: row.existing!.offerId, message: answer?.done ? null : answer?.error ?? "Zuvelo не подтвердил сохранение" });
        } catch (e) {
          out.push({ key: row.key, title: row.title, ok: false, offerId: null, message: normalizeError(e).message });
        }
        setDone((n) => n + 1);
      }
      for (const batch of plan.create) {
        try {
          const answer = (await invoke("lots_create", { request: { nodeId: batch.nodeId, lots: batch.rows.map((r) => ({ key: r.key, title: r.title, values: newLotValues(r) })) } })) as { results?: Outcome[] } | Outcome[];
          const list = Array.isArray(answer) ? answer : (answer?.results ?? []);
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
          return { lots: [...keep, ...bindable.map((b) => ({ lotId: b.offerId, title: b.title, ...setup.binding(byKey.get(b.key)!.item) }))] };
        });
        toast.success(`Лотов готово и привязано: ${bindable.length}`, "Лоты созданы выключенными");
      }
      setResults(out);
    } finally {
      offs.forEach((off) => off());
      setWait(null);
      setRunning(false);
    }
  };

  const total = chosen.length;
  const left = waitLeft(wait, now);
  const unnumbered = results ? results.filter((r) => r.ok && !r.offerId).length : 0;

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
          {unnumbered ? <p className="tone-warning">Номер лота не нашёлся у {unnumbered} из созданных. Откройте мастер ещё раз или привяжите их кнопкой «Привязать лот»</p> : null}
        </div>
      ) : error ? (
        <p className="error-text">Каталог поставщика не загрузился: {error}</p>
      ) : !items || !mine.lots ? (
        <p className="muted">{items ? "Смотрим, какие лоты у вас уже есть" : "Загружаем каталог поставщика"}</p>
      ) : (
        <div className="pl-wizard">
          {items.length === 0 ? <p className="muted">У поставщика сейчас нет таких товаров</p> : null}
          <ul className="pl-wizard-rows">
            {rows.map((r) => (
              <li key={r.key} className={r.on ? "on" : ""} data-item={r.key}>
                <label className="row">
                  <input type="checkbox" checked={r.on} onChange={(e) => patch(r.key, { on: e.target.checked })} />
                  <b className="grow ellipsis">{r.item.name}</b>
                  <span className="muted small">закупка {formatMoney(r.item.price, setup.currency, { cents: true })}</span>
                  {r.existing ? <span className="chip">обновим ваш лот</span> : null}
                </label>
                {r.on ? (
                  <div className="pl-wizard-fields">
                    <label className="field">
                      <span>
                        Заголовок {charCount(r.title)} из {TITLE_LIMIT}
                      </span>
                      <input className="input" aria-label={`Заголовок «${r.item.name}»`} value={r.title} onChange={(e) => patch(r.key, { title: e.target.value })} />
                      {titleTooLong(r.title) ? <small className="error-text">Слишком длинный заголовок</small> : null}
                    </label>
                    <label className="field">
                      <span>Цена</span>
                      <input
                        className="input"
                        inputMode="decimal"
                        aria-label={`Цена «${r.item.name}»`}
                        value={r.price ?? ""}
                        onChange={(e) => {
                          const n = Number(e.target.value.replace(",", "."));
                          patch(r.key, { price: e.target.value && Number.isFinite(n) ? n : null });
                        }}
                      />
                    </label>
                  </div>
                ) : null}
              </li>
            ))}
          </ul>
          {groups.map((g) => (
            <div key={g} className="row pl-wizard-section">
              <span className="grow">
                Раздел Zuvelo для «{g}»: <b>{sections[g]?.name ?? "Не выбран"}</b>
              </span>
              <Button small onClick={() => setPicking(g)}>
                Сменить
              </Button>
            </div>
          ))}
          {errors.length && chosen.length ? <p className="tone-warning small">{errors.join(". ")}</p> : null}
          {running ? <p className="muted">{left > 0 ? `Zuvelo попросил подождать, продолжу через ${left} сек` : `Лоты ${done} из ${total}`}</p> : null}
          <div className="row end">
            <Button variant="primary" disabled={running || errors.length > 0} onClick={() => void create()}>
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
            setSections((all) => ({ ...all, [picking]: { nodeId: s.nodeId, name: `${s.game} · ${s.name}` } }));
            setPicking(null);
          }}
          onClose={() => setPicking(null)}
        />
      ) : null}
    </Dialog>
  );
}
