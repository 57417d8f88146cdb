// The page of the Telegram delivery plugin: the Telegram proxy card above two tabs,
// "Premium и звёзды" and "Подарки".
import { useState } from "react";
import { Segmented } from "../../ui/Segmented";
import { useMember, usePluginLine, usePluginStatus } from "../parts/Frame";
import { GiftsTab } from "./Gifts";
import { PremiumTab } from "./Premium";
import { ProxyCard } from "./ProxyCard";
import "./telegram.css";

type Tab = "premium" | "gifts";

export function TelegramSections() {
  const member = useMember();
  const view = usePluginStatus("telegram").view;
  const line = usePluginLine("telegram");
  const [tab, setTab] = useState<Tab>("premium");
  return (
    <div className="tg-page">
      <ProxyCard member={member} />
      <Segmented<Tab>
        kind="tab"
        label="Что продаёт плагин"
        value={tab}
        onChange={setTab}
        options={[
          { value: "premium", label: "Premium и звёзды" },
          { value: "gifts", label: "Подарки" },
        ]}
      />
      {tab === "premium" ? <PremiumTab view={view} member={member} line={line} /> : <GiftsTab member={member} />}
    </div>
  );
}
