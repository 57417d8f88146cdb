// "Я купил TON/USDT": the purchase rate from what was paid and what arrived.
import { useEffect, useState } from "react";
import { invoke } from "../../ipc/invoke";
import { formatMoney } from "../../lib/format";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { save } from "./premiumParts";
import { purchaseRate } from "./rules";
import { balanceStore } from "./store";

// The rate dialog: roubles paid and coins received; the balance read gives the coins that
// were there before, weighed at the old rate.
export function RateDialog({ coin, oldRate, onClose }: { coin: "ton" | "usdt"; oldRate: number; onClose: () => void }) {
  const name = coin === "ton" ? "TON" : "USDT";
  const [roubles, setRoubles] = useState("");
  const [received, setReceived] = useState("");
  const [balance, setBalance] = useState<number | null>(null);
  const [reading, setReading] = useState(true);
  useEffect(() => {
    let live = true;
    invoke("telegram_balance")
      .then((b) => {
        const rec = b as { balance?: number | null; usdt?: number | null; address?: string };
        if (!live) return;
        const value = coin === "ton" ? rec.balance : rec.usdt;
        setBalance(typeof value === "number" ? value : null);
        if (rec.address) balanceStore.set({ balance: rec as never, error: null, at: Date.now() });
      })
      .catch(() => live && setBalance(null))
      .finally(() => live && setReading(false));
    return () => {
      live = false;
    };
  }, [coin]);
  const parse = (t: string) => Number(t.replace(",", ".").replace(/\s/g, ""));
  const result = purchaseRate({ roubles: parse(roubles), received: parse(received), balance, oldRate });
  const store = () => {
    if (!result || !Number.isFinite(result.rate) || result.rate <= 0) return;
    const at = Math.floor(Date.now() / 1000);
    save(coin === "ton" ? { tonRub: result.rate, tonRubAt: at } : { usdtRub: result.rate, usdtRubAt: at });
    onClose();
  };
  return (
    <Dialog
      title={`Я купил ${name}`}
      subtitle={`Укажите после того, как ${name} пришёл на кошелёк`}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Отмена</Button>
          <Button variant="primary" disabled={!result || !(result.rate > 0)} onClick={store}>
            Сохранить курс
          </Button>
        </>
      }
    >
      <div className="pl-test-form" data-testid="rate-dialog">
        <div className="row">
          <Field label="Сколько рублей отдали">
            <input
              className="input"
              inputMode="decimal"
              aria-label="₽ отдали"
              placeholder="₽ отдали"
              value={roubles}
              onChange={(e) => setRoubles(e.target.value)}
            />
          </Field>
          <Field label={`${name} пришло`}>
            <input
              className="input"
              inputMode="decimal"
              aria-label={`${name} пришло`}
              placeholder={`${name} пришло`}
              value={received}
              onChange={(e) => setReceived(e.target.value)}
            />
          </Field>
        </div>
        {reading ? (
          <p className="muted">Узнаём баланс кошелька…</p>
        ) : balance == null ? (
          <p className="muted small">Баланс не получен, курс посчитан только по этой покупке</p>
        ) : null}
        {result ? (
          <div data-testid="rate-result">
            <p>
              Эта покупка: {formatMoney(result.own, "₽")} за 1 {name}
              {result.oldCoins > 0 && oldRate > 0
                ? `, на кошельке ещё ${formatMoney(result.oldCoins, name, { digits: 4 })} по ${formatMoney(oldRate, "₽")}`
                : ""}
            </p>
            <p>
              <b>Курс закупки станет {formatMoney(result.rate, "₽")}</b>
            </p>
          </div>
        ) : (
          <p className="muted">Сейчас курс закупки {oldRate > 0 ? formatMoney(oldRate, "₽") : "не указан"}</p>
        )}
      </div>
    </Dialog>
  );
}
