import { useId, type ReactNode } from "react";
import "./controls.css";

// A label over one control (input, select, textarea or a row of them), with an optional
// hint and error under it. The control keeps the one control height whatever the layout
// around the field does. A field of several controls (chips, a select beside an input, a
// value with its button) is a `group`: a <label> would hand every click on its text to
// its first control.
export function Field({
  label,
  hint,
  error,
  children,
  className,
  group,
}: {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  children: ReactNode;
  className?: string;
  group?: boolean;
}) {
  const id = useId();
  const classes = className ? `field ${className}` : "field";
  const tail = (
    <>
      {hint ? <small className="hint">{hint}</small> : null}
      {error ? <small className="error-text">{error}</small> : null}
    </>
  );
  if (group) {
    return (
      <div className={classes} role="group" aria-labelledby={id}>
        <span className="field-label" id={id}>
          {label}
        </span>
        {children}
        {tail}
      </div>
    );
  }
  return (
    <label className={classes}>
      <span className="field-label">{label}</span>
      {children}
      {tail}
    </label>
  );
}
