// "Правило чекера": section, filters, conditions, what to do with a find, resale, and the
// live preview of what the rule would find now.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { errorMessage, invoke } from "../ipc/invoke";
import { formatPercent } from "../lib/format";
import { useStore } from "../lib/store";
import { SectionPicker } from "../lots/SectionPicker";
import type { CatalogSection } from "../lots/catalog";
import { settings, settingsStore } from "../stores/settings";
import { Dialog } from "../ui/Dialog";
import { Switch } from "../ui/Switch";
import { toast } from "../ui/toast";
import { checkerSettings, INTERVALS, missingBuyerFields, money, newRule, nextRuleId, previewRule, SELLER_AGES } from "./rules";
import type { CheckRule, Preview, SectionFilter, SectionView } from "./types";
import { Segmented } from "../ui/Segmented";
import { Button } from "../ui/Button";

export const PREVIEW_DELAY_MS = 600;

const DISCOUNTS = [0, 10, 20, 30, 40, 50];
const STARS = [0, 3, 4, 5];

// `group`: several controls under one label, which a <label> would hand its clicks to the first of.
function Field({ label, hint, error, children, group }: { label: string; hint?: ReactNode; error?: ReactNode; children: ReactNode; group?: boolean }) {
  const body = (
    <>
      <span>{label}</span>
      {children}
      {hint ? <span className="muted small">{hint}</span> : null}
      {error ? <small className="error-text">{error}</small> : null}
    </>
  );
  return group ? (
    <div className="field ck-field" role="group" aria-label={label}>
      {body}
    </div>
  ) : (
    <label className="field ck-field">{body}</label>
  );
}

function Group({ title, text, children }: { title: string; text?: string; children: ReactNode }) {
  return (
    <section className="ck-group" aria-label={title}>
      <h3>{title}</h3>
      {text ? <p className="muted small">{text}</p> : null}
      {children}
    </section>
  );
}

const num = (text: string) => {
  const n = Number(text.replace(",", "."));
  return Number.isFinite(n) && n >= 0 ? n : 0;
};

function visible(filter: SectionFilter, values: Record<string, string>): boolean {
  return filter.when.every((c) => c.values.includes(values[c.name] ?? ""));
}

