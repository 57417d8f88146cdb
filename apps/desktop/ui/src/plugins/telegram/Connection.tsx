// "Подключение": the TON wallet (its phrase dialog, address, balance, forgetting it), the
// Fragment sign-in through the controlled browser and the optional toncenter key.
import { useEffect, useRef, useState } from "react";
import { invoke, listen, normalizeError } from "../../ipc/invoke";
import { copyText } from "../../lib/clipboard";
import { formatNumber, timeOfDay } from "../../lib/format";
import { useStore } from "../../lib/store";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { toast, toastFailure } from "../../ui/toast";
import { statusStores } from "../stores";
import { phraseWords, shortAddress } from "./rules";
import { balanceFor, balanceStore, loadBalance, walletAddress, type WalletBalance } from "./store";
import { useBusy } from "../../ui/useBusy";
import { Notice } from "../../ui/Notice";

const VERSIONS: Record<string, string> = { v5r1: "W5", v4r2: "V4R2" };

// The phrase lives only in this dialog's field: never in a store, a toast or an error.
export function PhraseDialog({ onClose }: { onClose: () => void }) {
  const [phrase, setPhrase] = useState("");
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<WalletBalance | null>(null);
  const words = phraseWords(phrase);
  const close = () => {
    setPhrase("");
    onClose();
  };
  const send = async () => {
    if (!words.ok || busy) return;
    setBusy(true);
    setError(null);
    try {
      const wallet = await invoke("telegram_wallet_save", { mnemonic: phrase.trim().split(/\s+/).join(" ") });
      setPhrase("");
      setDone(wallet);
      balanceStore.set({ balance: wallet, error: null, at: Date.now() });
      void statusStores.telegram.refresh();
    } catch (reason) {
      // The program's message, never the phrase.
      setError(normalizeError(reason).message || "Кошелёк не подключился");
    } finally {
      setBusy(false);
    }
  };
  if (done) {
    return (
      <Dialog
        title="Кошелёк подключён"
        onClose={close}
        footer={
          <Button variant="primary" onClick={close}>
            Готово
          </Button>
        }
      >
        <p data-testid="wallet-done">
          <b>{shortAddress(done.address)}</b> · {VERSIONS[done.version ?? ""] ?? done.version}
        </p>
        <p className="muted">Сверьте адрес с приложением кошелька</p>
      </Dialog>
    );
  }
  return (
    <Dialog
      title="Подключить TON-кошелёк"
      subtitle="С него лаунчер оплачивает Premium и звёзды на Fragment"
      onClose={close}
      footer={
        <>
          <Button onClick={close}>Отмена</Button>
          <Button variant="primary" disabled={!words.ok || busy} onClick={() => void send()}>
            Подключить
          </Button>
        </>
      }
    >
      <div className="pl-test-form">
        <Notice>
          <b>Только отдельный кошелёк для продаж.</b> Создайте новый кошелёк, например в Tonkeeper, и держите на нём сумму на несколько заказов. Основной
          кошелёк не подключайте: фраза даёт полный доступ к деньгам.
        </Notice>
        <Field
          group
          label="Секретная фраза"
          hint={words.count && !words.ok ? <span className="tone-warning">{`Слов: ${words.count}, нужно 12 или 24`}</span> : "12 или 24 слова через пробел"}
        >
          <div className="row tg-phrase">
            {shown ? (
              <textarea
                className="input grow"
                aria-label="Секретная фраза"
                rows={3}
                value={phrase}
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => setPhrase(e.target.value)}
              />
            ) : (
              <input
                className="input grow"
                type="password"
                aria-label="Секретная фраза"
                value={phrase}
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => setPhrase(e.target.value)}
              />
            )}
            <Button small variant="ghost" onClick={() => setShown(!shown)}>
              {shown ? "Скрыть" : "Показать"}
            </Button>
          </div>
        </Field>
        <p className="muted small">
          Подходит фраза TON-кошелька из 24 слов и мультивалютного из 12 слов (берётся первый счёт). Версию кошелька, W5 или V4R2, лаунчер выберет по балансу.
        </p>
        {busy ? <p className="muted">Ищем кошелёк этой фразы…</p> : null}
        {error ? <Notice alert>{error}</Notice> : null}
      </div>
    </Dialog>
  );
}

