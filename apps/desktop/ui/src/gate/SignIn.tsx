import { useEffect, useState } from "react";
import { invoke, normalizeError } from "../ipc/invoke";
import { useStore } from "../lib/store";
import { KEY_HINT, checkGoldenKey, dateTime } from "../lib/format";
import { documentVisibility } from "../lib/poller";
import { proxy, proxyStore } from "../stores/proxy";
import { session, sessionStore } from "../stores/session";
import { toast, toastFailure } from "../ui/toast";
import { Dialog } from "../ui/Dialog";
import { Icon } from "../ui/Icon";
import { LogoMark } from "../ui/Logo";
import { invite } from "./invite";
import { ProxyChangeDialog } from "./ProxyScreens";
import { SignInArt } from "./SignInArt";
import { Button } from "../ui/Button";
import { Notice } from "../ui/Notice";

type Ping = { state: "checking" } | { state: "online"; ms: number } | { state: "offline" };

// The connection chip: measured at once, every 15 s while visible and on becoming visible.
function usePing(): [Ping, () => void] {
  const [ping, setPing] = useState<Ping>({ state: "checking" });
  const [nonce, setNonce] = useState(0);
  useEffect(() => {
    let live = true;
    const run = async () => {
      if (documentVisibility.hidden()) return;
      try {
        const ms = await invoke("net_ping");
        if (live) setPing({ state: "online", ms: Number(ms) });
      } catch {
        if (live) setPing({ state: "offline" });
      }
    };
    void run();
    const timer = setInterval(run, 15000);
    const off = documentVisibility.onChange(() => void run());
    return () => {
      live = false;
      clearInterval(timer);
      off();
    };
  }, [nonce]);
  return [
    ping,
    () => {
      setPing({ state: "checking" });
      setNonce((n) => n + 1);
    },
  ];
}

export function SignInScreen() {
  const state = useStore(sessionStore, (s) => s.state);
  const view = useStore(proxyStore, (s) => s.view);
  const [ping, retryPing] = usePing();
  const [waiting, setWaiting] = useState(false);
  const [keyOpen, setKeyOpen] = useState(false);
  const [changeProxy, setChangeProxy] = useState(false);
  const notice = state.status === "signed-out" ? state.notice : null;
  const offline = ping.state === "offline";
  const accounts = view?.accounts ?? [];
  const chosen = view?.owner != null ? accounts.find((a) => a.id === view.owner) : undefined;
  const address = chosen?.ip ?? chosen?.label ?? view?.label ?? "";

  const browserLogin = async () => {
    setWaiting(true);
    try {
      await session.loginWithBrowser();
    } catch (e) {
      toastFailure("Не удалось войти", e);
    } finally {
      setWaiting(false);
    }
  };

  const otherAccount = () => proxy.release().catch((e) => toastFailure("Не получилось сменить аккаунт", e));

  return (
    <main className="screen gate-screen">
      <SignInArt />
      <div className="gate-column">
        <div className={`chip ping-${ping.state}`} role="status">
          <Icon name={offline ? "wifi-off" : "wifi"} size={14} />
          {ping.state === "checking" ? "Проверяем связь с Zuvelo" : null}
          {ping.state === "online" ? `Zuvelo на связи · ${ping.ms} мс` : null}
          {offline ? (
            <>
              Нет связи с Zuvelo
              <button type="button" className="link" onClick={retryPing}>
                Повторить
              </button>
            </>
          ) : null}
        </div>
        <LogoMark size={48} />
        <h1>Вход в Zuvelo Launcher</h1>
        <p className="muted">
          {chosen ? `Входите в ${chosen.username} через его прокси ${address}` : "Бот для продавцов Zuvelo, работает круглосуточно на сервере"}
        </p>
        {notice ? (
          <Notice alert>
            <Icon name="warning" size={16} /> {notice}
          </Notice>
        ) : null}
        {waiting ? (
          <div className="card waiting">
            <strong className="pulse">Ждём вход в окне Zuvelo</strong>
            <p className="muted">Войдите в открывшемся окне, оно закроется само</p>
            <Button onClick={() => void session.cancelBrowser().catch(() => undefined)}>Отменить</Button>
          </div>
        ) : (
          <Button
            variant="primary"
            wide
            className="big"
            disabled={offline}
            title={offline ? "Нет связи с Zuvelo" : "Откроется окно входа Zuvelo"}
            onClick={() => void browserLogin()}
          >
            Войти через Zuvelo
          </Button>
        )}
        <button type="button" className="link" onClick={() => setKeyOpen(true)}>
          Войти вручную, если окно не открылось
        </button>
        <nav className="links">
          <button type="button" className="link" onClick={() => void invite.openManual()}>
            У меня есть приглашение
          </button>
          {view?.mode === "proxy" ? (
            <button type="button" className="link" onClick={() => setChangeProxy(true)}>
              Сменить прокси
            </button>
          ) : null}
          {accounts.length > 0 ? (
            <button type="button" className="link" onClick={() => void otherAccount()}>
              Другой аккаунт
            </button>
          ) : null}
        </nav>
      </div>
      {keyOpen ? <KeyDialog onClose={() => setKeyOpen(false)} /> : null}
      {changeProxy ? <ProxyChangeDialog onClose={() => setChangeProxy(false)} /> : null}
    </main>
  );
}

