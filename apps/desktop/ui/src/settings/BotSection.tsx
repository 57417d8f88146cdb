// "Telegram-бот": the linked Telegram accounts and linking a new one by a QR code.
import { useCallback, useEffect, useState } from "react";
import { invoke, normalizeError } from "../ipc/invoke";
import { copyText } from "../lib/clipboard";
import { dayMonth, toDate } from "../lib/format";
import type { BotLink } from "../lib/types";
import { readLinks, type Links } from "./botLinks";
import { EmptyState } from "../ui/EmptyState";
import { toast, toastFailure } from "../ui/toast";
import { QrCode } from "./QrCode";
import { useBusy } from "../ui/useBusy";
import { Button } from "../ui/Button";

export const LINK_POLL_MS = 3000;

export type { BotLink } from "../lib/types";

interface Pending {
  url: string;
  expiresAt: number | null;
}

export function linkName(link: BotLink): string {
  if (link.name) return link.name;
  if (link.username) return `@${link.username.replace(/^@/, "")}`;
  return `Telegram ${link.tgId}`;
}

function memberName(link: BotLink): string | null {
  if (!link.member) return null;
  return typeof link.member === "string" ? link.member : (link.member.name ?? null);
}

// "4:05" or "1:02:05" left of the link's life.
export function lifetime(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = String(s % 60).padStart(2, "0");
  return h ? `${h}:${String(m).padStart(2, "0")}:${r}` : `${m}:${r}`;
}

function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

export function BotSection() {
  const [data, setData] = useState<Links | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [creating, setCreating] = useState(false);
  const now = useNow(pending !== null);

  const load = useCallback(async () => {
    try {
      const next = readLinks(await invoke("bot_links"));
      setData(next);
      setError(null);
      return next;
    } catch (reason) {
      const { message } = normalizeError(reason);
      setError(message ? `Не получилось узнать, что подключено: ${message}` : "Не получилось узнать, что подключено");
      return null;
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  // While a link waits, the list is read again until a new Telegram shows up in it.
  useEffect(() => {
    if (!pending) return;
    const known = new Set((data?.links ?? []).map((l) => String(l.tgId)));
    const timer = setInterval(async () => {
      const next = await load();
      if (next?.links.some((l) => !known.has(String(l.tgId)))) {
        setPending(null);
        toast.success("Telegram подключён");
      }
    }, LINK_POLL_MS);
    return () => clearInterval(timer);
    // The known set is the list as it was when the link was made.
  }, [pending, load]); // eslint-disable-line react-hooks/exhaustive-deps -- the known set is the list as it was when the link was made

  const connect = async () => {
    setCreating(true);
    try {
      const answer = await invoke("bot_link");
      if (!answer?.url) throw { kind: "internal", message: "Сервер не прислал ссылку" };
      setPending({ url: answer.url, expiresAt: typeof answer.expiresAt === "number" ? answer.expiresAt : null });
    } catch (reason) {
      toastFailure("Ссылка не создалась", reason);
    } finally {
      setCreating(false);
    }
  };

  const [unlinking, runUnlink] = useBusy();
  const unlink = (link: BotLink) =>
    runUnlink(async () => {
      try {
        await invoke("bot_unlink", { tgId: link.tgId });
        toast.success("Telegram отвязан");
        await load();
      } catch (reason) {
        toastFailure("Не отвязался", reason);
      }
    });

  const links = data?.links ?? [];
  const left = pending?.expiresAt != null ? pending.expiresAt - now / 1000 : null;

  return (
    <div className="settings-panel">
      <header className="panel-head">
        <h2>Telegram-бот</h2>
        <p className="muted">Новые заказы, сообщения покупателей и проблемы прямо в Telegram, а в панели бота сводка по аккаунту</p>
      </header>

      {error && <p className="error-text">{error}</p>}

      {pending ? (
        <section className="card settings-card bot-link">
          <QrCode value={pending.url} label="QR-код для подключения бота" />
          <div className="grow bot-link-text">
            <h3>Отсканируйте камерой телефона</h3>
            <p className="muted small">или откройте ссылку на этом компьютере и нажмите «Старт» в чате с ботом</p>
            <div className="row">
              <Button
                variant="primary"
                onClick={() => void invoke("bot_open", { url: pending.url }).catch((r) => toastFailure("Не получилось открыть Telegram", r))}
              >
                Открыть Telegram
              </Button>
              <Button
                onClick={async () => {
                  if (await copyText(pending.url)) toast.success("Ссылка скопирована");
                  else toast.error("Не получилось скопировать");
                }}
              >
                Скопировать ссылку
              </Button>
              <Button disabled={creating} onClick={() => void connect()}>
                Новая ссылка
              </Button>
              <button type="button" className="link" onClick={() => setPending(null)}>
                Отмена
              </button>
            </div>
            <p className="muted small pulse-text" data-testid="link-wait">
              {left === null
                ? "Ждём подключения"
                : left > 0
                  ? `Ждём подключения, ссылка действует ещё ${lifetime(left)}`
                  : "Ссылка больше не действует, создайте новую"}
            </p>
          </div>
        </section>
      ) : data && links.length === 0 ? (
        <section className="card">
          <EmptyState
            icon="chat"
            title="Подключите Telegram"
            text="Бот пришлёт новый заказ, сообщение покупателя или проблему с арендой, даже когда вы далеко от компьютера. Пароли и ключи для этого не нужны"
          >
            <Button variant="primary" disabled={creating} onClick={() => void connect()}>
              Подключить
            </Button>
          </EmptyState>
        </section>
      ) : null}

      {links.length > 0 && (
        <section className="card settings-card">
          <h3>Подключено</h3>
          <ul className="plain bot-list">
            {links.map((link) => (
              <li key={String(link.tgId)} className="setting-row">
                <div className="grow">
                  <div className="setting-title">{linkName(link)}</div>
                  <div className="muted small">
                    {[
                      link.name && link.username ? `@${link.username.replace(/^@/, "")}` : null,
                      memberName(link) ? `помощник ${memberName(link)}` : null,
                      link.linkedAt ? `с ${dayMonth(toDate(link.linkedAt))}` : null,
                    ]
                      .filter(Boolean)
                      .join(" · ")}
                  </div>
                </div>
                <Button small disabled={unlinking} aria-busy={unlinking || undefined} onClick={() => void unlink(link)}>
                  Отвязать
                </Button>
              </li>
            ))}
          </ul>
          {!pending && (
            <button type="button" className="link" disabled={creating} onClick={() => void connect()}>
              Подключить ещё один Telegram
            </button>
          )}
          <p className="muted small note">
            Что присылать, выбирается в панели бота: кнопка «Панель» в чате с {data?.bot ? `@${data.bot}` : "ботом"}. Там же сводка: заказы, сообщения, баланс,
            аренды и последние события
          </p>
        </section>
      )}
    </div>
  );
}
