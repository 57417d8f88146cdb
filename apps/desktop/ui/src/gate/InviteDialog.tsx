import { useEffect } from "react";
import { listen } from "../ipc/invoke";
import { afterFirstPaint } from "../lib/firstPaint";
import { useStore } from "../lib/store";
import { dayMonth, toDate } from "../lib/format";
import { sessionStore } from "../stores/session";
import { Dialog } from "../ui/Dialog";
import { invite, inviteStore } from "./invite";
import { Button } from "../ui/Button";
import { Notice } from "../ui/Notice";

// Mounted beside the gate screens: takes a waiting code at start and on every link.
export function InviteDialog() {
  const state = useStore(inviteStore, (s) => s);
  const signed = useStore(sessionStore, (s) => s.state);

  // After the first frame: the call and the event link are not what the window first shows.
  useEffect(() => {
    let off: () => void = () => {};
    const cancel = afterFirstPaint(() => {
      void invite.takePending();
      off = listen("invite-link", () => void invite.takePending());
    });
    return () => {
      cancel();
      off();
    };
  }, []);

  if (state.phase === "closed") return null;
  const busy = state.phase === "checking" || state.phase === "joining";
  const preview = state.preview;
  return (
    <Dialog title="Вход по приглашению" subtitle="Работа с аккаунтом друга без его пароля и ключей" onClose={invite.close}>
      {signed.status === "signed-in" ? (
        <Notice tone="info">
          Сейчас вы в аккаунте {signed.profile.username}. При входе по приглашению он закроется на этом компьютере, вернуться можно будет обычным входом
        </Notice>
      ) : null}
      {!preview ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            if (state.code.trim()) void invite.check(state.code.trim());
          }}
        >
          <label className="field">
            <span>Код или ссылка</span>
            <input
              className="input mono"
              placeholder="XXXX-XXXX-XXXX-XXXX"
              value={state.code}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => invite.setCode(e.target.value)}
            />
          </label>
          <p className="hint">Владелец создаёт его в «Настройки» → «Совместный доступ»</p>
          {state.phase === "checking" ? <p className="hint pulse">Проверяем приглашение</p> : null}
          {state.error ? (
            <p className="error-text" role="alert">
              {state.error}
            </p>
          ) : null}
          <div className="row end">
            <Button onClick={invite.close}>Отмена</Button>
            <Button type="submit" variant="primary" disabled={busy || !state.code.trim()}>
              Проверить
            </Button>
          </div>
        </form>
      ) : (
        <div className="invite-preview">
          <h3>Приглашение помогать с аккаунтом</h3>
          <p>
            <b>{preview.owner}</b> приглашает вас помогать с аккаунтом
          </p>
          <p className="muted">
            Вы будете «{preview.name}»{preview.expiresAt != null ? ` · действует до ${dayMonth(toDate(preview.expiresAt))}` : ""}
          </p>
          <ul className="dots">
            <li>Вы увидите лоты, заказы, аренду и чекер этого аккаунта и сможете с ними работать</li>
            <li>Вывод денег, ключи и управление доступом остаются только у владельца</li>
            <li>Telegram-бот подключается к вашему Telegram отдельно</li>
          </ul>
          {state.error ? (
            <p className="error-text" role="alert">
              {state.error}
            </p>
          ) : null}
          <div className="row end">
            <Button onClick={invite.close}>Отмена</Button>
            <Button variant="primary" disabled={busy} onClick={() => void invite.join()}>
              {state.phase === "joining" ? "Входим" : "Войти"}
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
