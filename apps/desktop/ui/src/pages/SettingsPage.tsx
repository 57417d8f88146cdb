// "Настройки": the column of sections and the chosen section's panel.
import { useEffect, type ReactNode } from "react";
import { useStore } from "../lib/store";
import { navStore } from "../stores/nav";
import { proxyStore } from "../stores/proxy";
import { settings, settingsStore } from "../stores/settings";
import { EmptyState, Placeholder } from "../ui/EmptyState";
import { Icon } from "../ui/Icon";
import { BotSection } from "../settings/BotSection";
import { GeneralSection } from "../settings/GeneralSection";
import { JournalSection } from "../settings/JournalSection";
import { ProxySection } from "../settings/ProxySection";
import { TeamSection } from "../settings/TeamSection";
import { AutoreplySection } from "../settings/automation/AutoreplySection";
import { DumpSection } from "../settings/automation/DumpSection";
import { OrdersSection } from "../settings/automation/OrdersSection";
import { RaiseSection } from "../settings/automation/RaiseSection";
import { ReviewsSection } from "../settings/automation/ReviewsSection";
import { WithdrawSection } from "../settings/automation/WithdrawSection";
import { SECTIONS, pickSection, visibleSections } from "../settings/sections";
import "../settings/settings.css";
import "../settings/automation/automation.css";

const PANELS: Record<string, () => ReactNode> = {
  general: () => <GeneralSection />,
  bot: () => <BotSection />,
  team: () => <TeamSection />,
  proxy: () => <ProxySection />,
  withdraw: () => <WithdrawSection />,
  dump: () => <DumpSection />,
  raise: () => <RaiseSection />,
  autoreply: () => <AutoreplySection />,
  reviews: () => <ReviewsSection />,
  orders: () => <OrdersSection />,
  journal: () => <JournalSection />,
};

// Sections that edit the settings wait for them; the others read their own commands.
const NEEDS_SETTINGS = new Set(["general", "withdraw", "dump", "raise", "autoreply", "reviews", "orders"]);

function SectionPanel({ id }: { id: string }) {
  const panel = PANELS[id];
  if (panel) return <>{panel()}</>;
  const info = SECTIONS.find((s) => s.id === id);
  return (
    <div className="settings-panel">
      <header className="panel-head">
        <h2>{info?.label ?? id}</h2>
      </header>
      <EmptyState icon={info?.icon} title="Этот раздел ещё не готов" text="Он появится в одной из следующих версий лаунчера." />
    </div>
  );
}

export default function SettingsPage() {
  const requested = useStore(navStore, (s) => s.section);
  const member = useStore(proxyStore, (s) => s.view?.member === true);
  const loaded = useStore(settingsStore, (s) => s.settings !== null);
  const section = pickSection(requested, member);
  const sections = visibleSections(member);

  useEffect(() => {
    if (!settingsStore.get().settings && !settingsStore.get().loading) void settings.load();
  }, []);

  let group = "";
  return (
    <div className="page-inner settings-page">
      <h1 className="page-title">Настройки</h1>
      <div className="settings-layout">
        <nav className="settings-nav" aria-label="Разделы настроек">
          {sections.map((s) => {
            const head = s.group !== group ? s.group : null;
            group = s.group;
            return (
              <div key={s.id}>
                {head && <div className="settings-group">{head}</div>}
                <button
                  type="button"
                  className={s.id === section ? "settings-link active" : "settings-link"}
                  aria-current={s.id === section ? "page" : undefined}
                  onClick={() => navStore.set({ section: s.id })}
                >
                  <Icon name={s.icon} size={16} />
                  {s.label}
                </button>
              </div>
            );
          })}
        </nav>
        <main className="settings-main" data-section={section}>
          {loaded || !NEEDS_SETTINGS.has(section) ? <SectionPanel id={section} /> : <Placeholder />}
        </main>
      </div>
    </div>
  );
}
