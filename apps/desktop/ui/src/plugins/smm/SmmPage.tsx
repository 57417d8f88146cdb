// The SMM plugin's own page: the sentence, the Twiboost connection, the work switch and
// the tabs "Каталог", "Лоты", "Заказы", "Настройки". The frame gives the header.
import { useMemo, useState } from "react";
import { invoke } from "../../ipc/invoke";
import { formatMoney, timeOfDay, toDate } from "../../lib/format";
import { useStore } from "../../lib/store";
import type { Settings } from "../../lib/types";
import { settingsStore } from "../../stores/settings";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { EmptyState } from "../../ui/EmptyState";
import { Field } from "../../ui/Field";
import { Segmented } from "../../ui/Segmented";
import { Switch } from "../../ui/Switch";
import { Toggle } from "../../ui/Toggle";
import { toast, toastFailure } from "../../ui/toast";
import { Summary, useMember, usePluginLine, usePluginStatus } from "../parts/Frame";
import { switchRule } from "../status";
import { BuyerTemplates, savePluginSection } from "../parts/Sections";
import { pluginSection } from "../registry";
import { smmServices, statusStores, useCache } from "../stores";
import { readCreator } from "./creator";
import { Jobs } from "./Jobs";
import { SmmBinding, SmmWizard } from "./Wizard";
import { formatCount, packShort, readServices, refillDays, refillText, searchServices, smmSentence, type SmmService } from "./model";
import "./smm.css";

type Rec = Record<string, unknown>;
type Tab = "catalogue" | "lots" | "jobs" | "settings";

const store = statusStores.smm;

export const balanceOf = (view: Rec | null): { amount: number; currency: string } | null => {
  const b = view?.balance;
  if (b && typeof b === "object" && typeof (b as Rec).amount === "number")
    return { amount: (b as Rec).amount as number, currency: String((b as Rec).currency ?? "RUB") };
  if (typeof b === "number") return { amount: b, currency: typeof view?.currency === "string" ? view.currency : "RUB" };
  return null;
};

const money = (amount: number | null, currency: string) => formatMoney(amount, currency, { cents: true });

async function guarded(what: () => Promise<void>, failure = "Не получилось") {
  try {
    await what();
  } catch (reason) {
    toastFailure(failure, reason);
  }
}

function KeyForm() {
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  return (
    <section className="card pl-section" aria-label="Подключите Twiboost">
      <h3>Подключите Twiboost</h3>
      <p className="muted">
        Twiboost выполняет заказы: подписчики, просмотры, реакции и другое. Пополните там баланс в рублях, а лаунчер будет запускать заказы ваших покупателей
        сам. Ключ хранится в защищённом хранилище и на сервере в зашифрованном виде.
      </p>
      <form
        className="smm-key"
        onSubmit={(e) => {
          e.preventDefault();
          if (!key.trim() || busy) return;
          setBusy(true);
          void guarded(async () => {
            const answer = (await invoke("smm_key_save", { key: key.trim() })) as Rec | null;
            const amount = typeof answer?.amount === "number" ? answer.amount : null;
            toast.success("Twiboost подключён", amount !== null ? `Баланс ${money(amount, String(answer?.currency ?? "RUB"))}` : undefined);
            setKey("");
            await store.refresh();
          }).finally(() => setBusy(false));
        }}
      >
        <Field label="API-ключ Twiboost">
          <input className="input" type="password" autoComplete="off" value={key} onChange={(e) => setKey(e.target.value)} />
        </Field>
        <div className="row">
          <Button type="submit" variant="primary" disabled={!key.trim() || busy}>
            Подключить
          </Button>
          <Button variant="ghost" onClick={() => void guarded(async () => void (await invoke("smm_open", { page: "api" })))}>
            Где взять ключ
          </Button>
        </div>
      </form>
    </section>
  );
}

