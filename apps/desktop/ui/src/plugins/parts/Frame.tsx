// The page of one plugin: the path back to the catalogue, the header with the status line,
// the main status sentence, the summary of what the plugin needs, and its order list.
import type { CSSProperties, ReactNode } from "react";
import { formatMoney, timeOfDay, toDate } from "../../lib/format";
import { useStore } from "../../lib/store";
import { automationStore } from "../../stores/automation";
import { cloudStore } from "../../stores/cloud";
import { nav } from "../../stores/nav";
import { proxyStore } from "../../stores/proxy";
import { settingsStore } from "../../stores/settings";
import { AnimatedIcon } from "../../ui/AnimatedIcon";
import { Placeholder } from "../../ui/EmptyState";
import { pluginSection, type PluginId, type PluginInfo } from "../registry";
import { mainSentence, statusLine, type StatusLine } from "../status";
import { rentBalance, skinsKeyStore, statusStoreOf, type StatusState } from "../stores";
import { rentSummary } from "../rent/summary";
import { OrderList } from "./OrderList";
import { ORDER_CONFIG, needsCheck } from "./orders";
import { Notice } from "../../ui/Notice";

const NO_STATUS: StatusState = { view: null, statusError: null };
const still = { subscribe: () => () => undefined, get: () => NO_STATUS };

export function usePluginStatus(id: PluginId): StatusState {
  const store = statusStoreOf(id)?.store;
  return useStore((store ?? still) as NonNullable<typeof store>, (s) => s);
}

export function useMember(): boolean {
  return useStore(proxyStore, (s) => s.view?.member === true);
}

export function usePluginLine(id: PluginId): StatusLine {
  const settings = useStore(settingsStore, (s) => s.settings);
  const status = usePluginStatus(id);
  const member = useMember();
  const skinsKey = useStore(skinsKeyStore, (s) => s.key);
  const automation = useStore(automationStore, (s) => s.status);
  return statusLine(id, { settings, status: status.view, failed: status.statusError !== null, member, skinsKey, automation });
}

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});

// The balance a status carries: a number, or {amount, currency}.
function balanceText(view: Rec): string | null {
  const b = view.balance;
  if (typeof b === "number") return formatMoney(b, typeof view.currency === "string" ? view.currency : null, { cents: true });
  const r = rec(b);
  if (typeof r.amount === "number") return formatMoney(r.amount, typeof r.currency === "string" ? r.currency : null, { cents: true });
  return null;
}

interface SummaryItem {
  label: string;
  value: string;
  ok: boolean;
}

function summaryItems(id: PluginId, section: Rec, view: Rec | null, keyOn: boolean | null, failed: boolean): SummaryItem[] {
  const items: SummaryItem[] = [];
  // Without a status nothing is known about the connection yet.
  const unknown = view === null && statusStoreOf(id) !== null ? (failed ? "не загрузилось" : "проверяем") : null;
  const lots = Array.isArray(section.lots) ? section.lots.length : 0;
  const connected = view?.connected === true;
  switch (id) {
    case "telegram":
      items.push({ label: "TON-кошелёк", value: view?.wallet ? "подключён" : "нужен кошелёк", ok: !!view?.wallet });
      items.push({ label: "Fragment", value: view?.fragment === true ? "вход выполнен" : "нужен вход", ok: view?.fragment === true });
      break;
    case "rent":
      return rentSummary(section, view, rentBalance.store.get().data as Rec | null, unknown);
    case "vodozivu":
      items.push({ label: "Steam", value: connected ? "подключён" : "нужен аккаунт со скинами", ok: connected });
      break;
    case "smm":
      items.push({ label: "Twiboost", value: connected ? "подключён" : "нужен API-ключ", ok: connected });
      break;
    case "topup":
      items.push({ label: "Поставщик", value: connected ? "подключён" : "логин и пароль", ok: connected });
      break;
    case "fox":
      items.push({ label: "Поставщик", value: connected ? "подключён" : "нужен ключ поставщика", ok: connected });
      break;
    case "steam":
      // The plugin's own summary shows its sections, uploads and batches.
      return items;
    case "promo": {
      const n = Array.isArray(section.chats) ? section.chats.length : 0;
      items.push({ label: "Чаты", value: n ? `добавлено: ${n}` : "добавьте чат", ok: n > 0 });
      return items;
    }
    case "skins":
      items.push({ label: "API-ключ", value: keyOn === null ? "проверяем" : keyOn ? "подключён" : "не подключён", ok: keyOn === true });
      return items;
  }
  if (unknown) for (const item of items) Object.assign(item, { value: unknown, ok: false });
  if (view) {
    const balance = balanceText(view);
    if (balance) {
      const at = typeof view.balanceAt === "number" ? ` · обновлён ${timeOfDay(toDate(view.balanceAt))}` : "";
      // A supplier's balance at or under the seller's alert asks to be topped up.
      const topUp = id === "topup" ? "пополните на сайте" : id === "fox" ? "пополните в боте" : null;
      const low = topUp && typeof view.balance === "number" && view.balance <= (typeof section.balanceAlert === "number" ? section.balanceAlert : 0);
      items.push({ label: "Баланс", value: balance + (low ? ` · ${topUp}` : at), ok: !low });
    }
  }
  items.push({ label: "Лоты", value: lots ? `привязано: ${lots}` : "кнопка «Создать лоты»", ok: lots > 0 });
  return items;
}

