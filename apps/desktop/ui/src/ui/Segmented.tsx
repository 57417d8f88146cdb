import type { KeyboardEvent, ReactNode } from "react";
import { useArrowKeys } from "./useArrowKeys";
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
  const arrows = useArrowKeys<HTMLDivElement>({
    axis: "both",
    off: !roving || disabled,
    items: (group) => [...group.querySelectorAll<HTMLButtonElement>(":scope > button")],
    current: () => Math.max(0, chosen),
    onMove: (next) => next !== chosen && onChange(options[next].value),
  });
  // Inside a menu only the left and right arrows are the choice's: up, down, Home and End
  // move between the menu's items.
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight" && e.currentTarget.closest('[role="menu"]')) return;
    arrows(e);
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