function Connected({ view, member }: { view: Rec; member: boolean }) {
  const [busy, setBusy] = useState(false);
  const balance = balanceOf(view);
  const at = typeof view.balanceAt === "number" ? view.balanceAt : null;
  const broken = view.key === false || view.keyOk === false || view.keyState === "refused";
  const run = (what: () => Promise<void>, failure?: string) => {
    if (busy) return;
    setBusy(true);
    void guarded(what, failure).finally(() => setBusy(false));
  };
  const settle = async (answer: unknown) => {
    if (answer && typeof answer === "object" && "connected" in (answer as object)) store.apply(answer);
    else await store.refresh();
  };
  return (
    <section className="card pl-section smm-head" aria-label="Twiboost">
      <div className="row">
        <span className={`pl-badge ${broken ? "bad" : "good"}`}>{broken ? "Ключ не работает" : "Подключён"}</span>
        <span className="grow" data-testid="smm-balance">
          {balance && at ? (
            <>
              Баланс <b>{money(balance.amount, balance.currency)}</b>
              <span className="muted small"> · обновлён {timeOfDay(toDate(at))}</span>
            </>
          ) : balance ? (
            <>
              Баланс <b>{money(balance.amount, balance.currency)}</b>
            </>
          ) : (
            <span className="muted">Баланс обновится, когда сервер проверит ключ</span>
          )}
        </span>
      </div>
      {member ? null : (
        <div className="row">
          <Button small onClick={() => void guarded(async () => void (await invoke("smm_open", { page: "topup" })))}>
            Пополнить
          </Button>
          <Button small disabled={busy} onClick={() => run(async () => settle(await invoke("smm_balance")), "Баланс не обновился")}>
            Обновить баланс
          </Button>
          <ConfirmButton
            className={buttonClass({ small: true })}
            confirm="Отключить"
            disabled={busy}
            onConfirm={() =>
              run(async () => {
                const answer = await invoke("smm_key_forget");
                toast.success("Twiboost отключён");
                smmServices.reset();
                await settle(answer);
              })
            }
          >
            Отключить Twiboost
          </ConfirmButton>
        </div>
      )}
    </section>
  );
}

// ---- "Каталог"

const PAGE = 40;

