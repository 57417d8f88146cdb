// "Финансы": the marketplace history ("Операции") and the business's profit ("Прибыль").
import { useState } from "react";
import { Operations } from "../finance/Operations";
import { Profit } from "../finance/Profit";
import "../finance/finance.css";

type View = "operations" | "profit";

export default function FinancePage() {
  const [view, setView] = useState<View>("operations");
  return (
    <div className="page-inner">
      <header className="fin-head">
        <h1 className="page-title">Финансы</h1>
        <div className="fin-periods" role="tablist" aria-label="Вид">
          {(
            [
              ["operations", "Операции"],
              ["profit", "Прибыль"],
            ] as const
          ).map(([id, label]) => (
            <button key={id} role="tab" aria-selected={view === id} className={`button small${view === id ? " primary" : ""}`} onClick={() => setView(id)}>
              {label}
            </button>
          ))}
        </div>
      </header>
      {view === "operations" ? <Operations /> : <Profit />}
    </div>
  );
}
