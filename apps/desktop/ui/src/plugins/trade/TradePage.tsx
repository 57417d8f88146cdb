// "Скины CS2 из вашего Steam" (plugin "vodozivu"): the status sentence, the Steam account
// (connect, check, change, forget), the delivery switch and the tabs "Инвентарь", "Лоты",
// "Выдачи" and "Настройки".
import { useEffect, useMemo, useState } from "react";
import { invoke } from "../../ipc/invoke";
import { dateTime, timeOfDay, toDate } from "../../lib/format";
import { useStore } from "../../lib/store";
import { settingsStore } from "../../stores/settings";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Segmented } from "../../ui/Segmented";
import { Toggle } from "../../ui/Toggle";
import { toast, toastFailure } from "../../ui/toast";
import { useMember, usePluginLine, usePluginStatus } from "../parts/Frame";
import { switchRule } from "../status";
import { savePluginSection } from "../parts/Sections";
import { pluginSection } from "../registry";
import { statusStores, tradeInventory, useCache } from "../stores";
import { ConnectDialog } from "./Connect";
import { Deliveries } from "./Deliveries";
import { Inventory } from "./Inventory";
import { BoundTradeLots } from "./Lots";
import { TradeSettings } from "./Settings";
import { TradeWizard } from "./Wizard";
import { inventoryItems, inventoryTime, tradeAccount, tradeSentence, type ItemGroup } from "./model";
import "./trade.css";
import { useBusy } from "../../ui/useBusy";

type Tab = "inventory" | "lots" | "deliveries" | "settings";

function NotConnected({ member, onConnect }: { member: boolean; onConnect: () => void }) {
  return (
    <section className="card pl-section tr-intro" aria-label="Подключите Steam-аккаунт со скинами">
      <h3>Подключите Steam-аккаунт со скинами</h3>
      <p className="muted">
        Скины для лотов и выдачи бот берёт из инвентаря CS2 на этом аккаунте. Понадобятся maFile от мобильного Steam Guard и пароль, подключение займёт пару
        минут.
      </p>
      <ol className="tr-steps">
        <li>
          <b>maFile и пароль</b>
        </li>
        <li>
          <b>Лоты</b> <span className="muted">из инвентаря в пару кликов</span>
        </li>
        <li>
          <b>Выдача</b> <span className="muted">скины уходят трейдом сами</span>
        </li>
      </ol>
      {member ? (
        <p className="muted">Steam-аккаунт подключает владелец аккаунта Zuvelo</p>
      ) : (
        <Button variant="primary" onClick={onConnect}>
          Подключить Steam
        </Button>
      )}
    </section>
  );
}

function AccountCard({ view, member, onChange }: { view: Record<string, unknown>; member: boolean; onChange: () => void }) {
  const account = tradeAccount(view);
  const [busy, setBusy] = useState(false);
  const [, runForget] = useBusy();
  if (!account) return null;
  const check = async () => {
    setBusy(true);
    try {
      const answer = await invoke("trade_check");
      if (answer && typeof answer === "object" && "connected" in answer) statusStores.vodozivu.apply(answer);
      else void statusStores.vodozivu.refresh();
      const works = answer?.ok === true || (answer?.ok !== false && tradeAccount(answer ?? null)?.signIn !== false);
      if (works) toast.success("Вход в Steam работает");
      else toast.warning("Steam не пускает", typeof answer?.message === "string" ? answer.message : undefined);
    } catch (reason) {
      toastFailure("Steam не пускает", reason);
    } finally {
      setBusy(false);
    }
  };
  const forgetNow = async () => {
    try {
      statusStores.vodozivu.apply(await invoke("trade_forget"));
      tradeInventory.reset();
      toast.success("Steam-аккаунт отключён");
    } catch (reason) {
      toastFailure("Не получилось", reason);
    }
  };
  const forget = () => runForget(() => forgetNow());
  return (
    <section className="card pl-section tr-account" aria-label="Steam-аккаунт">
      <div className="row">
        <span className="grow">
          <span className="muted small">Steam-аккаунт</span>
          <b className="tr-login">{account.login || "—"}</b>
          <span className={account.signIn === false ? "small tone-destructive" : "small tone-success"}>
            {account.signIn === false ? "Вход не работает" : account.guard ? "Steam Guard подключён" : "Steam Guard не подключён"}
          </span>
          <span className="muted small">
            {account.checkedAt ? ` · проверен ${dateTime(toDate(account.checkedAt))}` : " · Сервер ещё не входил в этот аккаунт"}
          </span>
        </span>
      </div>
      {member ? null : (
        <div className="row pl-actions">
          <Button small disabled={busy} onClick={() => void check()}>
            Проверить вход
          </Button>
          <Button small onClick={onChange}>
            Сменить аккаунт
          </Button>
          <ConfirmButton className={buttonClass({ small: true })} confirm="Отключить Steam-аккаунт?" onConfirm={() => void forget()}>
            Отключить аккаунт
          </ConfirmButton>
        </div>
      )}
    </section>
  );
}

