import type { ReactNode } from "react";
import "./controls.css";

export interface SegmentedOption<T> {
  value: T;
  label: ReactNode;
  // The name a screen reader gives the button when the label is a sign or an icon.
  title?: string;
}

// A row of mutually exclusive buttons. `kind` picks the semantics a page needs: a choice
// of value (radio), a filter toggled on (pressed) or tabs.
export function Segmented<T extends string | number | boolean>({
  options,
  value,
  onChange,
  label,
  kind = "radio",
  small,
  disabled,
}: {
  options: readonly SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
  label?: string;
  kind?: "radio" | "pressed" | "tab";
  small?: boolean;
  disabled?: boolean;
}) {
  const groupRole = kind === "radio" ? "radiogroup" : kind === "tab" ? "tablist" : "group";
  return (
    <div className={small ? "segmented small" : "segmented"} role={groupRole} aria-label={label}>
      {/* Keyed by place: a form may offer two choices with one value (an empty one among them). */}
      {options.map((o, i) => {
        const on = o.value === value;
        const state =
          kind === "radio"
            ? { role: "radio", "aria-checked": on }
            : kind === "tab"
              ? { role: "tab", "aria-selected": on }
              : { "aria-pressed": on };
        return (
          <button
            key={i}
            type="button"
            className={on ? "on" : undefined}
            aria-label={o.title}
            title={o.title}
            disabled={disabled}
            onClick={() => !on && onChange(o.value)}
            {...state}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}