function FilterControl({ filter, value, onChange }: { filter: SectionFilter; value: string; onChange: (v: string) => void }) {
  if (filter.kind === "choice") {
    return (
      <Field label={filter.label || filter.name}>
        <select className="input" value={value} onChange={(e) => onChange(e.target.value)}>
          <option value="">Любой</option>
          {(filter.options ?? []).map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </Field>
    );
  }
  if (filter.kind === "range") {
    const [min = "", max = ""] = value.split(":");
    const put = (a: string, b: string) => onChange(a || b ? `${a}:${b}` : "");
    return (
      <Field group label={filter.label || filter.name}>
        <span className="ck-pair">
          <input
            className="input"
            inputMode="decimal"
            placeholder="от"
            aria-label={`${filter.label} от`}
            value={min}
            onChange={(e) => put(e.target.value.trim(), max)}
          />
          <input
            className="input"
            inputMode="decimal"
            placeholder="до"
            aria-label={`${filter.label} до`}
            value={max}
            onChange={(e) => put(min, e.target.value.trim())}
          />
        </span>
      </Field>
    );
  }
  if (filter.kind === "flag") {
    return (
      <label className="check">
        <input type="checkbox" checked={value === "1"} onChange={(e) => onChange(e.target.checked ? "1" : "")} /> {filter.label || filter.name}
      </label>
    );
  }
  return (
    <Field label={filter.label || filter.name}>
      <input className="input" value={value} onChange={(e) => onChange(e.target.value)} />
    </Field>
  );
}

// Runs the preview 600 ms after the last change; only the latest request's answer is shown.
function usePreview(rule: CheckRule | null) {
  const [state, setState] = useState<{ loading: boolean; data: Preview | null; error: string | null }>({ loading: false, data: null, error: null });
  const seq = useRef(0);
  const run = (r: CheckRule) => {
    const mine = ++seq.current;
    setState((s) => ({ ...s, loading: true }));
    invoke("checker_preview", { rule: previewRule(r) as never }).then(
      (data) => mine === seq.current && setState({ loading: false, data, error: null }),
      (e) => mine === seq.current && setState({ loading: false, data: null, error: errorMessage(e) }),
    );
  };
  const key = rule ? JSON.stringify(previewRule(rule)) : "";
  useEffect(() => {
    if (!rule) return;
    const t = setTimeout(() => run(rule), PREVIEW_DELAY_MS);
    return () => clearTimeout(t);
    // The key holds everything the preview depends on.
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps -- the key holds everything the preview depends on
  useEffect(() => () => void (seq.current += 1), []);
  return { ...state, refresh: () => rule && run(rule) };
}

function PreviewPanel({ preview, onRefresh }: { preview: ReturnType<typeof usePreview>; onRefresh: () => void }) {
  const d = preview.data;
  return (
    <aside className="ck-preview card" aria-label="Сейчас на витрине" aria-busy={preview.loading}>
      <div className="row">
        <div className="grow">
          <h3>Сейчас на витрине</h3>
          <p className="muted small">Что подошло бы под условия прямо сейчас</p>
        </div>
        <Button small onClick={onRefresh}>
          Обновить
        </Button>
      </div>
      {preview.error ? <p className="error-text">{preview.error}</p> : null}
      {!d && !preview.error ? <p className="muted">{preview.loading ? "Смотрим витрину…" : ""}</p> : null}
      {d ? (
        <>
          <div className="ck-figures small">
            <span>
              Подходит <b data-testid="preview-matches">{d.matches}</b>
            </span>
            <span>
              По фильтрам <b>{d.pool}</b>
            </span>
            <span>
              Рынок <b>{d.market !== null ? money(d.market, d.currency) : "мало данных"}</b>
            </span>
          </div>
          {d.items.length ? (
            <ul className="ck-list">
              {d.items.map((item) => (
                <li key={item.offerId}>
                  <span className="grow ellipsis">{item.title || "Без названия"}</span>
                  <span className="muted small">
                    {item.seller} · {item.reviews} отз.
                  </span>
                  {item.risky ? <span className="badge warning">похоже на приманку</span> : null}
                  <b className="num">{money(item.price, d.currency)}</b>
                </li>
              ))}
            </ul>
          ) : (
            <p className="muted">Под условия сейчас ничего не подходит. Чекер сообщит, когда появится.</p>
          )}
          <p className="muted small">Всего в разделе {d.total} лотов. Рынок считается по проверенным продавцам, без сливов и приманок.</p>
        </>
      ) : null}
    </aside>
  );
}

export function RuleEditor({ initial, onClose }: { initial: CheckRule | null; onClose: () => void }) {
  const [rule, setRule] = useState<CheckRule | null>(initial);
  const [picking, setPicking] = useState(initial === null);
  const [view, setView] = useState<{ data: SectionView | null; error: string | null }>({ data: null, error: null });
  const [saving, setSaving] = useState(false);
  const preview = usePreview(picking ? null : rule);
  // The budget may be set on the page while the editor is open.
  const all = useStore(settingsStore, (s) => s.settings);
  const nodeId = rule?.nodeId ?? 0;

  useEffect(() => {
    if (!nodeId) return;
    let live = true;
    setView({ data: null, error: null });
    invoke("checker_section", { nodeId }).then(
      (data) => live && setView({ data, error: null }),
      (e) => live && setView({ data: null, error: errorMessage(e) }),
    );
    return () => {
      live = false;
    };
  }, [nodeId]);

  const pick = (s: CatalogSection) => {
    setPicking(false);
    setRule((r) => {
      const section = { nodeId: s.nodeId, game: s.game, name: s.region ? `${s.name} (${s.region})` : s.name };
      if (!r) return newRule(nextRuleId(checkerSettings(settingsStore.get().settings?.checker).rules), section);
      return { ...r, nodeId: section.nodeId, game: section.game, section: section.name, filters: {}, buyer: {} };
    });
  };

  if (picking || !rule) {
    return (
      <SectionPicker
        title="Новое правило"
        text="Выберите игру и раздел, за которым будет следить чекер"
        onPick={pick}
        onClose={() => (rule ? setPicking(false) : onClose())}
      />
    );
  }

  const set = (patch: Partial<CheckRule>) => setRule((r) => (r ? { ...r, ...patch } : r));
  const cfg = checkerSettings(all?.checker);
  const isNew = !cfg.rules.some((r) => r.id === rule.id);
  const fields = view.data?.buyerFields ?? [];
  const missing = missingBuyerFields(rule, fields);
  const noBudget = rule.action === "buy" && !(cfg.dailyBudget > 0);
  const priceCrossed = rule.minPrice > 0 && rule.maxPrice > 0 && rule.minPrice > rule.maxPrice;
  const currency = view.data?.currency ?? cfg.currency ?? "";
  const filters = view.data?.filters ?? [];

  const save = async () => {
    setSaving(true);
    const ok = await settings.save((draft) => {
      const c = checkerSettings(draft.checker);
      const at = c.rules.findIndex((r) => r.id === rule.id);
      const rules = at >= 0 ? c.rules.map((r) => (r.id === rule.id ? rule : r)) : [...c.rules, rule];
      draft.checker = { ...(draft.checker ?? {}), ...c, rules };
    });
    setSaving(false);
    if (!ok) return;
    toast.success(isNew ? "Правило добавлено" : "Правило сохранено", rule.action === "buy" ? "Подходящие лоты будут покупаться с баланса" : undefined);
    onClose();
  };

  return (
    <Dialog
      title="Правило чекера"
      subtitle={
        <>
          {rule.game} · {rule.section}{" "}
          <button type="button" className="link" onClick={() => setPicking(true)} aria-label="Другой раздел">
            сменить
          </button>
        </>
      }
      onClose={onClose}
      large
      footer={
        <>
          <Button onClick={onClose}>Отмена</Button>
          <Button variant="primary" disabled={saving || missing.length > 0 || noBudget || priceCrossed} onClick={save}>
            {isNew ? "Добавить правило" : "Сохранить"}
          </Button>
        </>
      }
    >
      <div className="ck-editor">
        <div className="ck-form">
          <Group
            title="Фильтры раздела"
            text={filters.length ? "Те же фильтры, что на витрине Zuvelo. Чекер отбирает лоты по ним так же, как сайт" : undefined}
          >
            {view.error ? <p className="error-text">{view.error}</p> : null}
            {!view.data && !view.error ? <p className="muted">Загружаем раздел…</p> : null}
            {view.data && !filters.length ? <p className="muted">У этого раздела нет своих фильтров</p> : null}
            <div className="ck-grid">
              {filters
                .filter((f) => visible(f, rule.filters))
                .map((f) => (
                  <FilterControl
                    key={f.name}
                    filter={f}
                    value={rule.filters[f.name] ?? ""}
                    onChange={(v) => set({ filters: { ...rule.filters, [f.name]: v } })}
                  />
                ))}
            </div>
          </Group>
          <Field label="Название">
            <input className="input" value={rule.name} placeholder={rule.section} onChange={(e) => set({ name: e.target.value })} />
          </Field>
          <Group title="Цена и выгода" text="Выгода считается от рыночной цены похожих лотов">
            <div className="ck-grid">
              <Field label="Цена от" error={priceCrossed ? "Больше цены «до»: поменяйте их местами" : undefined}>
                <input
                  className="input"
                  inputMode="decimal"
                  aria-label="Цена от"
                  aria-invalid={priceCrossed || undefined}
                  value={rule.minPrice || ""}
                  onChange={(e) => set({ minPrice: num(e.target.value) })}
                />
              </Field>
              <Field label="Цена до">
                <input
                  className="input"
                  inputMode="decimal"
                  aria-label="Цена до"
                  aria-invalid={priceCrossed || undefined}
                  value={rule.maxPrice || ""}
                  onChange={(e) => set({ maxPrice: num(e.target.value) })}
                />
              </Field>
              <Field label="Дешевле рынка минимум на">
                <select className="input" value={rule.minDiscount} onChange={(e) => set({ minDiscount: Number(e.target.value) })}>
                  {DISCOUNTS.map((d) => (
                    <option key={d} value={d}>
                      {d ? formatPercent(d) : "Не важно"}
                    </option>
                  ))}
                </select>
              </Field>
            </div>
          </Group>
          <Group title="Продавец" text="Так отсекаются мошенники и лоты-приманки">
            <div className="ck-grid">
              <Field label="Рейтинг">
                <select className="input" value={rule.minStars} onChange={(e) => set({ minStars: Number(e.target.value) })}>
                  {STARS.map((s) => (
                    <option key={s} value={s}>
                      {s ? `от ${s} ★` : "Любой"}
                    </option>
                  ))}
                </select>
              </Field>
              <Field label="Отзывов от">
                <input
                  className="input"
                  inputMode="numeric"
                  value={rule.minReviews || ""}
                  onChange={(e) => set({ minReviews: Math.floor(num(e.target.value)) })}
                />
              </Field>
              <Field label="На Zuvelo">
                <select className="input" value={rule.minSellerDays} onChange={(e) => set({ minSellerDays: Number(e.target.value) })}>
                  {SELLER_AGES.map((a) => (
                    <option key={a.days} value={a.days}>
                      {a.label}
                    </option>
                  ))}
                </select>
              </Field>
            </div>
            <label className="check">
              <input type="checkbox" checked={rule.onlineOnly} onChange={(e) => set({ onlineOnly: e.target.checked })} /> Только продавцы онлайн
            </label>
            <label className="check">
              <input type="checkbox" checked={rule.autoOnly} onChange={(e) => set({ autoOnly: e.target.checked })} /> Только с автовыдачей
              <span className="muted small"> Товар придёт сразу после оплаты, без ожидания продавца</span>
            </label>
            <label className="check">
              <input type="checkbox" checked={rule.skipRisky} onChange={(e) => set({ skipRisky: e.target.checked })} /> Пропускать приманки
              <span className="muted small"> Лоты дешевле рынка на 60% и больше от новичков или продавцов ниже 4 ★</span>
            </label>
          </Group>
          <Group title="Слова в описании" text="Через запятую. Регистр не важен">
            <Field label="Должно быть одно из">
              <input className="input" placeholder="prime, родная почта" value={rule.include} onChange={(e) => set({ include: e.target.value })} />
            </Field>
            <Field label="Не должно быть">
              <input className="input" placeholder="аренда, без почты, бан" value={rule.exclude} onChange={(e) => set({ exclude: e.target.value })} />
            </Field>
          </Group>
          <Group title="Что делать с находкой">
            <div className="ck-choice" role="radiogroup" aria-label="Что делать с находкой">
              <label className={rule.action === "notify" ? "card on" : "card"}>
                <input type="radio" name="ck-action" checked={rule.action === "notify"} onChange={() => set({ action: "notify" })} /> Уведомлять
                <span className="muted small">Купите сами в один клик</span>
              </label>
              <label className={rule.action === "buy" ? "card on" : "card"}>
                <input type="radio" name="ck-action" checked={rule.action === "buy"} onChange={() => set({ action: "buy" })} /> Покупать сразу
                <span className="muted small">Сам, без вашего подтверждения. Деньги спишутся с баланса Zuvelo</span>
              </label>
            </div>
            {rule.action === "buy" ? (
              <div className="ck-buy">
                <Field label="Количество в заказе">
                  <span className="ck-pair">
                    <input
                      className="input"
                      inputMode="numeric"
                      value={rule.quantity}
                      onChange={(e) => set({ quantity: Math.max(1, Math.floor(num(e.target.value))) })}
                    />{" "}
                    шт.
                  </span>
                </Field>
                {fields.map((f) => (
                  <Field key={f.name} label={f.label || f.name}>
                    <input className="input" value={rule.buyer[f.name] ?? ""} onChange={(e) => set({ buyer: { ...rule.buyer, [f.name]: e.target.value } })} />
                  </Field>
                ))}
                {missing.length ? <p className="error-text">Заполните {missing.join(", ")}: без этого Zuvelo не примет заказ.</p> : null}
                {noBudget ? (
                  <p className="error-text" role="alert">
                    Задайте дневной бюджет на странице чекера, без него автопокупка не включится.
                  </p>
                ) : (
                  <p className="muted small">
                    Чекер купит, только если баланса хватит на всю покупку, в пределах дневного бюджета {money(cfg.dailyBudget, currency)} и {cfg.dailyLimit}{" "}
                    покупок в сутки.
                  </p>
                )}
                <p className="warn-card small">Покупка с баланса без подтверждения</p>
              </div>
            ) : null}
          </Group>
          <Group title="Перепродажа">
            <label className="check">
              <input type="checkbox" checked={rule.resale} onChange={(e) => set({ resale: e.target.checked })} /> Выставлять купленное на перепродажу
            </label>
            <p className="muted small">Сервер возьмёт у продавца название, описание и параметры, а данные аккаунта из автовыдачи, и создаст ваш лот</p>
            {rule.resale ? (
              <div className="ck-grid">
                <Field label="Наценка к цене покупки">
                  <span className="ck-pair">
                    <input
                      className="input"
                      inputMode="decimal"
                      value={rule.resaleMarkup}
                      onChange={(e) => set({ resaleMarkup: Math.min(1000, num(e.target.value)) })}
                    />{" "}
                    %
                  </span>
                </Field>
                <label className="check">
                  <input type="checkbox" checked={rule.resaleActive} onChange={(e) => set({ resaleActive: e.target.checked })} /> Сразу включить лот
                  <span className="muted small"> Иначе лот создастся выключенным, и вы включите его сами после проверки</span>
                </label>
              </div>
            ) : null}
            <p className="muted small">Покупки, которые сервер не сможет выставить сам, можно перепродать вручную в «Покупках».</p>
          </Group>
          <Group title="Проверка">
            <Field label="Как часто смотреть раздел">
              <Segmented
                kind="pressed"
                small
                value={rule.intervalSecs}
                onChange={(secs) => set({ intervalSecs: secs })}
                options={INTERVALS.map((i) => ({ value: i.secs, label: i.label }))}
              />
            </Field>
            <div className="row">
              <Switch checked={rule.onlyNew} onChange={(v) => set({ onlyNew: v })} label="Только новые и подешевевшие" />
              <span>
                Только новые и подешевевшие <span className="muted small">То, что уже лежало на витрине при запуске, чекер пропустит</span>
              </span>
            </div>
          </Group>
        </div>
        <PreviewPanel preview={preview} onRefresh={preview.refresh} />
      </div>
    </Dialog>
  );
}