export function TradeSections() {
  const settings = useStore(settingsStore, (s) => s.settings);
  const member = useMember();
  const status = usePluginStatus("vodozivu");
  const view = status.view;
  const connected = view?.connected === true;
  const inventory = useCache(tradeInventory, connected);
  const [tab, setTab] = useState<Tab>("inventory");
  const [connecting, setConnecting] = useState(false);
  const [wizard, setWizard] = useState<ItemGroup[] | null>(null);
  const items = useMemo(() => (inventory.data === null ? null : inventoryItems(inventory.data)), [inventory.data]);
  const sentence = tradeSentence({ settings, view, failed: status.statusError !== null });
  const on = pluginSection(settings, "vodozivu").enabled === true;
  const rule = switchRule(usePluginLine("vodozivu"), on, member);

  // A status without the account drops the kept inventory (the store does it); the tab
  // goes back to the inventory when the account changes.
  useEffect(() => {
    if (!connected) setTab("inventory");
  }, [connected]);

  return (
    <>
      <div className="row">
        <p className={`pl-sentence ${sentence.tone}`} data-testid="trade-sentence">
          {sentence.text}
        </p>
        {sentence.retry ? (
          <Button small variant="ghost" onClick={() => void statusStores.vodozivu.refresh()}>
            Повторить
          </Button>
        ) : null}
      </div>
      {connecting ? <ConnectDialog onClose={() => setConnecting(false)} /> : null}
      {wizard ? <TradeWizard groups={wizard} onClose={() => setWizard(null)} onDone={() => setTab("lots")} /> : null}
      {view && !connected ? <NotConnected member={member} onConnect={() => setConnecting(true)} /> : null}
      {connected ? (
        <>
          <AccountCard view={view} member={member} onChange={() => setConnecting(true)} />
          <section className="card pl-section" aria-label="Автовыдача скинов">
            <Toggle
              look="plain"
              label="Автовыдача скинов"
              hint="Покупатель оплатил лот, бот попросит ссылку на обмен и отправит скин сам"
              checked={on}
              disabled={rule.disabled}
              onChange={(value) => void savePluginSection("vodozivu", () => ({ enabled: value }))}
            />
          </section>
          <div className="tr-tabs">
            <Segmented<Tab>
              kind="tab"
              label="Разделы плагина"
              value={tab}
              onChange={setTab}
              options={[
                { value: "inventory", label: "Инвентарь" },
                { value: "lots", label: "Лоты" },
                { value: "deliveries", label: "Выдачи" },
                { value: "settings", label: "Настройки" },
              ]}
            />
          </div>
          {tab === "inventory" ? (
            <Inventory
              items={items}
              loading={inventory.loading}
              error={inventory.error?.message ?? null}
              updatedAt={inventoryTime(inventory.data) ?? (inventory.loadedAt ? inventory.loadedAt : null)}
              member={member}
              onReload={() => void tradeInventory.get(true)}
              onCreate={setWizard}
            />
          ) : null}
          {tab === "lots" ? <BoundTradeLots items={items} member={member} /> : null}
          {tab === "deliveries" ? <Deliveries jobs={view.jobs} owner={!member} /> : null}
          {tab === "settings" ? <TradeSettings member={member} /> : null}
        </>
      ) : null}
    </>
  );
}

export const clockText = (at: number) => timeOfDay(toDate(at));
