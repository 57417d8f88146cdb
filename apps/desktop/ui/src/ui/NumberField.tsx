import { useEffect, useId, useState, type ReactNode } from "react";
import { formatNumber, inputNumber, parseDecimal } from "../lib/format";
import "./controls.css";

export interface NumberBounds {
  min?: number;
  // The value must be above `min`, not equal to it (a limit of 0 stops every order).
  above?: boolean;
  max?: number;
  integer?: boolean;
}

export type NumberCheck = { ok: true; value: number } | { ok: false; why: string };

// A typed number against its bounds: the reason it is refused, or the value to save.
export function checkNumber(text: string, bounds: NumberBounds = {}): NumberCheck {
  const parsed = parseDecimal(text);
  if (parsed === null) return { ok: false, why: "Нужно число, например 1,5" };
  const { min = 0, above = false, max, integer = false } = bounds;
  if (integer && !Number.isInteger(parsed)) return { ok: false, why: "Нужно целое число" };
  if (above ? parsed <= min : parsed < min) return { ok: false, why: above ? `Нужно больше ${formatNumber(min, 8)}` : `Не меньше ${formatNumber(min, 8)}` };
  if (max !== undefined && parsed > max) return { ok: false, why: `Не больше ${formatNumber(max, 8)}` };
  return { ok: true, value: parsed };
}

// The input of a number typed freely and saved when it loses focus or on Enter. Input that
// is not a number, or lies outside the bounds, is not saved: the last good value comes back
// with the reason beside the field. An empty field calls `onClear` when there is one (a value
// that may be unset), and is refused like any other text when there is not.
export function NumberInput({
  label,
  value,
  onSave,
  onClear,
  id: givenId,
  className,
  placeholder,
  disabled,
  ...bounds
}: {
  label: string;
  value: number | null | undefined;
  onSave: (value: number) => void;
  onClear?: () => void;
  id?: string;
  className?: string;
  placeholder?: string;
  disabled?: boolean;
} & NumberBounds) {
  const ownId = useId();
  const id = givenId ?? ownId;
  const shown = typeof value === "number" && Number.isFinite(value) ? inputNumber(value) : "";
  const [draft, setDraft] = useState(shown);
  const [why, setWhy] = useState<string | null>(null);
  useEffect(() => setDraft(shown), [shown]);
  const commit = () => {
    if (draft.trim() === shown) return setDraft(shown);
    if (draft.trim() === "" && onClear) {
      setWhy(null);
      return onClear();
    }
    const check = checkNumber(draft, bounds);
    if (!check.ok) {
      setWhy(check.why);
      setDraft(shown);
      return;
    }
    setWhy(null);
    setDraft(inputNumber(check.value));
    if (check.value !== value) onSave(check.value);
  };
  return (
    <>
      <input
        id={id}
        aria-label={label}
        className={className ? `input number-input ${className}` : "input number-input"}
        inputMode="decimal"
        value={draft}
        placeholder={placeholder}
        disabled={disabled}
        aria-invalid={why ? true : undefined}
        aria-describedby={why ? `${id}-why` : undefined}
        onChange={(e) => {
          setDraft(e.target.value);
          setWhy(null);
        }}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") commit();
        }}
      />
      {why ? (
        <small id={`${id}-why`} className="error-text" role="alert">
          {why}
        </small>
      ) : null}
    </>
  );
}

// A labelled number field: the label over the input, a unit beside it, a hint under it.
export function NumberField({
  label,
  value,
  onSave,
  hint,
  suffix,
  disabled,
  ...bounds
}: {
  label: string;
  value: number | null | undefined;
  onSave: (value: number) => void;
  hint?: ReactNode;
  suffix?: string;
  disabled?: boolean;
} & NumberBounds) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <div className="row">
        <NumberInput id={id} label={label} value={value} onSave={onSave} disabled={disabled} {...bounds} />
        {suffix && <span className="muted">{suffix}</span>}
      </div>
      {hint}
    </div>
  );
}
