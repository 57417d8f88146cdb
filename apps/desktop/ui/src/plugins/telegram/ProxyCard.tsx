// "Telegram-прокси": the SOCKS5 proxy the server reaches Telegram and Fragment through.
import { useEffect, useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { dateTime, toDate } from "../../lib/format";
import { createStore, useStore } from "../../lib/store";
import { proxyStore } from "../../stores/proxy";
import { onAccountReset } from "../../stores/session";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { SecretInput } from "../../ui/SecretInput";
import { Flag } from "../../ui/Flag";
import { toast, toastFailure } from "../../ui/toast";
import { useBusy } from "../../ui/useBusy";
import { Notice } from "../../ui/Notice";
import type { TgProxyCheck, TgProxyView } from "./types";

// A check as its lines read it: any member but "ok" may be left out.
type TgCheck = Pick<TgProxyCheck, "ok"> & Partial<TgProxyCheck>;

export const tgProxyStore = createStore<{ view: TgProxyView | null }>({ view: null });
onAccountReset(() => tgProxyStore.replace({ view: null }));

export async function loadTgProxy(): Promise<void> {
  try {
    tgProxyStore.set({ view: await invoke("tgproxy_status") });
  } catch {
    // The card keeps what it showed.
  }
}

export const hasTgProxy = (v: TgProxyView | null) => !!v?.label;

const RUSSIAN = "Прокси из России не подходит: Telegram там ограничен";

export function checkCountry(check: TgCheck): string | null {
  return check.inspect?.reputation?.country ?? check.inspect?.country ?? null;
}

// The lines of a check: IP and country, Telegram, Fragment, and whether it can be saved.
export function checkLines(check: TgCheck): { lines: { text: string; ok: boolean; country?: string }[]; refusal: string | null } {
  const lines: { text: string; ok: boolean; country?: string }[] = [];
  // The three probes run apart: a failed IP report still shows what Telegram and Fragment said.
  const country = check.ok ? checkCountry(check) : null;
  const ip = check.ok ? check.inspect?.ip : null;
  lines.push(ip ? { text: `IP ${ip}${country ? ` · ${country}` : ""}`, ok: true, ...(country ? { country } : {}) } : { text: "IP не определился", ok: false });
  lines.push(
    check.telegram
      ? { text: `Telegram отвечает${check.telegramLatency != null ? ` · ${check.telegramLatency} мс` : ""}`, ok: true }
      : { text: "Telegram не отвечает", ok: false },
  );
  const fragmentOk = typeof check.fragment === "number" && check.fragment > 0 && check.fragment < 500;
  lines.push(fragmentOk ? { text: "Fragment открывается", ok: true } : { text: "Fragment не открылся", ok: false });
  const refusal = !check.ok
    ? (check.error ?? "Прокси не работает")
    : country === "RU"
      ? RUSSIAN
      : !check.telegram
        ? (check.telegramError ?? "Telegram не отвечает")
        : null;
  return { lines, refusal };
}

export function ProxyDialog({ onClose }: { onClose: () => void }) {
  const zuvelo = useStore(proxyStore, (s) => s.view);
  const [text, setText] = useState("");
  const [busy, setBusy] = useState<"check" | "save" | "zuvelo" | null>(null);
  const [check, setCheck] = useState<TgProxyCheck | null>(null);
  const [error, setError] = useState<string | null>(null);
  const shown = check ? checkLines(check) : null;
  const run = async () => {
    setBusy("check");
    setCheck(null);
    setError(null);
    try {
      setCheck(await invoke("tgproxy_check", { proxy: text.trim() }));
    } catch (reason) {
      setError(normalizeError(reason).message);
    } finally {
      setBusy(null);
    }
  };
  const save = async () => {
    setBusy("save");
    try {
      tgProxyStore.set({ view: await invoke("tgproxy_save", { proxy: text.trim() }) });
      toast.success("Telegram-прокси сохранён");
      onClose();
    } catch (reason) {
      setError(normalizeError(reason).message);
    } finally {
      setBusy(null);
    }
  };
  const fromZuvelo = async () => {
    setBusy("zuvelo");
    try {
      tgProxyStore.set({ view: await invoke("tgproxy_from_zuvelo") });
      toast.success("Прокси Zuvelo подключён и для Telegram");
      onClose();
    } catch (reason) {
      toastFailure("Прокси Zuvelo не подошёл", reason);
    } finally {
      setBusy(null);
    }
  };
  return (
    <Dialog
      title="Telegram-прокси"
      subtitle="SOCKS5 из любой страны, кроме России. Только ваш личный: через него сервер ходит в Telegram и Fragment"
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Отмена</Button>
          <Button disabled={!text.trim() || busy !== null} onClick={() => void run()}>
            Проверить
          </Button>
          <Button variant="primary" disabled={!shown || !!shown.refusal || busy !== null} onClick={() => void save()}>
            Сохранить
          </Button>
        </>
      }
    >
      <div className="pl-test-form">
        {zuvelo?.mode === "proxy" && zuvelo.label ? (
          <div className="row tg-zuvelo">
            <span className="grow">
              Прокси Zuvelo <b>{zuvelo.label}</b>
            </span>
            <Button small disabled={busy !== null} onClick={() => void fromZuvelo()}>
              Использовать
            </Button>
          </div>
        ) : null}
        <Field group label="Прокси" hint="ip:порт:логин:пароль или socks5://логин:пароль@ip:порт">
          <SecretInput
            label="Прокси"
            value={text}
            onChange={(value) => {
              setText(value);
              setCheck(null);
              setError(null);
            }}
          />
        </Field>
        {busy === "check" ? <p className="muted">Проверяем IP, страну и открываются ли Telegram и Fragment…</p> : null}
        {shown ? (
          <ul className="tg-check" data-testid="tgproxy-check">
            {shown.lines.map((l) => (
              <li key={l.text} className={l.ok ? "ok" : "bad"}>
                {l.text} {l.country ? <Flag code={l.country} /> : null}
              </li>
            ))}
          </ul>
        ) : null}
        {shown?.refusal ? <Notice alert>{shown.refusal}</Notice> : null}
        {error ? <Notice alert>{error}</Notice> : null}
      </div>
    </Dialog>
  );
}