export function Summary({ items }: { items: SummaryItem[] }) {
  if (!items.length) return null;
  return (
    <dl className="pl-summary" aria-label="Что нужно плагину">
      {items.map((i) => (
        <div key={i.label} className={i.ok ? "ok" : "need"}>
          <dt className="muted small">{i.label}</dt>
          <dd>{i.value}</dd>
        </div>
      ))}
    </dl>
  );
}

// `own`: the plugin draws its sentence, summary and orders itself (a page with tabs).
export function PluginFrame({ plugin, loaded, children, own }: { plugin: PluginInfo; loaded: boolean; children?: ReactNode; own?: boolean }) {
  const line = usePluginLine(plugin.id);
  const status = usePluginStatus(plugin.id);
  const settings = useStore(settingsStore, (s) => s.settings);
  const member = useMember();
  const skinsKey = useStore(skinsKeyStore, (s) => s.key);
  // Down means a refresh of the link failed; right after start the change watcher has not
  // answered yet (it holds its first request open), which is not a broken link.
  const linkDown = useStore(cloudStore, (s) => s.view != null && s.view.error != null);
  // The rental summary shows the supplier's balance.
  useStore(rentBalance.store, (s) => s.data);
  const hasServer = statusStoreOf(plugin.id) !== null;
  const orders = own ? undefined : ORDER_CONFIG[plugin.id];
  const section = pluginSection(settings, plugin.id);
  const style = { "--pl-dark": plugin.colors[0], "--pl-accent": plugin.colors[1] } as CSSProperties;
  const sentence =
    !own && plugin.group === "selling" && plugin.id !== "steam" && plugin.id !== "vodozivu"
      ? mainSentence(plugin.id, {
          settings,
          status: status.view,
          failed: status.statusError !== null,
          failures: status.failures,
          member,
          checks: needsCheck(status.view?.jobs),
        })
      : null;

  return (
    <div className="page-inner pl-page">
      <nav className="pl-path" aria-label="Путь">
        <button type="button" className="link" onClick={() => nav.go("plugins")}>
          Плагины
        </button>
        <span className="muted">/</span>
        <span>{plugin.name}</span>
      </nav>
      <header className="pl-frame-head" style={style} data-icon-hover>
        <span className="pl-icon big">
          <AnimatedIcon name={plugin.icon} size={32} mode="intro" />
        </span>
        <div className="grow">
          <h1>{plugin.name}</h1>
          <div className="pl-chips">
            <span className="chip on">{plugin.category}</span>
            {plugin.services.map((s) => (
              <span key={s} className="chip">
                {s}
              </span>
            ))}
          </div>
          <p className="pl-description">{plugin.description}</p>
          <span className={`pl-status ${line.tone}`} data-testid="plugin-status">
            {line.text}
          </span>
        </div>
      </header>
      {!loaded ? (
        <Placeholder />
      ) : (
        <>
          {hasServer && linkDown ? <Notice>Нет связи с сервером, показываем последние данные</Notice> : null}
          {status.statusError ? <Notice alert>Статус не загрузился: {status.statusError.message}</Notice> : null}
          {sentence ? (
            <p className={`pl-sentence ${sentence.tone}`} data-testid="plugin-sentence">
              {sentence.text}
            </p>
          ) : null}
          {own ? null : <Summary items={summaryItems(plugin.id, section, status.view, skinsKey ? skinsKey.key : null, status.statusError !== null)} />}
          {children}
          {orders && !own ? <OrderList plugin={plugin.id} jobs={status.view?.jobs} config={orders} owner={!member} /> : null}
        </>
      )}
    </div>
  );
}
