// The Twiboost connection: the key form before it, the balance and actions after.
import { useState } from "react";
import { invoke } from "../../ipc/invoke";
import { timeOfDay, toDate } from "../../lib/format";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Field } from "../../ui/Field";
import { toast } from "../../ui/toast";
import { smmServices } from "../stores";
import { openOnceWith } from "../parts/openOnce";
import { balanceOf, guarded, money, store, type Rec } from "./pageParts";

export function KeyForm() {
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  return (
    <section className="card pl-section" aria-label="Подключите Twiboost">
      <h3>Подключите Twiboost</h3>
      <p className="muted">
        Twiboost выполняет заказы: подписчики, просмотры, реакции и другое. Пополните там баланс в рублях, а лаунчер будет запускать заказы ваших покупателей
        сам. Ключ хранится в защищённом хранилище и на сервере в зашифрованном виде.
      </p>
      <form
        className="smm-key"
        onSubmit={(e) => {
          e.preventDefault();
          if (!key.trim() || busy) return;
          setBusy(true);
          void guarded(async () => {
            const answer = await invoke("smm_key_save", { key: key.trim() });
            toast.success("Twiboost подключён", `Баланс ${money(answer.amount, answer.currency)}`);
            setKey("");
            await store.refresh();
          }).finally(() => setBusy(false));
        }}
      >
        <Field label="API-ключ Twiboost">
          <input className="input" type="password" autoComplete="off" value={key} onChange={(e) => setKey(e.target.value)} />
        </Field>
        <div className="row">
          <Button type="submit" variant="primary" disabled={!key.trim() || busy}>
            Подключить
          </Button>
          <Button variant="ghost" onClick={() => openOnceWith("smm:api", () => invoke("smm_open", { page: "api" }))}>
            Где взять ключ
          </Button>
        </div>
      </form>
    </section>
  );
}

export function Connected({ view, member }: { view: Rec; member: boolean }) {
  const [busy, setBusy] = useState(false);
  const balance = balanceOf(view);
  const at = typeof view.balanceAt === "number" ? view.balanceAt : null;
  const broken = view.key === false || view.keyOk === false || view.keyState === "refused";
  const run = (what: () => Promise<void>, failure?: string) => {
    if (busy) return;
    setBusy(true);
    void guarded(what, failure).finally(() => setBusy(false));
  };
  const settle = async (answer: unknown) => {
    if (answer && typeof answer === "object" && "connected" in (answer as object)) store.apply(answer);
    else await store.refresh();
  };
  return (
    <section className="card pl-section smm-head" aria-label="Twiboost">
      <div className="row">
        <span className={`pl-badge ${broken ? "bad" : "good"}`}>{broken ? "Ключ не работает" : "Подключён"}</span>
        <span className="grow" data-testid="smm-balance">
          {balance && at ? (
            <>
              Баланс <b>{money(balance.amount, balance.currency)}</b>
              <span className="muted small"> · обновлён {timeOfDay(toDate(at))}</span>
            </>
          ) : balance ? (
            <>
              Баланс <b>{money(balance.amount, balance.currency)}</b>
            </>
          ) : (
            <span className="muted">Баланс обновится, когда сервер проверит ключ</span>
          )}
        </span>
      </div>
      {member ? null : (
        <div className="row">
          <Button small onClick={() => openOnceWith("smm:topup", () => invoke("smm_open", { page: "topup" }))}>
            Пополнить
          </Button>
          <Button small disabled={busy} onClick={() => run(async () => settle(await invoke("smm_balance")), "Баланс не обновился")}>
            Обновить баланс
          </Button>
          <ConfirmButton
            className={buttonClass({ small: true })}
            confirm="Отключить"
            disabled={busy}
            onConfirm={() =>
              run(async () => {
                const answer = await invoke("smm_key_forget");
                toast.success("Twiboost отключён");
                smmServices.reset();
                await settle(answer);
              })
            }
          >
            Отключить Twiboost
          </ConfirmButton>
        </div>
      )}
    </section>
  );
}
