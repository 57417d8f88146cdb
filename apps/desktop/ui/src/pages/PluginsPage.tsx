// "Плагины": the catalogue of the server's automations and the page of one plugin.
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type ComponentType } from "react";
import { useStore } from "../lib/store";
import type { Settings } from "../lib/types";
import { PLUGINS, GROUPS, actionWord, matchesQuery, pluginEnabled, pluginInfo, type PluginId, type PluginInfo } from "../plugins/registry";
import { PluginFrame, useMember, usePluginLine } from "../plugins/parts/Frame";
import { switchRule } from "../plugins/status";
import { watchPluginStatuses } from "../plugins/stores";
import { automation } from "../stores/automation";
import { cloud } from "../stores/cloud";
import { navStore, nav } from "../stores/nav";
import { settings, settingsStore } from "../stores/settings";
import { AnimatedIcon } from "../ui/AnimatedIcon";
import { Button } from "../ui/Button";
import { EmptyState } from "../ui/EmptyState";
import { Segmented } from "../ui/Segmented";
import { Switch } from "../ui/Switch";
import "../plugins/plugins.css";

type Filter = "all" | "on" | "off";

// The plugins whose own sections are built; the others show the frame, summary and orders.
// Each plugin's sections are a module of their own, fetched when its page is first opened:
// the catalogue and the other pages do not evaluate them.
const section = <M,>(load: () => Promise<M>, pick: (m: M) => ComponentType) => lazy(() => load().then((m) => ({ default: pick(m) })));
const OWN_SECTIONS: Partial<Record<PluginId, ComponentType>> = {
  topup: section(
    () => import("../plugins/topup/TopupPage"),
    (m) => m.TopupSections,
  ),
  fox: section(
    () => import("../plugins/fox/FoxPage"),
    (m) => m.FoxSections,
  ),
  vodozivu: section(
    () => import("../plugins/trade/TradePage"),
    (m) => m.TradeSections,
  ),
  skins: section(
    () => import("../plugins/skins/SkinsPage"),
    (m) => m.SkinsSections,
  ),
  rent: section(
    () => import("../plugins/rent/RentSections"),
    (m) => m.RentSections,
  ),
  telegram: section(
    () => import("../plugins/telegram/TelegramPage"),
    (m) => m.TelegramSections,
  ),
  smm: section(
    () => import("../plugins/smm/SmmPage"),
    (m) => m.SmmSections,
  ),
  steam: section(
    () => import("../plugins/steam/SteamPage"),
    (m) => m.SteamSections,
  ),
  promo: section(
    () => import("../plugins/promo/PromoPage"),
    (m) => m.PromoSections,
  ),
};

// While a plugin's sections are fetched: grey blocks where its sections will stand.
function SectionsSkeleton() {
  return (
    <div className="pl-skeleton" aria-busy="true" aria-label="Загружаем разделы плагина">
      <div />
      <div />
    </div>
  );
}
// Plugins whose own sections draw the sentence, summary and orders (pages with tabs).
const OWN_FRAME: ReadonlySet<PluginId> = new Set<PluginId>(["telegram", "smm", "vodozivu"]);

function setEnabled(plugin: PluginInfo, on: boolean): Promise<boolean> {
  const key = plugin.section;
  if (!key) return Promise.resolve(false);
  return settings.save((draft: Settings) => {
    const section = (draft[key] && typeof draft[key] === "object" ? draft[key] : {}) as Record<string, unknown>;
    draft[key] = { ...section, enabled: on };
  });
}

function PluginCard({ plugin, enabled }: { plugin: PluginInfo; enabled: boolean }) {
  const status = usePluginLine(plugin.id);
  const rule = switchRule(status, enabled, useMember());
  const blocked = rule.reason;
  const style = { "--pl-dark": plugin.colors[0], "--pl-accent": plugin.colors[1] } as React.CSSProperties;
  return (
    <li className={`pl-card${enabled ? " on" : ""}`} style={style} data-plugin={plugin.id} data-icon-hover>
      {/* The whole card opens the plugin; the switch sits in its own column beside it. */}
      <button type="button" className="pl-card-body" aria-label={`Открыть «${plugin.name}»`} onClick={() => nav.open(plugin.id)}>
        <span className="pl-card-head">
          <span className="pl-icon">
            <AnimatedIcon name={plugin.icon} size={24} />
          </span>
          <span className="grow pl-card-name">
            <b>{plugin.name}</b>
            <span className="muted small">{plugin.category}</span>
          </span>
        </span>
        <span className="pl-card-line">{plugin.line}</span>
        <span className="pl-chips">
          {plugin.services.map((s) => (
            <span key={s} className="chip">
              {s}
            </span>
          ))}
        </span>
        <span className="pl-card-foot">
          <span className={`pl-status ${status.tone}`} data-testid="plugin-status">
            {status.text}
          </span>
          <span className="pl-action">{actionWord(plugin, enabled)} →</span>
        </span>
      </button>
      {plugin.tool ? null : (
        <span className="pl-switch" title={blocked ?? undefined}>
          <Switch label={`Плагин «${plugin.name}» включён`} checked={enabled} disabled={rule.disabled} onChange={(on) => void setEnabled(plugin, on)} />
        </span>
      )}
    </li>
  );
}