export function ProxyCard({ member }: { member: boolean }) {
  const view = useStore(tgProxyStore, (s) => s.view);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    void loadTgProxy();
  }, []);
  const clearNow = async () => {
    try {
      tgProxyStore.set({ view: await invoke("tgproxy_clear") });
    } catch (reason) {
      toastFailure("Прокси не убран", reason);
    }
  };
  const [, runClear] = useBusy();
  const clear = () => runClear(() => clearNow());
  return (
    <section className="card pl-section tg-proxy" aria-label="Telegram-прокси" data-testid="tgproxy-card">
      <div className="row tg-proxy-head">
        <span className="grow">
          <h3>Telegram-прокси</h3>
          <span className="muted small pl-block">Нужен для звёзд, Premium и подарков: из России Telegram работает с перебоями</span>
        </span>
        {member ? null : hasTgProxy(view) ? (
          <span className="row">
            <Button small onClick={() => setOpen(true)}>
              Сменить
            </Button>
            <ConfirmButton className={buttonClass({ small: true })} confirm="Убрать прокси?" onConfirm={() => void clear()}>
              Убрать
            </ConfirmButton>
          </span>
        ) : (
          <Button small variant="primary" onClick={() => setOpen(true)}>
            Добавить
          </Button>
        )}
      </div>
      {hasTgProxy(view) ? (
        <p data-testid="tgproxy-state">
          <b>{view!.label}</b>
          {view!.country ? (
            <>
              {` · ${view!.country} `}
              <Flag code={view!.country} />
            </>
          ) : null}
          {view!.checkedAt ? <span className="muted"> · проверен {dateTime(toDate(view!.checkedAt))}</span> : null}
        </p>
      ) : (
        <p className="muted" data-testid="tgproxy-state">
          не добавлен
        </p>
      )}
      {hasTgProxy(view) ? null : (
        <p className="muted small">
          <b>Прокси для Telegram на Proxy6.</b> Личный прокси не из России, например Нидерланды или Германия. Он сразу работает и как SOCKS5
        </p>
      )}
      {open ? <ProxyDialog onClose={() => setOpen(false)} /> : null}
    </section>
  );
}
