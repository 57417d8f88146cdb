import { useEffect, useRef, useState } from "react";
import { formatDate, LOCALE } from "../lib/format";
import "./controls.css";
import { Button } from "./Button";

// A day as "2026-12-18", local time.
export const dayKey = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
const fromKey = (key: string) => {
  const [y, m, d] = key.split("-").map(Number);
  return new Date(y, m - 1, d);
};

// The days a month's page shows: whole weeks from Monday, the neighbours' days greyed.
export function monthGrid(year: number, month: number): { key: string; day: number; inMonth: boolean }[] {
  const first = new Date(year, month, 1);
  const start = new Date(year, month, 1 - ((first.getDay() + 6) % 7));
  const last = new Date(year, month + 1, 0);
  const cells: { key: string; day: number; inMonth: boolean }[] = [];
  for (const d = start; d <= last || cells.length % 7 !== 0; d.setDate(d.getDate() + 1)) {
    cells.push({ key: dayKey(d), day: d.getDate(), inMonth: d.getMonth() === month });
  }
  return cells;
}

const WEEKDAYS = ["Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"];
const monthTitle = (year: number, month: number) => {
  const text = new Intl.DateTimeFormat(LOCALE, { month: "long", year: "numeric" }).format(new Date(year, month, 1));
  return text.charAt(0).toUpperCase() + text.slice(1).replace(/\s*г\.$/, "");
};

// A date field in Russian whatever the browser's language: the chosen day or "Выберите дату",
// and a month page to pick from.
export function DatePicker({
  value,
  onChange,
  label,
  today = () => new Date(),
}: {
  value: string;
  onChange: (value: string) => void;
  label: string;
  today?: () => Date;
}) {
  const [open, setOpen] = useState(false);
  const shown = value ? fromKey(value) : today();
  const [page, setPage] = useState({ year: shown.getFullYear(), month: shown.getMonth() });
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => !box.current?.contains(e.target as Node) && setOpen(false);
    const key = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", away);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", away);
      document.removeEventListener("keydown", key);
    };
  }, [open]);
  const move = (months: number) =>
    setPage((p) => {
      const d = new Date(p.year, p.month + months, 1);
      return { year: d.getFullYear(), month: d.getMonth() };
    });
  const pick = (key: string) => {
    onChange(key);
    setOpen(false);
  };
  const now = dayKey(today());
  return (
    <div className="date-picker" ref={box}>
      <button
        type="button"
        className="input date-picker-field"
        aria-label={label}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => {
          setPage({ year: shown.getFullYear(), month: shown.getMonth() });
          setOpen(!open);
        }}
      >
        {value ? formatDate(fromKey(value)) : <span className="muted">Выберите дату</span>}
      </button>
      {open ? (
        <div className="date-picker-pop" role="dialog" aria-label={label}>
          <div className="date-picker-head">
            <button type="button" className="icon-button" aria-label="Предыдущий год" title="Предыдущий год" onClick={() => move(-12)}>
              «
            </button>
            <button type="button" className="icon-button" aria-label="Предыдущий месяц" title="Предыдущий месяц" onClick={() => move(-1)}>
              ‹
            </button>
            <strong className="grow">{monthTitle(page.year, page.month)}</strong>
            <button type="button" className="icon-button" aria-label="Следующий месяц" title="Следующий месяц" onClick={() => move(1)}>
              ›
            </button>
            <button type="button" className="icon-button" aria-label="Следующий год" title="Следующий год" onClick={() => move(12)}>
              »
            </button>
          </div>
          <div className="date-picker-grid" role="grid">
            {WEEKDAYS.map((w) => (
              <span key={w} className="muted small">
                {w}
              </span>
            ))}
            {monthGrid(page.year, page.month).map((c) => (
              <button
                key={c.key}
                type="button"
                className={[c.inMonth ? "" : "other", c.key === value ? "on" : "", c.key === now ? "today" : ""].filter(Boolean).join(" ") || undefined}
                aria-label={formatDate(fromKey(c.key), true)}
                aria-pressed={c.key === value}
                onClick={() => pick(c.key)}
              >
                {c.day}
              </button>
            ))}
          </div>
          <div className="row spread">
            <Button variant="ghost" small onClick={() => pick(now)}>
              Сегодня
            </Button>
            <Button variant="ghost" small onClick={() => pick("")}>
              Очистить
            </Button>
          </div>
        </div>
      ) : null}
    </div>
  );
}