function Catalogue({ active }: { active: boolean }) {
  const all = useStore(settingsStore, (s) => s.settings);
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<Filter>("all");
  const search = useRef<HTMLInputElement>(null);

  // "/" or Ctrl+F focuses the search unless the seller is typing somewhere.
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      const typing = !!target && (target.isContentEditable || !!target.closest?.("input, textarea, select"));
      const slash = e.key === "/" && !e.ctrlKey && !e.altKey && !e.metaKey;
      const find = (e.ctrlKey || e.metaKey) && e.code === "KeyF";
      if ((slash || find) && !typing) {
        e.preventDefault();
        search.current?.focus();
      }
    };
    // Capture on the window: the input guards swallow Ctrl+F on the document.
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [active]);

  const enabledOf = (p: PluginInfo) => pluginEnabled(all, p.id);
  const switchable = PLUGINS.filter((p) => !p.tool);
  const onCount = switchable.filter(enabledOf).length;
  const matching = PLUGINS.filter((p) => matchesQuery(p, query));
  const counts = {
    all: matching.length,
    on: matching.filter((p) => !p.tool && enabledOf(p)).length,
    off: matching.filter((p) => !p.tool && !enabledOf(p)).length,
  };
  const shown = matching.filter((p) => (filter === "all" ? true : filter === "on" ? !p.tool && enabledOf(p) : !p.tool && !enabledOf(p)));

  return (
    <div className="page-inner pl-page">
      <header className="pl-head">
        <div className="grow">
          <h1 className="page-title">Плагины</h1>
          <p className="muted">Выберите, что бот будет продавать за вас. Покупатель оплатил, бот сам выдал товар, даже когда компьютер выключен</p>
        </div>
        <span className="chip on" data-testid="plugins-count">
          Включено {onCount} из {PLUGINS.length}
        </span>
      </header>
      <div className="row pl-tools">
        <input
          ref={search}
          className="input grow"
          type="search"
          aria-label="Найти плагин"
          placeholder="Найти плагин: звёзды, скупка, TON…"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") setQuery("");
          }}
        />
        <Segmented<Filter>
          kind="pressed"
          label="Какие плагины показать"
          value={filter}
          onChange={setFilter}
          options={[
            { value: "all", label: `Все · ${counts.all}` },
            { value: "on", label: `Включённые · ${counts.on}` },
            { value: "off", label: `Выключенные · ${counts.off}` },
          ]}
        />
      </div>
      {shown.length ? (
        GROUPS.map((group) => {
          const items = shown.filter((p) => p.group === group.id);
          if (!items.length) return null;
          return (
            <section key={group.id} className="pl-group" aria-label={group.title}>
              <h2>{group.title}</h2>
              <ul className="pl-grid">
                {items.map((p) => (
                  <PluginCard key={p.id} plugin={p} enabled={!p.tool && enabledOf(p)} />
                ))}
              </ul>
            </section>
          );
        })
      ) : (
        <EmptyState
          icon="cube"
          title="Ничего не нашлось"
          text={query.trim() ? `По запросу «${query.trim()}» плагинов нет. Попробуйте другое слово` : "В этом списке пока пусто"}
        >
          <Button
            onClick={() => {
              setQuery("");
              setFilter("all");
            }}
          >
            Показать все плагины
          </Button>
        </EmptyState>
      )}
    </div>
  );
}

export default function PluginsPage() {
  const active = useStore(navStore, (s) => s.page === "plugins");
  const selected = useStore(navStore, (s) => s.plugin);
  const loaded = useStore(settingsStore, (s) => s.settings !== null);

  // While the page is shown: the automation store, the settings and every plugin status.
  useEffect(() => {
    if (!active) return;
    if (!settingsStore.get().settings && !settingsStore.get().loading) void settings.load();
    const stopAutomation = automation.watch();
    // The server link's state says whether the statuses shown are current.
    void cloud.load().catch(() => undefined);
    const stopCloud = cloud.watch();
    const stopStatuses = watchPluginStatuses();
    return () => {
      stopStatuses();
      stopAutomation();
      stopCloud();
    };
  }, [active]);

  const plugin = useMemo(() => (selected && PLUGINS.some((p) => p.id === selected) ? pluginInfo(selected as PluginId) : null), [selected]);
  if (plugin) {
    const Own = OWN_SECTIONS[plugin.id];
    return (
      <PluginFrame plugin={plugin} loaded={loaded} own={OWN_FRAME.has(plugin.id)}>
        {Own ? (
          <Suspense fallback={<SectionsSkeleton />}>
            <Own />
          </Suspense>
        ) : null}
      </PluginFrame>
    );
  }
  return <Catalogue active={active} />;
}
