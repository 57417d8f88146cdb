import { useState } from "react";
import { useStore } from "../lib/store";
import { proxy, proxyProblem, proxyStore } from "../stores/proxy";
import { session } from "../stores/session";
import { invite } from "./invite";
import { toast, toastFailure } from "../ui/toast";
import { Dialog } from "../ui/Dialog";
import { Avatar } from "../ui/Logo";
import { Icon } from "../ui/Icon";
import { ProxyForm, ProxyShop, ProxyWarning } from "./ProxyForm";
import { SignInArt } from "./SignInArt";
import { trimNote } from "../lib/format";
import { Button } from "../ui/Button";

export function ProxyScreen({ onBack }: { onBack: (() => void) | null }) {
  const view = useStore(proxyStore, (s) => s.view);
  const hasAccounts = (view?.accounts?.length ?? 0) > 0;
  const failed = view?.mode === "proxy" && (view.state === "failed" || view.state === "blocked");
  const title = failed ? "Нужен другой прокси" : hasAccounts ? "Прокси для нового аккаунта" : "Подключите прокси";
  const logout = () => session.logout().catch((e) => toastFailure("Не получилось выйти", e));
  return (
    <main className="screen gate-screen">
      <div className="gate-column">
        <h1>{title}</h1>
        <p className="muted">
          Прокси это личный интернет-адрес вашего аккаунта. Через него лаунчер и сервер ходят в Zuvelo, поэтому Zuvelo не свяжет ваш аккаунт с чужими.
        </p>
        {hasAccounts ? (
          <p className="muted">Нужен прокси, который ещё не закреплён ни за одним вашим аккаунтом. Лаунчер запомнит его за аккаунтом, в который вы войдёте.</p>
        ) : null}
        <ProxyForm saveLabel="Сохранить и продолжить" />
        <ProxyShop withHint />
        <ProxyWarning />
        <nav className="links">
          {onBack ? (
            <button type="button" className="link" onClick={onBack}>
              <Icon name="back" size={14} /> К списку аккаунтов
            </button>
          ) : null}
          <button type="button" className="link" onClick={() => void invite.openManual()}>
            У меня есть приглашение
          </button>
          {view?.signedIn ? (
            <button type="button" className="link" onClick={() => void logout()}>
              Выйти из аккаунта
            </button>
          ) : null}
        </nav>
      </div>
    </main>
  );
}

export function AccountChoice({ onNewAccount }: { onNewAccount: () => void }) {
  const accounts = useStore(proxyStore, (s) => s.view?.accounts ?? []);
  const [busy, setBusy] = useState<number | null>(null);
  const choose = async (id: number) => {
    setBusy(id);
    try {
      await proxy.useAccount(id);
    } catch (e) {
      toastFailure("Не получилось выбрать аккаунт", e);
    } finally {
      setBusy(null);
    }
  };
  const forget = async (id: number, name: string) => {
    try {
      await proxy.forget(id);
      toast.success(`${name} убран из списка`, "Его прокси больше не хранится в лаунчере");
    } catch (e) {
      toastFailure("Не получилось убрать аккаунт", e);
    }
  };
  return (
    <main className="screen gate-screen">
      <SignInArt />
      <div className="gate-column">
        <h1>В какой аккаунт входим?</h1>
        <p className="muted">У каждого аккаунта свой прокси, чтобы Zuvelo не связал их по IP</p>
        <ul className="account-list">
          {accounts.map((a) => (
            <li key={a.id} className="account-row">
              <button type="button" className="account-pick" disabled={busy !== null} onClick={() => void choose(a.id)}>
                <Avatar url={a.avatar} name={a.username} size={36} />
                <span>
                  <strong>{a.username}</strong>
                  <span className="muted small">Прокси {a.ip ?? a.label ?? ""}</span>
                </span>
                {busy === a.id ? <span className="muted small pulse">Включаем прокси…</span> : <Icon name="chevron" size={16} />}
              </button>
              <button
                type="button"
                className="icon-button"
                title="Убрать из списка"
                aria-label={`Убрать ${a.username} из списка`}
                onClick={() => void forget(a.id, a.username)}
              >
                <Icon name="close" size={16} />
              </button>
            </li>
          ))}
        </ul>
        <Button wide onClick={onNewAccount}>
          <Icon name="plus" size={16} /> Другой аккаунт <span className="muted small">Понадобится свой прокси</span>
        </Button>
        <nav className="links">
          <button type="button" className="link" onClick={() => void invite.openManual()}>
            У меня есть приглашение
          </button>
        </nav>
      </div>
    </main>
  );
}

export function ProxyChangeDialog({ onClose }: { onClose: () => void }) {
  return (
    <Dialog title="Сменить прокси" subtitle="Новый прокси заменит текущий для этого лаунчера" onClose={onClose} wide>
      <ProxyWarning />
      <ProxyForm saveLabel="Сохранить прокси" onSaved={onClose} />
      <ProxyShop />
    </Dialog>
  );
}

const TAIL = "Пока прокси не заработает, лаунчер не загружает данные с Zuvelo, а сервер не выдаёт заказы и не отвечает покупателям";

export function proxyProblemText(problem: "missing" | "failed" | "blocked", note: string | null): { title: string; text: string } {
  if (problem === "missing") {
    return {
      title: "Прокси не подключён",
      text: "Без прокси лаунчер и сервер не обращаются к Zuvelo, чтобы не показать ему ваш IP. " + TAIL,
    };
  }
  if (problem === "failed") {
    return { title: "Прокси не работает", text: `${trimNote(note || "Прокси не отвечает")}. ${TAIL}` };
  }
  return { title: "Прокси не подходит", text: `${trimNote(note || "Прокси не прошёл проверку")}. ${TAIL}` };
}

// Shown instead of a page's content while the proxy is broken.
export function ProxyProblemCard({ compact }: { compact?: boolean }) {
  const view = useStore(proxyStore, (s) => s.view);
  const checking = useStore(proxyStore, (s) => s.checking);
  const [changing, setChanging] = useState(false);
  const problem = proxyProblem(view);
  if (problem === "none") return null;
  const { title, text } = proxyProblemText(problem, view?.note ?? null);
  const recheck = async () => {
    try {
      const after = await proxy.recheck();
      if (proxyProblem(after) === "none") toast.success("Прокси снова работает");
      else toast.warning("Прокси всё ещё не работает");
    } catch (e) {
      toastFailure("Прокси всё ещё не работает", e);
    }
  };
  return (
    <section className={compact ? "card problem-card compact" : "card problem-card"} role="alert">
      <Icon name="shield" size={compact ? 20 : 28} />
      <div>
        <h3>{title}</h3>
        <p className="muted">{text}</p>
        <div className="row">
          <Button variant="primary" onClick={() => setChanging(true)}>
            {problem === "missing" ? "Подключить прокси" : "Сменить прокси"}
          </Button>
          <Button disabled={checking} onClick={() => void recheck()}>
            <Icon name="refresh" size={16} /> Проверить снова
          </Button>
        </div>
      </div>
      {changing ? <ProxyChangeDialog onClose={() => setChanging(false)} /> : null}
    </section>
  );
}
