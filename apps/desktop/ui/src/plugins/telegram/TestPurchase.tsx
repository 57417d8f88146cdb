// "Купить для проверки" on the Premium tab.
import { useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { formatMoney } from "../../lib/format";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { Notice } from "../../ui/Notice";
import { Segmented } from "../../ui/Segmented";
import { statusStores } from "../stores";
import type { TelegramQuote } from "./types";
import { MIN_STARS, PREMIUM_MONTHS, type TelegramProduct } from "./product";

// "Купить для проверки": the price first, then the purchase for that price.
export function TgTestPurchase({ onClose }: { onClose: () => void }) {
  const [kind, setKind] = useState<"premium" | "stars">("stars");
  const [months, setMonths] = useState(3);
  const [stars, setStars] = useState(String(MIN_STARS));
  const [username, setUsername] = useState("");
  const [quote, setQuote] = useState<TelegramQuote | null>(null);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const quantity = Number(stars);
  const product: TelegramProduct | null =
    kind === "premium" ? { kind, months } : Number.isInteger(quantity) && quantity >= MIN_STARS ? { kind, quantity } : null;
  const reset = () => {
    setQuote(null);
    setResult(null);
    setError(null);
  };
  const ask = async () => {
    if (!product || busy) return;
    setBusy(true);
    reset();
    try {
      setQuote(await invoke("telegram_quote", { product, username: username.trim().replace(/^@/, "") }));
    } catch (reason) {
      setError(normalizeError(reason).message);
    } finally {
      setBusy(false);
    }
  };
  const buy = async () => {
    if (!product || !quote || busy) return;
    setBusy(true);
    try {
      const answer = await invoke("telegram_test", { product, username: username.trim().replace(/^@/, "") });
      statusStores.telegram.apply(answer?.status ?? null);
      const state = typeof answer?.job === "object" && answer.job ? answer.job.status : answer?.state;
      setResult(state === "delivered" || state === "done" ? "Выдано" : state === "unconfirmed" ? "Проверьте результат" : "Смотрите список выдач");
      void statusStores.telegram.refresh();
    } catch (reason) {
      setError(normalizeError(reason).message);
    } finally {
      setBusy(false);
    }
  };
  const price = typeof quote?.price === "number" ? formatMoney(quote.price, typeof quote.currency === "string" ? quote.currency : "TON", { digits: 4 }) : null;
  return (
    <Dialog title="Покупка для проверки" subtitle="Покупка с вашего TON-кошелька без заказа Zuvelo" onClose={onClose}>
      <div className="pl-test-form" data-testid="tg-test">
        <Notice>
          <b>Это настоящая покупка, а не тест.</b> TON спишутся с кошелька, а указанный ник сразу получит звёзды или Premium. Отменить покупку и вернуть TON
          нельзя.
        </Notice>
        <Segmented
          label="Товар"
          value={kind}
          onChange={(v) => {
            setKind(v);
            reset();
          }}
          options={[
            { value: "stars", label: "Звёзды" },
            { value: "premium", label: "Premium" },
          ]}
        />
        {kind === "premium" ? (
          <Segmented
            label="Срок Premium"
            value={months}
            onChange={(v) => {
              setMonths(v);
              reset();
            }}
            options={PREMIUM_MONTHS.map((m) => ({ value: m, label: `${m} мес.` }))}
          />
        ) : (
          <Field label="Звёзд" hint={`Fragment продаёт от ${MIN_STARS} звёзд`}>
            <input
              className="input"
              inputMode="numeric"
              aria-label="Звёзд"
              value={stars}
              onChange={(e) => {
                setStars(e.target.value);
                reset();
              }}
            />
          </Field>
        )}
        <Field label="Ник получателя">
          <input
            className="input"
            aria-label="Ник получателя"
            placeholder="ник получателя, например свой"
            value={username}
            onChange={(e) => {
              setUsername(e.target.value);
              reset();
            }}
          />
        </Field>
        <p className="muted small">
          Сначала узнайте цену: Fragment проверит ник и посчитает стоимость. Деньги спишутся только после второй кнопки. Лимиты на заказ и на сутки действуют и
          здесь.
        </p>
        <div className="row">
          <Button disabled={!product || !username.trim() || busy} onClick={() => void ask()}>
            Узнать цену
          </Button>
          {quote && price ? (
            <Button variant="primary" disabled={busy || !!result} onClick={() => void buy()}>
              Купить за {price}
            </Button>
          ) : null}
        </div>
        {quote && typeof quote.name === "string" ? <p className="muted">Получатель: {quote.name}</p> : null}
        {result ? (
          <Notice tone="info" data-testid="tg-test-result">
            {result}
          </Notice>
        ) : null}
        {error ? <Notice alert>{error}</Notice> : null}
      </div>
    </Dialog>
  );
}
