// What the two supplier plugin pages (top-ups and goods) share beyond the common sections:
// the action row, the binding dialog over the supplier's catalogue, and the rows of
// numbers and switches their limit sections are made of.
import { useEffect, useState, type ReactNode } from "react";
import { formatNumber } from "../../lib/format";
import type { Settings } from "../../lib/types";
import type { MyLot } from "../../settings/automation/parts";
import { NumberField, type NumberBounds } from "../../ui/NumberField";
import { Button } from "../../ui/Button";
import { Toggle } from "../../ui/Toggle";
import { toastFailure } from "../../ui/toast";
import { pluginSection, type PluginId } from "../registry";
import { LotBinding } from "./LotBinding";
import { savePluginSection } from "./Sections";
import type { CatalogItem } from "./TestPurchase";

// The action row: the owner's, once the supplier is connected.
export function SupplierActions({
  connected,
  member,
  onTest,
  onBind,
  onCreate,
}: {
  connected: boolean;
  member: boolean;
  onTest: () => void;
  onBind: () => void;
  onCreate: () => void;
}) {
  if (member || !connected) return null;
  return (
    <div className="row pl-actions">
      <Button variant="primary" onClick={onCreate}>
        Создать лоты
      </Button>
      <Button onClick={onTest}>Купить для проверки</Button>
      <Button onClick={onBind}>Привязать лот</Button>
    </div>
  );
}

// The binding dialog over the supplier's catalogue, loaded when it opens.
export function CatalogBinding({
  id,
  load,
  binding,
  onClose,
}: {
  id: PluginId;
  load: () => Promise<CatalogItem[]>;
  binding: (lot: MyLot, item: CatalogItem) => Record<string, unknown>;
  onClose: () => void;
}) {
  const [items, setItems] = useState<CatalogItem[]>([]);
  useEffect(() => {
    let live = true;
    load()
      .then((list) => live && setItems(list))
      .catch((e) => toastFailure("Каталог поставщика не загрузился", e));
    return () => {
      live = false;
    };
  }, [load]);
  return <LotBinding id={id} items={items} binding={binding} onClose={onClose} />;
}

export const boundLotsOf = (settings: Settings | null, id: PluginId) => {
  const lots = pluginSection(settings, id).lots;
  return (Array.isArray(lots) ? lots : []) as Record<string, unknown>[];
};

export const balanceOf = (view: Record<string, unknown> | null) => (typeof view?.balance === "number" ? view.balance : null);

export const numberOf = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

// The bounds the program's settings check puts on the supplier sections' numbers. A limit
// above 0 and the order limit not above the daily one are checked on save as well.
const CAPS: Partial<Record<PluginId, Record<string, number>>> = {
  topup: { orderLimit: 100000, dailyLimit: 1000000, minUsd: 1000, balanceAlert: 1000000, usdRub: 100000, lotMarkup: 1000 },
  fox: { orderLimit: 1000000, dailyLimit: 10000000, balanceAlert: 10000000, minMargin: 1000 },
};

export function sectionBounds(id: PluginId, section: Record<string, unknown>, field: string): NumberBounds {
  const max = CAPS[id]?.[field];
  const order = numberOf(section.orderLimit);
  const daily = numberOf(section.dailyLimit);
  if (field === "orderLimit") return { above: true, max: daily !== null && max !== undefined ? Math.min(max, daily) : max };
  if (field === "dailyLimit") return { above: true, min: order ?? 0, max };
  return { max };
}

// One number of the plugin's section, saved when the field loses focus; a team member
// reads it as text.
export function SectionNumber({
  id,
  settings,
  field,
  label,
  hint,
  suffix,
  member,
}: {
  id: PluginId;
  settings: Settings | null;
  field: string;
  label: string;
  hint: ReactNode;
  suffix: string;
  member?: boolean;
}) {
  const section = pluginSection(settings, id);
  const value = numberOf(section[field]);
  if (member) {
    return (
      <div className="field">
        <span className="field-label">{label}</span>
        <b>{value === null ? "не задано" : `${formatNumber(value)} ${suffix}`}</b>
        <small className="hint">{hint}</small>
      </div>
    );
  }
  return (
    <NumberField
      label={label}
      value={value}
      suffix={suffix}
      {...sectionBounds(id, section, field)}
      hint={<small className="hint">{hint}</small>}
      onSave={(next) => void savePluginSection(id, () => ({ [field]: next }))}
    />
  );
}

// One switch of the plugin's section with its explanation.
export function SectionSwitch({
  id,
  settings,
  field,
  label,
  hint,
  disabled,
}: {
  id: PluginId;
  settings: Settings | null;
  field: string;
  label: string;
  hint: string;
  disabled?: boolean;
}) {
  const on = pluginSection(settings, id)[field] === true;
  return (
    <Toggle
      look="plain"
      label={label}
      hint={hint}
      checked={on}
      disabled={disabled}
      onChange={(value) => void savePluginSection(id, () => ({ [field]: value }))}
    />
  );
}

// A section of settings rows; a team member reads them without changing them.
export function SettingsBlock({ title, member, children }: { title: string; member: boolean; children: ReactNode }) {
  return (
    <section className="card pl-section" aria-label={title}>
      <h3>{title}</h3>
      <fieldset className="pl-fields" disabled={member}>
        {children}
      </fieldset>
    </section>
  );
}
