// A text the automations send to buyers: a length limit with a counter, placeholder chips
// inserted at the cursor, saved trimmed when the field loses focus, and the warnings the
// program would otherwise answer with a refusal on save.
import { useEffect, useId, useRef, useState } from "react";
import { CONFIRM_WARNING, CONTACT_WARNING, buyerTextWarnings, charCount, trimText } from "../lib/textChecks";
import "./BuyerTextField.css";

export const BUYER_TEXT_LIMIT = 2000;

export interface Placeholder {
  token: string;
  label?: string;
}

// The first `limit` characters (code points, so a pair is never split).
function cut(text: string, limit: number): string {
  if (charCount(text) <= limit) return text;
  return Array.from(text).slice(0, limit).join("");
}

export function BuyerTextField({
  label,
  value,
  onSave,
  placeholders = [],
  afterCompletion = false,
  placeholder,
  rows = 3,
  disabled,
  limit = BUYER_TEXT_LIMIT,
}: {
  label: string;
  value: string;
  onSave: (text: string) => void;
  placeholders?: Placeholder[];
  // The text goes out after the order is done, so asking to confirm it is allowed.
  afterCompletion?: boolean;
  placeholder?: string;
  rows?: number;
  disabled?: boolean;
  limit?: number;
}) {
  const id = useId();
  const [draft, setDraft] = useState(value);
  const focused = useRef(false);
  const area = useRef<HTMLTextAreaElement>(null);

  // A value saved elsewhere replaces the draft unless the seller is typing.
  useEffect(() => {
    if (!focused.current) setDraft(value);
  }, [value]);

  const warnings = buyerTextWarnings(draft, afterCompletion);

  const insert = (token: string) => {
    const el = area.current;
    const start = el?.selectionStart ?? draft.length;
    const end = el?.selectionEnd ?? draft.length;
    const next = draft.slice(0, start) + token + draft.slice(end);
    if (charCount(next) > limit) return;
    setDraft(next);
    requestAnimationFrame(() => {
      if (!el) return;
      el.focus();
      el.setSelectionRange(start + token.length, start + token.length);
    });
  };

  const commit = () => {
    focused.current = false;
    const trimmed = trimText(draft);
    if (trimmed !== draft) setDraft(trimmed);
    if (trimmed !== value) onSave(trimmed);
  };

  return (
    <div className="field buyer-text">
      <label htmlFor={id}>{label}</label>
      <textarea
        id={id}
        ref={area}
        className="input textarea"
        rows={rows}
        value={draft}
        placeholder={placeholder}
        disabled={disabled}
        onFocus={() => (focused.current = true)}
        onChange={(e) => setDraft(cut(e.target.value, limit))}
        onBlur={commit}
      />
      <div className="row spread">
        <div className="row buyer-chips">
          {placeholders.map((p) => (
            <button
              key={p.token}
              type="button"
              className="chip placeholder-chip"
              title={p.label}
              disabled={disabled}
              // Keep the caret where it is: a click must not blur the field first.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => insert(p.token)}
            >
              {p.token}
            </button>
          ))}
        </div>
        <span className="hint counter" aria-label="Длина текста">
          {charCount(draft)} / {limit}
        </span>
      </div>
      {warnings.contact && (
        <p className="hint bad" role="alert">
          {CONTACT_WARNING}
        </p>
      )}
      {warnings.confirm && (
        <p className="hint bad" role="alert">
          {CONFIRM_WARNING}
        </p>
      )}
    </div>
  );
}
