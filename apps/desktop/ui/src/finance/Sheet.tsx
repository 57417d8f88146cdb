// "Google Таблица со скинами": connected by the account's owner with a service account key.
import { useEffect, useState } from "react";
import { invoke } from "../ipc/invoke";
import { copyText } from "../lib/clipboard";
import { useStore } from "../lib/store";
import type { SheetView } from "../lib/types";
import { proxyStore } from "../stores/proxy";
import { toast, toastFailure } from "../ui/toast";
import { useBusy } from "../ui/useBusy";
import { Button } from "../ui/Button";

// The service account's e-mail the sheet must be shared with, read from the pasted key.
export function serviceEmail(key: string): string | null {
  try {
    const email = (JSON.parse(key) as { client_email?: unknown }).client_email;
    return typeof email === "string" && email.includes("@") ? email : null;
  } catch {
    return null;
  }
}

export function SheetPanel() {
  const member = useStore(proxyStore, (s) => s.view?.member === true);
  const [view, setView] = useState<SheetView | null>(null);
  const [form, setForm] = useState(false);
  // The key lives only in this form; it is cleared after connecting and on close.
  const [key, setKey] = useState("");
  const [url, setUrl] = useState("");
  const [busy, setBusy] = useState(false);

  const load = () =>
    invoke("sheet_get")
      .then(setView)
      .catch(() => setView({ connected: false, url: null }));
  useEffect(() => {
    if (!member) void load();
  }, [member]);

  const close = () => {
    setKey("");
    setUrl("");
    setForm(false);
  };
  const connect = async () => {
    setBusy(true);
    try {
      await invoke("sheet_connect", { key, url: url.trim() });
      close();
      toast.success("Google Таблица подключена", "Лист «Скины» появится в ней в течение минуты");
      await load();
    } catch (reason) {
      // The message never carries the key: only the server's own text is shown.
      setKey("");
      toastFailure("Таблица не подключилась", reason);
    } finally {
      setBusy(false);
    }
  };
  const [acting, runAct] = useBusy();
  const act = (run: () => Promise<unknown>, done: string, failed: string) =>
    runAct(async () => {
      try {
        await run();
        toast.success(done);
        await load();
      } catch (reason) {
        toastFailure(failed, reason);
      }
    });

  return (
    <section className="card fin-section" aria-label="Google Таблица со скинами">
      <h2>Google Таблица со скинами</h2>
      <p className="muted small">Закупка, цена в Steam, до скольки закупать, продажа и прибыль по каждому скину. Обновляется сама</p>
      {member ? (
        <p className="muted small">Подключает владелец аккаунта</p>
      ) : view?.connected ? (
        <>
          <div className="row fin-tools">
            <Button
              small
              disabled={acting}
              aria-busy={acting || undefined}
              onClick={() => void act(() => invoke("sheet_open", { url: view.url ?? "" }), "Таблица открыта", "Таблица не открылась")}
            >
              Открыть
            </Button>
            <Button
              small
              disabled={acting}
              aria-busy={acting || undefined}
              onClick={() => void act(() => invoke("sheet_sync"), "Таблица обновлена", "Таблица не обновилась")}
            >
              Обновить сейчас
            </Button>
            <Button
              small
              disabled={acting}
              aria-busy={acting || undefined}
              onClick={() => void act(() => invoke("sheet_forget"), "Таблица отключена, ключ удалён с сервера", "Таблица не отключилась")}
            >
              Отключить таблицу
            </Button>
          </div>
          <p className="muted small">
            Процент «Закупать до» меняйте прямо в таблице. Название в Steam, ссылку и цену продажи тоже можно поправить там, лаунчер их запомнит
          </p>
        </>
      ) : form ? (
        <div className="fin-form">
          <ol className="muted small">
            <li>Создайте проект в Google Cloud, включите Sheets API и создайте сервисный аккаунт.</li>
            <li>Добавьте сервисному аккаунту JSON-ключ.</li>
            <li>Откройте таблице доступ редактора для почты сервисного аккаунта.</li>
          </ol>
          <label>
            JSON-ключ сервисного аккаунта
            <textarea
              className="input"
              aria-label="JSON-ключ сервисного аккаунта"
              rows={4}
              value={key}
              onChange={(e) => setKey(e.target.value)}
              autoComplete="off"
              spellCheck={false}
            />
          </label>
          {serviceEmail(key) ? (
            <div className="row fin-tools">
              <span className="muted small">{serviceEmail(key)}</span>
              <Button small onClick={() => void copyText(serviceEmail(key)!).then((ok) => ok && toast.success("Почта скопирована"))}>
                Скопировать почту
              </Button>
            </div>
          ) : null}
          <label>
            Ссылка на таблицу
            <input className="input" aria-label="Ссылка на таблицу" value={url} onChange={(e) => setUrl(e.target.value)} />
          </label>
          <div className="row fin-tools">
            <Button variant="primary" small disabled={busy || !key.trim() || !url.trim()} onClick={() => void connect()}>
              {busy ? "Проверяем доступ…" : "Подключить"}
            </Button>
            <Button small onClick={close}>
              Отмена
            </Button>
          </div>
        </div>
      ) : (
        <Button small onClick={() => setForm(true)}>
          Подключить Google Таблицу
        </Button>
      )}
    </section>
  );
}
