import type { ReactNode } from "react";
import "./controls.css";

// A label over one control (input, select, textarea or a row of them), with an optional
// hint and error under it. The control keeps the one control height whatever the layout
// around the field does.
export function Field({
  label,
  hint,
  error,
  children,
  className,
}: {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  return (
    <label className={className ? `field ${className}` : "field"}>
      <span className="field-label">{label}</span>
      {children}
      {hint ? <small className="hint">{hint}</small> : null}
      {error ? <small className="error-text">{error}</small> : null}
    </label>
  );
}
