// "Каталог": the panel's services with search, category and guarantee filters, the price
// of new lots, and the ticked services handed to the wizard.
import { useMemo, useState } from "react";
import { formatMoney } from "../../lib/format";
import type { Settings } from "../../lib/types";
import { Button } from "../../ui/Button";
import { EmptyState } from "../../ui/EmptyState";
import { NumberInput } from "../../ui/NumberField";
import { Segmented } from "../../ui/Segmented";
import { savePluginSection } from "../parts/Sections";
import { pluginSection } from "../registry";
import { smmServices, useCache } from "../stores";
import { readCreator } from "./creator";
import { formatCount, readServices, refillText, searchServices, type SmmService } from "./model";
import type { Rec } from "./pageParts";

const PAGE = 40;

export function Catalogue({ settings, onCreate }: { settings: Settings | null; onCreate: (list: SmmService[]) => void }) {
  const cache = useCache(smmServices);
  const services = useMemo(() => readServices(cache.data), [cache.data]);
  const section = pluginSection(settings, "smm");
  const creator = readCreator(section.creator);
  const [query, setQuery] = useState("");
  const [refillOnly, setRefillOnly] = useState(false);
  const [category, setCategory] = useState<string | null>(null);
  const [shown, setShown] = useState(PAGE);
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const categories = useMemo(() => [...new Set(services.map((s) => s.category).filter(Boolean))], [services]);
  const found = searchServices(services, query, refillOnly, category);
  const lots = (Array.isArray(section.lots) ? section.lots : []) as Rec[];
  const lotsOf = (id: number) => lots.filter((l) => l.serviceId === id).length;
  const saveCreator = (change: Partial<ReturnType<typeof readCreator>>) =>
    void savePluginSection("smm", (s) => ({ creator: { ...readCreator(s.creator), ...change } }));

  if (cache.error && !services.length) {
    return (
      <EmptyState icon="cube" title="Каталог Twiboost не загрузился" text={cache.error.message}>
        <Button onClick={() => void smmServices.get(true)}>Повторить</Button>
      </EmptyState>
    );
  }
  if (!cache.data) return <p className="muted">Загружаем каталог Twiboost</p>;

  const toggle = (id: number, on: boolean) =>
    setTicked((set) => {
      const next = new Set(set);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  return (
    <div className="smm-catalogue">
      <div className="row smm-tools">
        <input
          className="input grow"
          type="search"
          aria-label="Поиск услуги"
          placeholder="Поиск по названию или номеру услуги"
          value={query}
          onChange={(e) => (setQuery(e.target.value), setShown(PAGE))}
        />
        <Segmented<boolean>
          kind="pressed"
          value={refillOnly}
          onChange={(v) => (setRefillOnly(v), setShown(PAGE))}
          options={[{ value: true, label: "♻️ С гарантией" }]}
        />
        <Button variant="ghost" disabled={cache.loading} onClick={() => void smmServices.get(true)}>
          Обновить каталог
        </Button>
      </div>
      <div className="pl-chips smm-categories" role="group" aria-label="Категории">
        {[null, ...categories].map((c) => (
          <button
            key={c ?? ""}
            type="button"
            className={`chip${category === c ? " on" : ""}`}
            aria-pressed={category === c}
            onClick={() => (setCategory(c), setShown(PAGE))}
          >
            {c ?? "Все услуги"}
          </button>
        ))}
      </div>
      <div className="row smm-pricing">
        <span className="muted small">Цена новых лотов</span>
        <Segmented<"market" | "markup">
          small
          label="Цена новых лотов"
          value={creator.mode}
          onChange={(mode) => saveCreator({ mode })}
          options={[
            { value: "market", label: "По рынку" },
            { value: "markup", label: "Наценка" },
          ]}
        />
        {creator.mode === "market" ? (
          <label className="row small">
            Минимальная маржа
            <NumberInput className="smm-num" label="Минимальная маржа" min={0} max={1000} value={creator.floor} onSave={(floor) => saveCreator({ floor })} /> %
          </label>
        ) : (
          <label className="row small">
            Наценка
            <NumberInput className="smm-num" label="Наценка" min={0} max={1000} value={creator.markup} onSave={(markup) => saveCreator({ markup })} /> %
          </label>
        )}
      </div>
      <div className="row smm-picked">
        <span className="grow muted">{ticked.size ? `Выбрано ${ticked.size}` : "Отметьте услуги, чтобы создать лоты"}</span>
        {ticked.size ? (
          <Button small variant="ghost" onClick={() => setTicked(new Set())}>
            Сбросить
          </Button>
        ) : null}
        <Button variant="primary" disabled={!ticked.size} onClick={() => onCreate(services.filter((s) => ticked.has(s.id)))}>
          Создать лоты
        </Button>
      </div>
      {found.length ? (
        <ul className="smm-services" aria-label="Услуги Twiboost">
          {found.slice(0, shown).map((s) => {
            const inLots = lotsOf(s.id);
            return (
              <li key={s.id} className={ticked.has(s.id) ? "on" : ""} data-service={s.id}>
                <label className="row">
                  <input type="checkbox" checked={ticked.has(s.id)} onChange={(e) => toggle(s.id, e.target.checked)} aria-label={`Выбрать «${s.name}»`} />
                  <span className="grow smm-service-name">
                    <b>{s.name}</b>
                    <span className="muted small">
                      #{s.id} · {s.network || s.category} · {formatMoney(s.rate, "RUB", { cents: true })} за 1000 · от {formatCount(s.min)} до{" "}
                      {formatCount(s.max)}
                    </span>
                  </span>
                  <span className={`chip${s.refill ? " on" : ""}`}>{refillText(s)}</span>
                  {s.refill && section.refill !== false ? <span className="chip">!докрутка</span> : null}
                  {inLots ? <span className="chip">В лотах: {inLots}</span> : null}
                </label>
              </li>
            );
          })}
        </ul>
      ) : (
        <EmptyState icon="search" title="Ничего не нашлось" text="Попробуйте другое слово или уберите фильтр «С гарантией»" />
      )}
      {found.length > shown ? (
        <Button small variant="ghost" onClick={() => setShown((n) => n + PAGE)}>
          Показать ещё · осталось {found.length - shown}
        </Button>
      ) : null}
    </div>
  );
}
