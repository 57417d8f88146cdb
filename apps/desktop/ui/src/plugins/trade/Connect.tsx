// "Подключить Steam-аккаунт": the maFile (dropped, chosen or pasted) or the two keys by hand,
// the login and the password. The file's text, the keys and the password live only in this
// dialog's state: they are cleared on success and on close and never reach a store, a toast
// or an error text.
import { useRef, useState } from "react";
import { invoke } from "../../ipc/invoke";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { toast, toastFailure } from "../../ui/toast";
import { statusStores } from "../stores";
import { SECRET_HINT, checkLogin, checkMafileFile, checkPastedMafile, checkSecret, type MafileCheck } from "./mafile";
import { SecretInput } from "../../ui/SecretInput";

type Mode = "file" | "paste" | "keys";

const EMPTY = { mafile: "", shared: "", identity: "", login: "", password: "" };

export function ConnectDialog({ onClose }: { onClose: () => void }) {
  const [mode, setMode] = useState<Mode>("file");
  const [secret, setSecret] = useState(EMPTY);
  const [check, setCheck] = useState<MafileCheck | null>(null);
  const [fileName, setFileName] = useState<string | null>(null);
  const [over, setOver] = useState(false);
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const close = () => {
    setSecret(EMPTY);
    setCheck(null);
    onClose();
  };
  const patch = (change: Partial<typeof EMPTY>) => setSecret((s) => ({ ...s, ...change }));

  const takeFile = async (file: File | undefined) => {
    if (!file) return;
    setFileName(file.name);
    const { check: result, text } = await checkMafileFile(file);
    setCheck(result);
    patch({ mafile: result.ok && text ? text : "" });
  };
  const replace = () => {
    setCheck(null);
    setFileName(null);
    patch({ mafile: "" });
  };

  const keys = check?.ok ? check.keys : null;
  const fileLogin = keys?.accountName ?? "";
  const usingFile = mode !== "keys";
  const sharedOk = checkSecret(secret.shared) !== null;
  const identityOk = checkSecret(secret.identity) !== null;
  const loginText = secret.login.trim() ? secret.login : fileLogin;
  const loginOk = checkLogin(loginText) !== null;
  const ready = !busy && loginOk && secret.password !== "" && (usingFile ? !!keys : sharedOk && identityOk);

  const connect = async () => {
    if (!ready) return;
    setBusy(true);
    const connection = usingFile
      ? { mafile: secret.mafile, login: secret.login.trim(), password: secret.password }
      : { login: secret.login.trim(), password: secret.password, sharedSecret: secret.shared, identitySecret: secret.identity };
    try {
      const answer = await invoke("trade_connect", { connection });
      if (answer && typeof answer === "object" && "connected" in answer) statusStores.vodozivu.apply(answer);
      else void statusStores.vodozivu.refresh();
      toast.success("Steam подключён");
      close();
    } catch (reason) {
      // The program's texts name fields, never their values.
      toastFailure("Не получилось", reason);
    } finally {
      patch({ password: "" });
      setBusy(false);
    }
  };

  return (
    <Dialog
      title="Подключить Steam-аккаунт"
      subtitle="С него бот будет отправлять скины покупателям"
      onClose={close}
      footer={
        <>
          <Button onClick={close}>Отмена</Button>
          <Button variant="primary" disabled={!ready} onClick={() => void connect()}>
            {busy ? "Входим в Steam" : "Подключить"}
          </Button>
        </>
      }
    >
      <div className="tr-connect">
        {usingFile ? (
          <>
            <span className="field-label">Файл maFile</span>
            {keys ? (
              <div className="tr-file ok" data-testid="mafile-ok">
                <span className="grow">
                  <b className="pl-block">Ключи Steam Guard найдены</b>
                  {fileName ? <span className="muted small pl-block ellipsis">{fileName}</span> : null}
                </span>
                <Button small onClick={replace}>
                  Заменить
                </Button>
              </div>
            ) : mode === "file" ? (
              <button
                type="button"
                className={over ? "tr-drop over" : "tr-drop"}
                onClick={() => input.current?.click()}
                onDragOver={(e) => {
                  e.preventDefault();
                  setOver(true);
                }}
                onDragLeave={() => setOver(false)}
                onDrop={(e) => {
                  e.preventDefault();
                  setOver(false);
                  void takeFile(e.dataTransfer?.files?.[0]);
                }}
              >
                <b>Перетащите maFile сюда или нажмите, чтобы выбрать</b>
                <span className="muted small">Файл из Steam Desktop Authenticator или steamguard-cli</span>
              </button>
            ) : (
              // The file holds the Steam Guard keys: hidden like any other secret.
              <SecretInput
                multiline
                label="Содержимое maFile"
                placeholder='{"shared_secret": "…", …}'
                value={secret.mafile}
                onChange={(text) => {
                  patch({ mafile: text });
                  setCheck(text.trim() ? checkPastedMafile(text) : null);
                }}
              />
            )}
            <input
              ref={input}
              type="file"
              accept=".maFile,.mafile,.json,application/json"
              hidden
              data-testid="mafile-input"
              onChange={(e) => {
                void takeFile(e.target.files?.[0]);
                e.target.value = "";
              }}
            />
            {check && !check.ok ? (
              <p className="error-text" role="alert">
                {check.text}
              </p>
            ) : null}
            <div className="row tr-modes">
              {mode === "file" && !keys ? (
                <Button variant="link" onClick={() => setMode("paste")}>
                  Вставить содержимое файла текстом
                </Button>
              ) : null}
              {mode === "paste" && !keys ? (
                <Button variant="link" onClick={() => setMode("file")}>
                  Выбрать файл
                </Button>
              ) : null}
              <Button
                variant="link"
                onClick={() => {
                  replace();
                  setMode("keys");
                }}
              >
                Ввести ключи вручную
              </Button>
            </div>
          </>
        ) : (
          <>
            <Field label="shared_secret" hint={SECRET_HINT} error={secret.shared && !sharedOk ? "Нужна строка из maFile длиной 28 символов" : null}>
              <input className="input" type="password" autoComplete="off" value={secret.shared} onChange={(e) => patch({ shared: e.target.value })} />
            </Field>
            <Field label="identity_secret" hint={SECRET_HINT} error={secret.identity && !identityOk ? "Нужна строка из maFile длиной 28 символов" : null}>
              <input className="input" type="password" autoComplete="off" value={secret.identity} onChange={(e) => patch({ identity: e.target.value })} />
            </Field>
            <Button
              variant="link"
              onClick={() => {
                patch({ shared: "", identity: "" });
                setMode("file");
              }}
            >
              Выбрать maFile
            </Button>
          </>
        )}
        <Field label="Логин Steam" hint={keys && !fileLogin ? "В maFile нет логина, впишите его" : "Логин для входа, а не ник в профиле"}>
          <input className="input" autoComplete="off" value={secret.login} placeholder={fileLogin} onChange={(e) => patch({ login: e.target.value })} />
        </Field>
        <Field label="Пароль Steam" hint="Пароль от этого аккаунта">
          <input className="input" type="password" autoComplete="off" value={secret.password} onChange={(e) => patch({ password: e.target.value })} />
        </Field>
        {/* Secrets go to the system's credential store here, not to Windows'. */}
        <p className="muted small">
          Ключи и пароль хранятся в защищённом хранилище системы и уходят на сервер в зашифрованном виде. Сервер только отправляет и подтверждает трейды с
          проданными скинами, больше ничего на аккаунте не делает. Для продаж лучше завести отдельный аккаунт.
        </p>
        <details className="tr-help">
          <summary>Где взять maFile, ключи и что ещё нужно</summary>
          <p>
            maFile создаёт Steam Desktop Authenticator (или steamguard-cli), когда к нему переносят мобильный аутентификатор. Файл лежит в папке maFiles рядом с
            программой и называется по номеру аккаунта.
          </p>
          <p>В файле два ключа: shared_secret даёт коды входа, identity_secret подтверждает трейды. Если файла нет, оба ключа можно ввести вручную.</p>
          <p>
            Из официального приложения Steam ключи не достать. Перенесите аутентификатор в Steam Desktop Authenticator, лучше на отдельном аккаунте для продаж:
            обмены без задержек пойдут через 7 дней после подключения Steam Guard.
          </p>
          <p>Обычный пароль от Steam. Он нужен серверу, чтобы войти заново, когда сессия закончится: обычно раз в несколько месяцев.</p>
        </details>
      </div>
    </Dialog>
  );
}