type Step = { telegram: boolean; wallet: boolean };

function FragmentDialog({ onClose }: { onClose: () => void }) {
  const [step, setStep] = useState<Step>({ telegram: false, wallet: false });
  const [state, setState] = useState<"running" | "done" | "failed">("running");
  const [error, setError] = useState<string | null>(null);
  const started = useRef(false);
  useEffect(() => {
    const stop = listen<Step>("fragment-login", (p) => setStep({ telegram: p?.telegram === true, wallet: p?.wallet === true }));
    if (!started.current) {
      started.current = true;
      invoke("telegram_fragment_login")
        .then((view) => {
          statusStores.telegram.apply(view);
          // Only a status that says the session is there is a sign-in.
          if ((view as { fragment?: unknown } | null)?.fragment === true) return setState("done");
          setError("Fragment не подтвердил вход. Выполните оба шага в окне Fragment и попробуйте ещё раз");
          setState("failed");
        })
        .catch((reason) => {
          setError(normalizeError(reason).message);
          setState("failed");
        });
    }
    return stop;
  }, []);
  return (
    <Dialog
      title={state === "done" ? "Fragment подключён" : "Вход в Fragment"}
      onClose={onClose}
      footer={<Button onClick={onClose}>{state === "running" ? "Свернуть" : state === "done" ? "Готово" : "Закрыть"}</Button>}
    >
      {state === "done" ? (
        <p>Вход выполнен, сессия зашифрована на сервере</p>
      ) : (
        <div className="pl-test-form">
          {state === "running" ? <p>Ждём, пока вы выполните оба шага в окне Fragment</p> : null}
          <ol className="tg-steps" data-testid="fragment-steps">
            <li className={step.telegram ? "ok" : ""}>Войдите через Telegram {step.telegram ? "· готово" : ""}</li>
            <li className={step.wallet ? "ok" : ""}>Подключите кошелёк {step.wallet ? "· готово" : ""}</li>
          </ol>
          {error ? <Notice alert>{error}</Notice> : null}
        </div>
      )}
    </Dialog>
  );
}

