// The DORade key of the rental plugin, the currency it is paid in and its balance.
import { useEffect, useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { timeOfDay, toDate } from "../../lib/format";
import { useStore } from "../../lib/store";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Field } from "../../ui/Field";
import { dismissToast, toast, toastFailure } from "../../ui/toast";
import { rentBalance, rentProducts, statusStores } from "../stores";
import { balanceText } from "./balance";
import { RENT_SITE } from "./summary";
import "./rent.css";
import { useBusy } from "../../ui/useBusy";
import { saveRent } from "./save";

type Rec = Record<string, unknown>;

const KEY_PLACEHOLDER = "API-ключ DORade, начинается с «dr_»";

export function KeySection({ view, member, pay }: { view: Rec | null; member: boolean; pay: string }) {
  const balance = useStore(rentBalance.store, (s) => s);
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  const connected = !!view?.key;
  useEffect(() => {
    if (connected) void rentBalance.get();
  }, [connected]);

  const save = async () => {
    setBusy(true);
    const wait = toast.info("Проверяем ключ DORade");
    try {
      const answer = await invoke("rent_key_save", { key: key.trim() });
      setKey("");
      // The check's answer is the balance.
      const money = balanceText(answer, pay);
      toast.success("DORade подключён", money ? `Баланс ${money}` : undefined);
      rentBalance.put(answer);
      await statusStores.rent.refresh();
      void rentProducts.get(true);
    } catch (reason) {
      const e = normalizeError(reason);
      if (e.kind === "timeout") toast.error(`Сервер не ответил: ${e.message}. Пробуем ещё раз`);
      else toastFailure("Ключ не подключился", reason);
    } finally {
      dismissToast(wait);
      setBusy(false);
    }
  };
  const forgetNow = async () => {
    try {
      const view = await invoke("rent_key_forget");
      rentBalance.reset();
      rentProducts.reset();
      if (view && typeof view === "object") statusStores.rent.apply(view);
      else await statusStores.rent.refresh();
    } catch (reason) {
      toastFailure("Ключ не забылся", reason);
    }
  };
  const [, runForget] = useBusy();
  const forget = () => runForget(() => forgetNow());
  const shown = balanceText(balance.data, pay);

  if (member && !connected) {
    return (
      <section className="card pl-section" aria-label="Ключ DORade">
        <h3>Ключ DORade</h3>
        <p className="muted">DORade ещё не подключён. Ключ API подключает владелец аккаунта</p>
      </section>
    );
  }
  return (
    <section className="card pl-section rent-key" aria-label="Ключ DORade">
      <h3>Ключ DORade</h3>
      {connected ? (
        <>
          <div className="row pl-work">
            <span className="grow" data-testid="rent-balance">
              <b>Баланс {String(balance.data?.username ?? "")}</b>
              <span className="pl-block">
                {shown ?? (balance.loading ? "загружаем…" : balance.error ? `не загрузился: ${balance.error.message}` : "загружаем…")}
              </span>
              {balance.loadedAt ? <span className="muted small pl-block">обновлён {timeOfDay(toDate(balance.loadedAt / 1000))}</span> : null}
            </span>
            <Button small disabled={balance.loading} onClick={() => void rentBalance.get(true)}>
              Обновить баланс
            </Button>
            {member ? null : (
              <ConfirmButton className={buttonClass({ small: true })} confirm="Новые аренды не выдадутся. Забыть?" onConfirm={() => void forget()}>
                Забыть ключ
              </ConfirmButton>
            )}
          </div>
          {member ? null : (
            <Field label="Чем платить DORade" hint="С какого баланса DORade списывает аренду">
              <select
                className="input rent-select"
                aria-label="Чем платить DORade"
                value={pay}
                onChange={(e) => void saveRent(() => ({ payCurrency: e.target.value }))}
              >
                <option value="RUB">Рубли</option>
                <option value="USD">Доллары</option>
              </select>
            </Field>
          )}
        </>
      ) : (
        <>
          <div className="row pl-bind">
            <Field label="API-ключ DORade" className="grow">
              <input className="input" type="password" autoComplete="off" placeholder={KEY_PLACEHOLDER} value={key} onChange={(e) => setKey(e.target.value)} />
            </Field>
            <Button variant="primary" disabled={busy || !key.trim()} onClick={() => void save()}>
              Подключить
            </Button>
          </div>
          <p className="muted small">
            Ключ создаётся на {RENT_SITE} в разделе для разработчиков. Лаунчер проверит его запросом баланса, сохранит в связке ключей системы и передаст
            серверу в зашифрованном виде
          </p>
        </>
      )}
    </section>
  );
}