export function KeyDialog({ onClose }: { onClose: () => void }) {
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const check = checkGoldenKey(key);
  const submit = async () => {
    if (!check?.ok) return;
    setBusy(true);
    setError(null);
    try {
      await session.loginWithKey(key);
      onClose();
    } catch (reason) {
      const e = normalizeError(reason);
      setError(e.kind === "unauthorized" ? "Zuvelo не принял ключ. Возможно, вы вышли из аккаунта на сайте и ключ сменился." : e.message);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title="Вход по golden_key" subtitle="Ключ сессии из cookie браузера. Он даёт полный доступ к аккаунту, никому его не отправляйте" onClose={onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label className="field">
          <span>golden_key</span>
          <input
            className="input mono"
            placeholder="Вставьте ключ"
            value={key}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => {
              setKey(e.target.value);
              setError(null);
            }}
          />
        </label>
        <p className={check ? (check.ok ? "hint ok" : "hint bad") : "hint"}>{check ? check.text : KEY_HINT}</p>
        {error ? (
          <p className="error-text" role="alert">
            {error}
          </p>
        ) : null}
        <Button type="submit" variant="primary" wide disabled={!check?.ok || busy}>
          {busy ? "Проверяем" : "Войти"}
        </Button>
      </form>
      <details className="howto">
        <summary>Где взять ключ</summary>
        <ol>
          <li>
            Откройте Zuvelo в своём браузере и войдите в аккаунт{" "}
            <button type="button" className="link" onClick={() => void invoke("open_zuvelo", { path: null }).catch((e) => toastFailure("Не получилось", e))}>
              Открыть Zuvelo
            </button>
          </li>
          <li>
            Нажмите <kbd>F12</kbd> и откройте вкладку «Application»
          </li>
          <li>Слева выберите cookies сайта Zuvelo</li>
          <li>Скопируйте значение «golden_key»</li>
        </ol>
      </details>
    </Dialog>
  );
}

export function OfflineScreen() {
  const logout = () => session.logout().catch((e) => toastFailure("Не удалось выйти", e));
  return (
    <main className="screen center">
      <div className="gate-card">
        <Icon name="wifi-off" size={36} />
        <h1>Нет связи с Zuvelo</h1>
        <p className="muted">Вход сохранён, но проверить его сейчас не получается. Проверьте интернет или VPN.</p>
        <div className="row">
          <Button variant="primary" onClick={() => void session.restore()}>
            Повторить
          </Button>
          <Button onClick={() => void logout()}>Выйти</Button>
        </div>
      </div>
    </main>
  );
}

export function BanScreen() {
  const state = useStore(sessionStore, (s) => s.state);
  const [busy, setBusy] = useState(false);
  if (state.status !== "banned") return null;
  const name = state.profile?.username ?? "";
  const recheck = async () => {
    setBusy(true);
    try {
      const still = await session.recheckBan();
      if (still) toast.warning("Zuvelo всё ещё блокирует аккаунт");
      else toast.success("Блокировки нет, лаунчер снова работает");
    } catch (e) {
      toastFailure("Проверка не удалась", e);
    } finally {
      setBusy(false);
    }
  };
  const logout = () => session.logout().catch((e) => toastFailure("Не удалось выйти", e));
  return (
    <main className="screen center">
      <div className="gate-card ban">
        <Icon name="ban" size={40} />
        <h1>Zuvelo заблокировал аккаунт</h1>
        <p>
          Аккаунт <b>{name}</b> больше не работает на Zuvelo. Лаунчер и сервер сразу остановили все запросы к Zuvelo, чтобы не навредить ещё сильнее.
        </p>
        <p className="muted small">Заметили {dateTime(new Date(state.at))}</p>
        <p className="muted">Напишите в поддержку Zuvelo и узнайте причину. Когда блокировку снимут, нажмите «Проверить снова», и работа продолжится сама.</p>
        <div className="row">
          <Button variant="primary" disabled={busy} onClick={() => void recheck()}>
            Проверить снова
          </Button>
          <Button onClick={() => void invoke("open_zuvelo", { path: null }).catch((e) => toastFailure("Не получилось", e))}>Страница блокировки</Button>
          <Button onClick={() => void logout()}>Выйти из аккаунта</Button>
        </div>
      </div>
    </main>
  );
}