function ApiKey() {
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  const save = async (value: string) => {
    setBusy(true);
    try {
      const view = await invoke("telegram_api_key", { key: value });
      statusStores.telegram.apply(view);
      setKey("");
      toast.success(value ? "Ключ сохранён" : "Ключ убран");
    } catch (reason) {
      toastFailure("Ключ не сохранён", reason);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="tg-block">
      <b>Ключ toncenter, необязательно</b>
      <p className="muted small">Через toncenter лаунчер узнаёт баланс и отправляет платежи. Без ключа он отвечает раз в секунду, для продаж этого хватает</p>
      <div className="row">
        <input className="input grow" type="password" aria-label="Ключ toncenter" value={key} autoComplete="off" onChange={(e) => setKey(e.target.value)} />
        <Button disabled={busy || !key.trim()} onClick={() => void save(key.trim())}>
          Сохранить
        </Button>
        <ConfirmButton confirm="Убрать ключ?" disabled={busy} onConfirm={() => void save("")}>
          Убрать
        </ConfirmButton>
      </div>
    </div>
  );
}

export function balanceLine(b: WalletBalance | null): string {
  if (!b) return "—";
  const parts = [
    b.balance != null ? `${formatNumber(b.balance, 4)} TON` : null,
    b.usdt != null && b.usdt > 0 ? `${formatNumber(b.usdt, 2)} USDT` : null,
  ].filter(Boolean);
  return parts.join(" · ") || "0 TON";
}

export function Connection({ view, member }: { view: Record<string, unknown> | null; member: boolean }) {
  const address = walletAddress(view);
  const balanceState = useStore(balanceStore, (s) => s);
  const balance = address && balanceState.balance?.address === address ? balanceState.balance : null;
  const [phrase, setPhrase] = useState(false);
  const [fragment, setFragment] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [, runForget] = useBusy();
  useEffect(() => {
    if (address && !balanceFor(address) && !balanceStore.get().loading) void loadBalance();
  }, [address]);
  if (member) {
    return (
      <section className="card pl-section" aria-label="Подключение">
        <h3>Подключение</h3>
        <p className="muted">Кошелёк, вход в Fragment и ключ toncenter подключает владелец аккаунта</p>
      </section>
    );
  }
  const forgetNow = async () => {
    try {
      statusStores.telegram.apply(await invoke("telegram_wallet_forget"));
      balanceStore.set({ balance: null });
    } catch (reason) {
      toastFailure("Кошелёк не отключён", reason);
    }
  };
  const forget = () => runForget(() => forgetNow());
  const logout = async () => {
    setLeaving(true);
    try {
      statusStores.telegram.apply(await invoke("telegram_fragment_forget"));
    } catch (reason) {
      toastFailure("Не получилось выйти из Fragment", reason);
    } finally {
      setLeaving(false);
    }
  };
  return (
    <section className="card pl-section" aria-label="Подключение" data-testid="tg-connection">
      <h3>Подключение</h3>
      <div className="tg-block">
        <b>TON-кошелёк</b>
        <p className="muted small">Отдельный кошелёк, с которого оплачиваются подарки</p>
        {address ? (
          <>
            <div className="row">
              <code className="ellipsis grow" data-testid="wallet-address">
                {address}
              </code>
              <Button small variant="ghost" onClick={() => void copyText(address).then((ok) => ok && toast.success("Адрес скопирован"))}>
                Скопировать адрес
              </Button>
            </div>
            <div className="row">
              <span className="grow" data-testid="wallet-balance">
                {balance ? (
                  <>
                    Баланс <b>{balanceLine(balance)}</b>
                    {balanceState.at ? <span className="muted small"> · обновлён {timeOfDay(new Date(balanceState.at))}</span> : null}
                  </>
                ) : balanceState.error ? (
                  <span className="tone-warning">баланс не загрузился: {balanceState.error.message}</span>
                ) : (
                  <span className="muted">баланс…</span>
                )}
              </span>
              <Button small disabled={balanceState.loading} onClick={() => void loadBalance()}>
                Обновить баланс
              </Button>
              <ConfirmButton className={buttonClass({ small: true })} confirm="Автовыдача остановится. Отключить?" onConfirm={() => void forget()}>
                Отключить кошелёк
              </ConfirmButton>
            </div>
          </>
        ) : (
          <Button variant="primary" onClick={() => setPhrase(true)}>
            Подключить
          </Button>
        )}
      </div>
      <div className="tg-block">
        <b>Fragment</b>
        <p className="muted small">Площадка Telegram, где покупаются Premium и звёзды</p>
        {view?.fragment === true ? (
          <div className="row">
            <span className="grow">
              Вход выполнен <span className="muted small">· через Telegram</span>
            </span>
            <ConfirmButton className={buttonClass({ small: true })} confirm="Выйти из Fragment?" disabled={leaving} onConfirm={() => void logout()}>
              Выйти
            </ConfirmButton>
          </div>
        ) : (
          <Button disabled={!address} title={!address ? "Сначала подключите TON-кошелёк" : undefined} onClick={() => setFragment(true)}>
            Войти
          </Button>
        )}
        {leaving ? <p className="muted small">Выходим из Fragment и стираем сессию на сервере</p> : null}
      </div>
      <ApiKey />
      {phrase ? <PhraseDialog onClose={() => setPhrase(false)} /> : null}
      {fragment ? <FragmentDialog onClose={() => setFragment(false)} /> : null}
    </section>
  );
}
