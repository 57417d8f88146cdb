// "Финансы": the marketplace history ("Операции") and the business's profit ("Прибыль").
import { useState } from "react";
import { Operations } from "../finance/Operations";
import { Profit } from "../finance/Profit";
import "../finance/finance.css";
import { Segmented } from "../ui/Segmented";

type View = "operations" | "profit";

export default function FinancePage() {
  const [view, setView] = useState<View>("operations");
  return (
    <div className="page-inner">
      <header className="fin-head">
        <h1 className="page-title">Финансы</h1>
        <Segmented
          kind="tab"
          label="Вид"
          value={view}
          onChange={setView}
          options={[
            { value: "operations", label: "Операции" },
            { value: "profit", label: "Прибыль" },
          ]}
        />
      </header>
      {view === "operations" ? <Operations /> : <Profit />}
    </div>
  );
}
