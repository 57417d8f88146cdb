import { useState } from "react";
import { Button } from "./Button";
import "./controls.css";

// A secret the seller types or pastes (a key, a proxy with its password, a file of keys):
// hidden by default, with «Показать» where it has to be read back. A long one shows in a
// text area once shown.
export function SecretInput({
  label,
  value,
  onChange,
  placeholder,
  multiline,
  disabled,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  multiline?: boolean;
  disabled?: boolean;
}) {
  const [shown, setShown] = useState(false);
  const common = { "aria-label": label, value, placeholder, disabled, autoComplete: "off", spellCheck: false } as const;
  return (
    <div className="row secret-input">
      {shown && multiline ? (
        <textarea className="input grow" rows={5} {...common} onChange={(e) => onChange(e.target.value)} />
      ) : (
        <input className="input grow" type={shown ? "text" : "password"} {...common} onChange={(e) => onChange(e.target.value)} />
      )}
      <Button variant="ghost" className="secret-toggle" aria-pressed={shown} onClick={() => setShown(!shown)}>
        {shown ? "Скрыть" : "Показать"}
      </Button>
    </div>
  );
}
