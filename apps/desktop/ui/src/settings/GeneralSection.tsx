import { useEffect } from "react";
import { invoke } from "../ipc/invoke";
import { timeOfDay, toDate, formatNumber } from "../lib/format";
import { createPoller } from "../lib/poller";
import { createStore, useStore } from "../lib/store";
import type { AutomationStatus, Settings, TranslatorQuota } from "../lib/types";
import { automation, automationStore } from "../stores/automation";
import { settings, settingsStore } from "../stores/settings";
import { Toggle } from "../ui/Toggle";
import { CfgImport } from "./CfgImport";
import { useSettingsShown } from "./sections";

export const QUOTA_POLL_MS = 60000;

type General = NonNullable<Settings["general"]>;

const NOTIFICATIONS: [string, string, string][] = [
  ["notifyOrders", "Новые заказы", "Сразу после оплаты. Сервер проверяет заказы каждые 10 секунд, поэтому Zuvelo может показывать вас в сети"],
  ["notifyWithdraw", "Выводы", "Когда деньги отправлены на реквизиты"],
  ["notifyDump", "Смена цен", "Когда автодемпинг поменял цену лота"],
  ["notifyRaise", "Поднятие лотов", "Когда лоты подняты в выдаче"],
];

export const quotaStore = createStore<{ quota: TranslatorQuota | null }>({ quota: null });
const quotaPoller = createPoller(async () => {
  quotaStore.set({ quota: await invoke("translator_status") });
});

export function quotaText(quota: TranslatorQuota | null): string | null {
  if (!quota) return null;
  if (quota.exhausted || quota.used >= quota.limit) return "исчерпан";
  return `осталось ${formatNumber(quota.limit - quota.used, 0)} из ${formatNumber(quota.limit, 0)} символов на сегодня`;
}

// The last time the server kept the seller online, from the automation status.
export function onlineMark(status: AutomationStatus | null): string {
  const online = status?.online;
  if (online && typeof online.lastAt === "number") {
    return `Вы в сети на Zuvelo, последняя отметка в ${timeOfDay(toDate(online.lastAt))}`;
  }
  return "Подключаемся к Zuvelo...";
}

// Read every minute while the section is on screen.
function useQuota(): TranslatorQuota | null {
  const shown = useSettingsShown();
  useEffect(() => (shown ? quotaPoller.subscribe(QUOTA_POLL_MS) : undefined), [shown]);
  return useStore(quotaStore, (s) => s.quota);
}

export function GeneralSection() {
  const general = useStore(settingsStore, (s) => s.settings?.general) ?? ({} as General);
  const status = useStore(automationStore, (s) => s.status);
  const quota = useQuota();
  useEffect(() => automation.watch(), []);

  const flag = (key: string) => general[key] === true;
  const set = (key: string) => (value: boolean) =>
    void settings.save((draft) => {
      draft.general = { ...(draft.general ?? {}), [key]: value };
    });

  return (
    <div className="settings-panel">
      <header className="panel-head">
        <h2>Основное</h2>
        <p className="muted">Запуск приложения, работа на Zuvelo и уведомления системы</p>
      </header>

      <section className="card settings-card">
        <h3>Запуск</h3>
        <Toggle
          label="Запускать вместе с системой"
          hint="Лаунчер откроется сразу после входа в систему"
          checked={flag("autostart")}
          onChange={set("autostart")}
        />
        <Toggle
          label="Запускать свёрнутым в трей"
          hint={flag("autostart") ? "Окно не откроется при автозапуске" : "Работает вместе с автозапуском"}
          // Without autostart it cannot apply, so it does not show as on.
          checked={flag("autostart") && flag("startMinimized")}
          disabled={!flag("autostart")}
          onChange={set("startMinimized")}
        />
        <p className="muted small note">
          Автоматизация работает на сервере круглосуточно, поэтому лаунчер можно закрыть или выключить компьютер: продажи не остановятся. Крестик сворачивает
          лаунчер в трей, а выйти можно из меню значка.
        </p>
      </section>

      <section className="card settings-card">
        <h3>Интерфейс</h3>
        <Toggle
          label="Прятать нижнюю панель"
          hint={flag("dockAutoHide") ? "Панель разделов уезжает вниз и появляется, когда ведёте мышь к нижнему краю окна" : "Панель разделов всегда на экране"}
          checked={flag("dockAutoHide")}
          onChange={set("dockAutoHide")}
        />
      </section>

      <section className="card settings-card">
        <h3>Zuvelo</h3>
        <Toggle
          label="Всегда в сети"
          hint="Сервер будет держать вас онлайн круглосуточно, даже когда компьютер выключен"
          checked={flag("keepOnline")}
          onChange={set("keepOnline")}
        >
          {flag("keepOnline") && (
            <div className="online-mark small" data-testid="online-mark">
              <span className="dot-online" /> {onlineMark(status)}
            </div>
          )}
        </Toggle>
        <p className="muted small note">
          Онлайн держится так же, как открытая вкладка Zuvelo: сервер раз в 10 секунд обновляет счётчики заказов и сообщений. Покупатели будут видеть вас в
          сети, даже когда вы не у компьютера.
        </p>
        <Toggle
          label="Автоперевод лотов на английский"
          hint={
            flag("autoTranslate")
              ? "Английская версия лота заполняется сама, пока вы пишете русскую"
              : "Выключено: переводите кнопкой «Перевести на английский» в редакторе лота, когда нужно"
          }
          checked={flag("autoTranslate")}
          onChange={set("autoTranslate")}
        >
          {quota && (
            <div className="muted small" data-testid="quota">
              Лимит перевода: {quotaText(quota)}. Повторяющиеся строки переводятся один раз.
            </div>
          )}
        </Toggle>
      </section>

      <section className="card settings-card">
        <h3>Уведомления системы</h3>
        {NOTIFICATIONS.map(([key, title, text]) => (
          <Toggle key={key} label={title} hint={text} checked={flag(key)} onChange={set(key)} />
        ))}
      </section>

      <CfgImport />
    </div>
  );
}
