// One field of the section's form, drawn by its kind.
import { Segmented } from "../../ui/Segmented";
import type { Control } from "./model";

export function ControlInput({ c, value, set, error }: { c: Control; value: string; set: (v: string) => void; error?: string }) {
  const id = `f-${c.name}`;
  let input;
  switch (c.kind.type) {
    case "select":
      input = (
        <select id={id} className="input" value={value} onChange={(e) => set(e.target.value)}>
          {(c.kind.options ?? []).map((o, i) => (
            <option key={i} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      );
      break;
    case "radio":
      input = <Segmented label={c.label} value={value} onChange={set} options={(c.kind.options ?? []).map((o) => ({ value: o.value, label: o.label }))} />;
      break;
    case "checkbox":
      input = <input id={id} type="checkbox" checked={value === "on"} onChange={(e) => set(e.target.checked ? "on" : "")} />;
      break;
    case "textarea":
      input = <textarea id={id} className="input" rows={4} value={value} placeholder={c.placeholder ?? undefined} onChange={(e) => set(e.target.value)} />;
      break;
    case "range": {
      const [from = "", to = ""] = value.split("-");
      input = (
        <span className="row">
          <input className="input" aria-label={`${c.label} от`} placeholder="от" value={from} onChange={(e) => set(`${e.target.value}-${to}`)} />
          <input className="input" aria-label={`${c.label} до`} placeholder="до" value={to} onChange={(e) => set(`${from}-${e.target.value}`)} />
        </span>
      );
      break;
    }
    default:
      input = (
        <span className="row">
          <input
            id={id}
            className="input"
            inputMode={c.kind.type === "number" ? "decimal" : undefined}
            value={value}
            placeholder={c.placeholder ?? undefined}
            onChange={(e) => set(e.target.value)}
          />
          {c.unit ? <span className="muted">{c.unit}</span> : null}
        </span>
      );
  }
  return (
    <div className="field">
      <label htmlFor={id}>{c.label}</label>
      {input}
      {c.help ? <span className="muted small">{c.help}</span> : null}
      {error ? <span className="error small">{error}</span> : null}
    </div>
  );
}