function Catalogue({ settings, onCreate }: { settings: Settings | null; onCreate: (list: SmmService[]) => void }) {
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
            <input
              className="input smm-num"
              type="number"
              min={0}
              max={1000}
              defaultValue={creator.floor}
              key={`f${creator.floor}`}
              onBlur={(e) => saveCreator({ floor: Number(e.target.value) || 0 })}
            />{" "}
            %
          </label>
        ) : (
          <label className="row small">
            Наценка
            <input
              className="input smm-num"
              type="number"
              min={0}
              max={1000}
              defaultValue={creator.markup}
              key={`m${creator.markup}`}
              onBlur={(e) => saveCreator({ markup: Number(e.target.value) || 0 })}
            />{" "}
            %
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

// ---- "Лоты"

function Lots({
  settings,
  services,
  member,
  onCatalogue,
  onBind,
}: {
  settings: Settings | null;
  services: SmmService[] | null;
  member: boolean;
  onCatalogue: () => void;
  onBind: () => void;
}) {
  const lots = (Array.isArray(pluginSection(settings, "smm").lots) ? pluginSection(settings, "smm").lots : []) as Rec[];
  const byId = new Map((services ?? []).map((s) => [s.id, s]));
  const unbind = (lotId: unknown) =>
    void savePluginSection("smm", (s) => ({ lots: (Array.isArray(s.lots) ? s.lots : []).filter((l: Rec) => l?.lotId !== lotId) }));
  if (!lots.length) {
    return (
      <EmptyState icon="cube" title="Лотов с накруткой пока нет" text="Выберите услуги в каталоге и создайте лоты, или привяжите лоты, которые уже выставлены">
        {member ? null : (
          <div className="row">
            <Button onClick={onCatalogue}>Открыть каталог</Button>
            <Button onClick={onBind}>Найти мои лоты</Button>
          </div>
        )}
      </EmptyState>
    );
  }
  return (
    <section className="card pl-section" aria-label="Лоты с накруткой">
      <div className="row">
        <p className="muted small grow">Заказы по этим лотам запускаются сами, лоты без услуги выключаются</p>
        {member ? null : (
          <Button small onClick={onBind}>
            Привязать лоты
          </Button>
        )}
      </div>
      <ul className="pl-lots smm-lots">
        {lots.map((lot) => {
          const service = byId.get(Number(lot.serviceId));
          const pack = Number(lot.pack) || 0;
          const days = service ? refillDays(service) : null;
          return (
            <li key={String(lot.lotId)} className="row" data-lot={String(lot.lotId)}>
              <span className="grow smm-lot-main">
                <b className="ellipsis">{typeof lot.title === "string" && lot.title ? lot.title : `Лот #${String(lot.lotId)}`}</b>
                <span className="muted small">
                  {String(lot.service ?? "")} · {packShort(pack)}
                  {service ? ` · закупка ${formatMoney(service.rate, "RUB", { cents: true })} за 1000` : ""}
                  {days ? ` · ♻️ ${days} дн.` : ""}
                </span>
                {services && !service ? <span className="small tone-warning">Услуги нет в каталоге</span> : null}
              </span>
              <Button
                small
                variant="ghost"
                onClick={() => void guarded(async () => void (await invoke("open_zuvelo", { path: `lots/offer?id=${String(lot.lotId)}` })))}
              >
                Открыть на Zuvelo
              </Button>
              {member ? null : (
                <ConfirmButton className={buttonClass({ small: true })} confirm="Отвязать?" onConfirm={() => unbind(lot.lotId)}>
                  Отвязать
                </ConfirmButton>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

// ---- "Настройки"

const SWITCHES: { field: string; label: string; hint: string }[] = [
  { field: "confirmLink", label: "Уточнять ссылку у покупателя", hint: "Перед запуском бот покажет, что и куда запускает, и дождётся «+» или «да»" },
  { field: "topUp", label: "Докручивать недостачу", hint: "Если сервис выполнил заказ не полностью, бот сам закажет остаток, до двух раз" },
  {
    field: "autoRefund",
    label: "Возврат, если выполнить не получилось",
    hint: "Сервис отменил заказ, ссылка дважды не подошла или заказ не запустился за 6 часов: деньги вернутся покупателю сами",
  },
  { field: "refill", label: "Команда !докрутка", hint: "Если у услуги есть восполнение, покупатель 30 дней может запросить его сам, раз в сутки" },
];

// The buyer texts with the placeholders each offers: the common four and its own.
const tokens = (...list: string[]) => list.map((token) => ({ token }));
const COMMON = tokens("{количество}", "{услуга}", "{заказ}", "{покупатель}");
const withCommon = (...own: string[]) => [...COMMON, ...tokens(...own)];
export const BUYER_TEXTS = [
  { field: "askText", label: "Просьба прислать ссылку", hint: "сразу после оплаты, если ссылки ещё нет", placeholders: withCommon("{ссылка}") },
  { field: "confirmText", label: "Проверка ссылки", hint: "бот получил ссылку и ждёт «+» или «да»", placeholders: withCommon("{куда}") },
  {
    field: "linkText",
    label: "Ссылка не подошла",
    hint: "не та соцсеть, нужен пост вместо канала или сервис не принял ссылку",
    placeholders: withCommon("{причина}", "{ссылка}"),
  },
  { field: "startedText", label: "Заказ запущен", hint: "сервис принял заказ", placeholders: COMMON },
  { field: "statusText", label: "Ответ на !статус", hint: "покупатель спросил, как идёт выполнение", placeholders: withCommon("{состояние}", "{выполнено}") },
  {
    field: "doneText",
    label: "Заказ выполнен",
    hint: "здесь уже можно просить подтвердить заказ",
    afterCompletion: true,
    placeholders: withCommon("{докрутка}"),
  },
  { field: "waitText", label: "Задержка запуска", hint: "не хватает денег на балансе или сервис просит подождать", placeholders: COMMON },
  { field: "refundText", label: "Возврат", hint: "заказ не выполнился, деньги вернулись покупателю", placeholders: withCommon("{причина}") },
];

function SettingsTab({ settings, member }: { settings: Settings | null; member: boolean }) {
  const section = pluginSection(settings, "smm");
  const alert = typeof section.balanceAlert === "number" ? section.balanceAlert : 0;
  return (
    <>
      <section className="card pl-section" aria-label="Настройки накрутки">
        <ul className="smm-switches">
          {SWITCHES.map((s) => (
            <li key={s.field} className="row">
              <span className="grow">
                <b>{s.label}</b>
                <span className="muted small pl-block">{s.hint}</span>
              </span>
              <Switch
                label={s.label}
                checked={section[s.field] !== false}
                disabled={member}
                onChange={(on) => void savePluginSection("smm", () => ({ [s.field]: on }))}
              />
            </li>
          ))}
          <li className="row">
            <span className="grow">
              <b>Предупредить о балансе</b>
              <span className="muted small pl-block">Уведомление в лаунчер и Telegram, когда на Twiboost меньше этой суммы. 0 значит не предупреждать</span>
            </span>
            <input
              className="input smm-num"
              type="number"
              min={0}
              aria-label="Предупредить о балансе"
              disabled={member}
              defaultValue={alert}
              key={alert}
              onBlur={(e) => {
                const v = Math.max(Number(e.target.value) || 0, 0);
                if (v !== alert) void savePluginSection("smm", () => ({ balanceAlert: v }));
              }}
            />
          </li>
        </ul>
      </section>
      <BuyerTemplates
        id="smm"
        settings={settings}
        disabled={member}
        placeholders={COMMON}
        note="Пустой текст вернётся к стандартному. Бот не пишет покупателю ссылки, ники и название поставщика, а подтвердить заказ просит только после выполнения: так требуют правила Zuvelo."
        templates={BUYER_TEXTS}
      />
    </>
  );
}

// ---- The page

export function SmmSections() {
  const settings = useStore(settingsStore, (s) => s.settings);
  const status = usePluginStatus("smm");
  const member = useMember();
  const [tab, setTab] = useState<Tab>("catalogue");
  const [wizard, setWizard] = useState<SmmService[] | null>(null);
  const [binding, setBinding] = useState(false);
  const view = status.view;
  const connected = view?.connected === true;
  const section = pluginSection(settings, "smm");
  const sentence = smmSentence({ settings: settings !== null, section, view, failed: status.statusError !== null });
  // The catalogue is the owner's: the key lives on the owner's computer.
  const cache = useCache(smmServices, connected && !member);
  const services = useMemo(() => (cache.data ? readServices(cache.data) : null), [cache.data]);
  const on = section.enabled === true;
  const rule = switchRule(usePluginLine("smm"), on, member);

  // One block of its own: the frame's ordering of plugin sections does not apply inside.
  return (
    <div className="smm-page">
      <div className="row smm-sentence">
        <p className={`pl-sentence ${sentence.tone}`} data-testid="smm-sentence">
          {sentence.text}
        </p>
        {sentence.detail ? <span className="muted">{sentence.detail}</span> : null}
        {sentence.retry ? (
          <Button small onClick={() => void store.refresh()}>
            Повторить
          </Button>
        ) : null}
      </div>
      {!view ? null : connected ? (
        <Connected view={view} member={member} />
      ) : member ? (
        <p className="muted">Ключ Twiboost подключает владелец аккаунта Zuvelo</p>
      ) : (
        <>
          <Summary
            items={[
              { label: "Ключ Twiboost", value: "из кабинета сервиса", ok: false },
              { label: "Лоты", value: "из каталога в пару кликов", ok: false },
              { label: "Заказы", value: "запускаются сами", ok: false },
            ]}
          />
          <KeyForm />
        </>
      )}
      {view ? (
        <>
          <Toggle
            look="plain"
            className="smm-work card"
            label="Автозапуск заказов"
            hint={rule.disabled && !member ? "Сначала подключите Twiboost" : "Бот сам запускает оплаченные заказы в Twiboost и следит за ними"}
            checked={on}
            disabled={rule.disabled}
            onChange={(value) => void savePluginSection("smm", () => ({ enabled: value }))}
          />
          <Segmented<Tab>
            kind="tab"
            label="Разделы плагина"
            value={tab}
            onChange={setTab}
            options={[
              { value: "catalogue", label: "Каталог" },
              { value: "lots", label: "Лоты" },
              { value: "jobs", label: "Заказы" },
              { value: "settings", label: "Настройки" },
            ]}
          />
          <div role="tabpanel" className="smm-panel">
            {tab === "catalogue" ? (
              member ? (
                <p className="muted">Каталог открывается на компьютере владельца аккаунта</p>
              ) : connected ? (
                <Catalogue settings={settings} onCreate={setWizard} />
              ) : (
                <p className="muted">Каталог откроется, когда Twiboost будет подключён</p>
              )
            ) : tab === "lots" ? (
              <Lots settings={settings} services={services} member={member} onCatalogue={() => setTab("catalogue")} onBind={() => setBinding(true)} />
            ) : tab === "jobs" ? (
              <Jobs view={view} owner={!member} />
            ) : (
              <SettingsTab settings={settings} member={member} />
            )}
          </div>
        </>
      ) : null}
      {wizard ? <SmmWizard services={wizard} catalog={services} settings={settings} onClose={() => setWizard(null)} /> : null}
      {binding ? <SmmBinding services={services} settings={settings} onClose={() => setBinding(false)} /> : null}
    </div>
  );
}
