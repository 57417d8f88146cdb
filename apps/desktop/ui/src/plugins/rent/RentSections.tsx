// The own sections of the rental plugin ("rent"): key, rental lots, rules, buyer texts and
// the rentals with their actions. The header, summary and sentence come from the frame.
import { useState } from "react";
import { useStore } from "../../lib/store";
import type { Settings } from "../../lib/types";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { useMember, usePluginStatus } from "../parts/Frame";
import { WorkSection } from "../parts/Sections";
import { RentalList } from "./Rentals";
import "./rent.css";
import { rentSection } from "./model";
import { KeySection } from "./RentKey";
import { BindingDialog } from "./RentBinding";
import { RentLots } from "./RentLots";
import { Rules } from "./RentRules";
import { Texts } from "./RentTexts";
import { RentWizard } from "./RentWizard";

export function RentSections() {
  const settings: Settings | null = useStore(settingsStore, (s) => s.settings);
  const member = useMember();
  const status = usePluginStatus("rent");
  const view = status.view;
  const section = rentSection(settings);
  const pay = section.payCurrency === "USD" ? "USD" : "RUB";
  const keyOn = !!view?.key;
  const [binding, setBinding] = useState<{ lotId: number | null } | null>(null);
  const [wizard, setWizard] = useState(false);
  const credits = Array.isArray(view?.credits) ? view.credits.length : typeof view?.credits === "number" ? view.credits : 0;

  return (
    <>
      {member ? null : (
        <div className="row pl-actions">
          <Button variant="primary" disabled={!keyOn} title={keyOn ? undefined : "Сначала вставьте API-ключ DORade"} onClick={() => setWizard(true)}>
            Создать лоты аренды
          </Button>
          <Button disabled={!keyOn} title={keyOn ? undefined : "Сначала вставьте API-ключ DORade"} onClick={() => setBinding({ lotId: null })}>
            Привязать лот
          </Button>
        </div>
      )}
      {binding ? <BindingDialog lotId={binding.lotId} onClose={() => setBinding(null)} /> : null}
      {wizard ? <RentWizard onClose={() => setWizard(false)} /> : null}
      <WorkSection
        id="rent"
        label="Аренда Steam"
        settings={settings}
        text="Покупатель оплатил привязанный лот, и сервер берёт у DORade аккаунт на время из лота, умноженное на количество. Логин и пароль уходят в чат Zuvelo, код Steam Guard покупатель получает командой !код. Если он купит лот той же игры ещё раз, аренда продлится. Работает круглосуточно, даже когда компьютер выключен."
      />
      <KeySection view={view} member={member} pay={pay} />
      <RentLots settings={settings} member={member} keyOn={keyOn} onBind={(lotId) => setBinding({ lotId: lotId ?? null })} onCreate={() => setWizard(true)} />
      <RentalList jobs={view?.jobs} owner={!member} pay={pay} />
      <Rules section={section} member={member} pay={pay} credits={credits} />
      <Texts settings={settings} member={member} />
    </>
  );
}
