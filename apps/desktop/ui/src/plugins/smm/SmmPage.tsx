// The SMM plugin's own page: the sentence, the Twiboost connection, the work switch and
// the tabs "Каталог", "Лоты", "Заказы", "Настройки". The frame gives the header.
import { useMemo, useState } from "react";
import { useStore } from "../../lib/store";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Segmented } from "../../ui/Segmented";
import { Toggle } from "../../ui/Toggle";
import { Summary, useMember, usePluginLine, usePluginStatus } from "../parts/Frame";
import { switchRule } from "../status";
import { savePluginSection } from "../parts/Sections";
import { pluginSection } from "../registry";
import { smmServices, useCache } from "../stores";
import { Catalogue } from "./Catalogue";
import { Connected, KeyForm } from "./Connection";
import { Jobs } from "./Jobs";
import { Lots } from "./Lots";
import { SettingsTab } from "./SettingsTab";
import { SmmBinding, SmmWizard } from "./Wizard";
import { readServices, smmSentence, type SmmService } from "./model";
import { store } from "./pageParts";
import "./smm.css";

export { balanceOf } from "./pageParts";
export { BUYER_TEXTS } from "./SettingsTab";

type Tab = "catalogue" | "lots" | "jobs" | "settings";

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
