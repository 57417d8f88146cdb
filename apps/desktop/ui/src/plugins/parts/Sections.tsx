// Sections every selling plugin page shares: the work switch, the lots bound to the
// plugin, and the buyer messages with their placeholder chips.
import type { ReactNode } from "react";
import type { Settings } from "../../lib/types";
import { settings as settingsActions } from "../../stores/settings";
import { BuyerTextField, type Placeholder } from "../../ui/BuyerTextField";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Toggle } from "../../ui/Toggle";
import { pluginInfo, pluginSection, type PluginId } from "../registry";
import { switchRule } from "../status";
import { useMember, usePluginLine } from "./Frame";
import { buttonClass } from "../../ui/Button";

// Writes fields of the plugin's own settings section.
export function savePluginSection(id: PluginId, change: (section: Record<string, unknown>) => Record<string, unknown>): Promise<boolean> {
  const key = pluginInfo(id).section;
  if (!key) return Promise.resolve(false);
  return settingsActions.save((draft: Settings) => {
    const section = pluginSection(draft, id);
    draft[key] = { ...section, ...change(section) };
  });
}

export function WorkSection({ id, settings, text, label = "Автовыдача" }: { id: PluginId; settings: Settings | null; text: string; label?: string }) {
  const on = pluginSection(settings, id).enabled === true;
  const rule = switchRule(usePluginLine(id), on, useMember());
  return (
    <section className="card pl-section" aria-label="Работа">
      <h3>Работа</h3>
      <Toggle
        look="plain"
        label={label}
        hint={!on && rule.reason ? rule.reason : text}
        switchTitle={rule.reason ?? null}
        checked={on}
        disabled={rule.disabled}
        onChange={(value) => void savePluginSection(id, () => ({ enabled: value }))}
      />
    </section>
  );
}

export interface BoundLot {
  lotId: number;
  title?: string;
}

export function BoundLots({
  id,
  settings,
  empty,
  describe,
  actions,
}: {
  id: PluginId;
  settings: Settings | null;
  empty: string;
  describe?: (lot: Record<string, unknown>) => ReactNode;
  // More buttons of a lot, before "Отвязать лот".
  actions?: (lot: Record<string, unknown>) => ReactNode;
}) {
  const member = useMember();
  const lots = (Array.isArray(pluginSection(settings, id).lots) ? pluginSection(settings, id).lots : []) as Record<string, unknown>[];
  const unbind = (lotId: unknown) =>
    void savePluginSection(id, (section) => ({
      lots: (Array.isArray(section.lots) ? section.lots : []).filter((l: { lotId?: unknown }) => l?.lotId !== lotId),
    }));
  return (
    <section className="card pl-section" aria-label="Лоты с автовыдачей">
      <h3>Лоты с автовыдачей</h3>
      {lots.length ? (
        <ul className="pl-lots">
          {lots.map((lot) => (
            <li key={String(lot.lotId)} className="row">
              <span className="grow ellipsis">
                <b>{typeof lot.title === "string" && lot.title ? lot.title : `Лот #${String(lot.lotId)}`}</b>
                {describe ? <span className="muted small"> · {describe(lot)}</span> : null}
              </span>
              {actions?.(lot)}
              {member ? null : (
                <ConfirmButton className={buttonClass({ small: true })} confirm="Отвязать от автовыдачи" onConfirm={() => unbind(lot.lotId)}>
                  Отвязать лот
                </ConfirmButton>
              )}
            </li>
          ))}
        </ul>
      ) : (
        <p className="muted">{empty}</p>
      )}
    </section>
  );
}

export interface BuyerTemplate {
  field: string;
  label: string;
  hint: string;
  // A placeholder the text must keep.
  keep?: string;
  afterCompletion?: boolean;
  // This text's own placeholders, where they differ from the section's.
  placeholders?: Placeholder[];
}

export const COMMON_PLACEHOLDERS: Placeholder[] = [
  { token: "{товар}", label: "Название товара" },
  { token: "{покупатель}", label: "Имя покупателя" },
  { token: "{заказ}", label: "Номер заказа" },
];

export function BuyerTemplates({
  id,
  settings,
  templates,
  placeholders,
  disabled,
  note,
}: {
  id: PluginId;
  settings: Settings | null;
  templates: BuyerTemplate[];
  placeholders: Placeholder[];
  disabled?: boolean;
  note?: ReactNode;
}) {
  const section = pluginSection(settings, id);
  return (
    <section className="card pl-section" aria-label="Сообщения покупателю">
      <h3>Сообщения покупателю</h3>
      <div className="pl-templates">
        {templates.map((t) => (
          <div key={t.field}>
            <BuyerTextField
              label={t.label}
              value={typeof section[t.field] === "string" ? (section[t.field] as string) : ""}
              placeholders={t.placeholders ?? placeholders}
              afterCompletion={t.afterCompletion}
              disabled={disabled}
              onSave={(text) => void savePluginSection(id, () => ({ [t.field]: text }))}
            />
            <p className={t.keep && !String(section[t.field] ?? "").includes(t.keep) ? "small tone-warning" : "muted small"}>{t.hint}</p>
          </div>
        ))}
      </div>
      {note ? <p className="muted small">{note}</p> : null}
    </section>
  );
}
