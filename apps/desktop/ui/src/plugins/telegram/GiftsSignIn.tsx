// Signing the gifts account in to Telegram: phone, code and, where set, the password.
import { useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { useStore } from "../../lib/store";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { SecretInput } from "../../ui/SecretInput";
import { toast } from "../../ui/toast";
import { hasTgProxy, tgProxyStore } from "./ProxyCard";
import { giftsCall, giftsStore, loadGifts } from "./store";
import { Notice } from "../../ui/Notice";
import { str, type Rec } from "./giftsData";
import { openOnceWith } from "../parts/openOnce";

export function SignIn({ onClose }: { onClose: () => void }) {
  const [step, setStep] = useState<"apps" | "phone" | "code" | "password">("apps");
  const [apiId, setApiId] = useState("");
  const [apiHash, setApiHash] = useState("");
  const [phone, setPhone] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [hint, setHint] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const proxy = useStore(tgProxyStore, (s) => s.view);
  const finish = (answer: unknown) => {
    const a = (answer ?? {}) as Rec;
    if (a.password === true || a.step === "password") {
      setHint(str(a.hint) || null);
      setStep("password");
      return;
    }
    if (a.signedIn === true || a.step === "done") {
      setPassword("");
      toast.success("Аккаунт для подарков подключён");
      giftsStore.set({ view: a });
      void loadGifts();
      onClose();
    }
  };
  const call = async (run: () => Promise<unknown>, next?: typeof step) => {
    setBusy(true);
    setError(null);
    try {
      const answer = await run();
      if (next) setStep(next);
      finish(answer);
    } catch (reason) {
      setError(normalizeError(reason).message);
    } finally {
      setBusy(false);
    }
  };
  const cancel = () => {
    if (step !== "apps" && step !== "phone") void giftsCall("gifts.login_cancel").catch(() => undefined);
    setPassword("");
    onClose();
  };
  if (!hasTgProxy(proxy)) {
    return (
      <Dialog title="Аккаунт Telegram для подарков" onClose={onClose}>
        <Notice>Сначала добавьте Telegram-прокси вверху страницы, без него вход не пройдёт</Notice>
      </Dialog>
    );
  }
  return (
    <Dialog
      title="Аккаунт Telegram для подарков"
      subtitle="С этого аккаунта сервер покупает подарки за звёзды и дарит их покупателям"
      onClose={cancel}
      footer={<Button onClick={cancel}>Отмена</Button>}
    >
      <div className="pl-test-form" data-testid="gifts-signin" data-step={step}>
        {step === "apps" || step === "phone" ? (
          <>
            <p>1. Откройте страницу приложений Telegram, создайте приложение и скопируйте api_id и api_hash</p>
            <Button small onClick={() => openOnceWith("telegram-apps", () => invoke("gifts_open_apps"), "Страница не открылась")}>
              Открыть my.telegram.org
            </Button>
            <div className="tg-grid">
              <Field label="api_id">
                <input className="input" aria-label="api_id" inputMode="numeric" value={apiId} onChange={(e) => setApiId(e.target.value.trim())} />
              </Field>
              <Field group label="api_hash" hint="32 символа">
                <SecretInput label="api_hash" value={apiHash} onChange={(v) => setApiHash(v.trim())} />
              </Field>
            </div>
            <p>2. Номер телефона аккаунта</p>
            <Field label="Номер телефона аккаунта">
              <input className="input" aria-label="Номер телефона аккаунта" value={phone} placeholder="+7…" onChange={(e) => setPhone(e.target.value)} />
            </Field>
            <Button
              variant="primary"
              disabled={busy || !/^\d+$/.test(apiId) || apiHash.length !== 32 || phone.replace(/\D/g, "").length < 7}
              onClick={() => void call(() => giftsCall("gifts.login_start", { apiId: Number(apiId), apiHash, phone: phone.trim() }), "code")}
            >
              Получить код
            </Button>
          </>
        ) : step === "code" ? (
          <>
            <Field label="Код из Telegram">
              <input className="input" aria-label="Код из Telegram" inputMode="numeric" value={code} onChange={(e) => setCode(e.target.value.trim())} />
            </Field>
            <Button variant="primary" disabled={busy || !code} onClick={() => void call(() => giftsCall("gifts.login_code", { code }))}>
              Войти
            </Button>
          </>
        ) : (
          <>
            <Field label="Облачный пароль" hint={hint ? `Подсказка: ${hint}. Пароль не сохраняется` : "Пароль не сохраняется"}>
              <input
                className="input"
                type="password"
                aria-label="Облачный пароль"
                value={password}
                autoComplete="off"
                onChange={(e) => setPassword(e.target.value)}
              />
            </Field>
            <Button variant="primary" disabled={busy || !password} onClick={() => void call(() => giftsCall("gifts.login_password", { password }))}>
              Войти
            </Button>
          </>
        )}
        {error ? <Notice alert>{error}</Notice> : null}
      </div>
    </Dialog>
  );
}
