import type { KeyboardEvent, ReactNode } from "react";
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
  // Tabs and radios are one stop for Tab; the arrows, Home and End move the choice along.
  const roving = kind !== "pressed";
  const chosen = options.findIndex((o) => o.value === value);
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!roving || disabled || !options.length) return;
    const at = Math.max(0, chosen);
    const last = options.length - 1;
    const next =
      e.key === "ArrowRight" || e.key === "ArrowDown"
        ? at === last
          ? 0
          : at + 1
        : e.key === "ArrowLeft" || e.key === "ArrowUp"
          ? at === 0
            ? last
            : at - 1
          : e.key === "Home"
            ? 0
            : e.key === "End"
              ? last
              : null;
    if (next === null) return;
    e.preventDefault();
    const buttons = e.currentTarget.querySelectorAll<HTMLButtonElement>("button");
    buttons[next]?.focus();
    if (next !== chosen) onChange(options[next].value);
  };
  return (
    <div className={small ? "segmented small" : "segmented"} role={groupRole} aria-label={label} onKeyDown={onKey}>
      {/* Keyed by place: a form may offer two choices with one value (an empty one among them). */}
      {options.map((o, i) => {
        const on = o.value === value;
        const state = kind === "radio" ? { role: "radio", "aria-checked": on } : kind === "tab" ? { role: "tab", "aria-selected": on } : { "aria-pressed": on };
        return (
          <button
            key={i}
            type="button"
            className={on ? "on" : undefined}
            aria-label={o.title}
            title={o.title}
            disabled={disabled}
            tabIndex={roving ? (on || (chosen < 0 && i === 0) ? 0 : -1) : undefined}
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
