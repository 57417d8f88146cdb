import type { ReactNode } from "react";
import { Switch } from "./Switch";
import "./controls.css";

// A setting that is on or off: its name, what it does, and the switch. `setting` is the
// settings page's row; `plain` the plugin pages' line. `children` go under the hint, `aside`
// before the switch. Where the switch may be off for a reason, `switchTitle` (null when there
// is none) tells it on hover.
export function Toggle({
  label,
  hint,
  checked,
  onChange,
  disabled,
  look = "setting",
  className,
  aside,
  switchTitle,
  children,
}: {
  label: string;
  hint: ReactNode;
  checked: boolean;
  onChange: (value: boolean) => void;
  disabled?: boolean;
  look?: "setting" | "plain";
  className?: string;
  aside?: ReactNode;
  switchTitle?: string | null;
  children?: ReactNode;
}) {
  const knob = <Switch label={label} checked={checked} disabled={disabled} onChange={onChange} />;
  const toggle = switchTitle === undefined ? knob : <span title={switchTitle ?? undefined}>{knob}</span>;
  if (look === "plain") {
    return (
      <div className={`row ${className ?? "pl-work"}`}>
        <span className="grow">
          <b>{label}</b>
          <span className="muted small pl-block">{hint}</span>
          {children}
        </span>
        {aside}
        {toggle}
      </div>
    );
  }
  return (
    <div className={["setting-row", disabled ? "disabled" : "", className ?? ""].filter(Boolean).join(" ")}>
      <div className="grow">
        <div className="setting-title">{label}</div>
        <div className="muted small">{hint}</div>
        {children}
      </div>
      {aside}
      {toggle}
    </div>
  );
}
