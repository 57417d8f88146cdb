// The small popup window next to the tray icon.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { invoke, listen, windowControls } from "../ipc/invoke";
import type { Settings, TraySnapshot } from "../lib/types";
import { Avatar, LogoMark } from "../ui/Logo";
import { Icon } from "../ui/Icon";
import { Switch } from "../ui/Switch";
import { Button } from "../ui/Button";

const WIDTH = 300;

type Path = ["general", "keepOnline"] | ["raise", "enabled"] | ["reviews", "enabled"];

const SWITCHES: { label: string; path: Path }[] = [
  { label: "Всегда в сети", path: ["general", "keepOnline"] },
  { label: "Автоподнятие", path: ["raise", "enabled"] },
  { label: "Ответы на отзывы", path: ["reviews", "enabled"] },
];

function read(settings: Settings | null, [section, key]: Path): boolean {
  const part = settings?.[section] as Record<string, unknown> | undefined;
  return part?.[key] === true;
}

export default function TrayPopup() {
  const [snapshot, setSnapshot] = useState<TraySnapshot | null>(null);
  const [settings, setSettings] = useState<Settings | null>(null);
  const root = useRef<HTMLDivElement>(null);

  const reload = () => {
    invoke("tray_snapshot").then(setSnapshot, () => undefined);
    invoke("settings_get").then(setSettings, () => undefined);
  };

  useEffect(() => {
    reload();
    const offs = [listen("tray-opened", reload), listen<Settings>("settings-updated", (s) => s && typeof s === "object" && setSettings(s))];
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") void invoke("tray_hide").catch(() => undefined);
    };
    window.addEventListener("keydown", onKey);
    return () => {
      offs.forEach((off) => off());
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  // The window keeps its width and follows the content's height.
  useLayoutEffect(() => {
    const el = root.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    let last = 0;
    const observer = new ResizeObserver(() => {
      const height = Math.ceil(el.getBoundingClientRect().height);
      if (height !== last) {
        last = height;
        void windowControls.setSize(WIDTH, height);
      }
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const toggle = (path: Path, value: boolean) => {
    if (!settings) return;
    const next = JSON.parse(JSON.stringify(settings)) as Settings;
    const part = ((next[path[0]] as Record<string, unknown> | undefined) ?? {}) as Record<string, unknown>;
    part[path[1]] = value;
    next[path[0]] = part;
    setSettings(next);
    invoke("settings_save", { settings: next }).then(setSettings, reload);
  };

  const openPage = (path: string) =>
    invoke("open_zuvelo", { path })
      .catch(() => undefined)
      .finally(() => void invoke("tray_hide").catch(() => undefined));

  const profile = snapshot?.profile ?? null;
  const banned = snapshot?.banned === true;
  const signedIn = !!profile;
  const waiting = snapshot?.waiting ?? profile?.activeSales ?? 0;
  const unread = profile?.unreadChats ?? 0;
  const online = read(settings, ["general", "keepOnline"]);

  return (
    <div className="tray" ref={root} style={{ width: WIDTH }}>
      <header className="tray-head">
        {profile ? <Avatar url={profile.avatarUrl} name={profile.username} size={36} /> : <LogoMark size={36} />}
        <div className="grow">
          <strong className="ellipsis">{profile?.username || "Zuvelo Launcher"}</strong>
          <span className="muted small">{banned ? "Аккаунт заблокирован" : signedIn ? `Баланс ${profile.balance ?? ""}` : "Вход не выполнен"}</span>
        </div>
        {banned ? (
          <span className="pill bad">бан</span>
        ) : signedIn && settings ? (
          <span className={online ? "pill good" : "pill"}>{online ? "в сети" : "не в сети"}</span>
        ) : null}
      </header>
      {banned ? (
        <p className="tray-ban">Zuvelo заблокировал аккаунт. Лаунчер и сервер остановили все запросы к Zuvelo.</p>
      ) : signedIn ? (
        <>
          <div className="tray-rows">
            <button type="button" className="tray-row" onClick={() => void openPage("orders/trade?state=paid")}>
              <Icon name="orders" size={16} /> Ждут выполнения
              <span className={waiting > 0 ? "count hot" : "count"}>{waiting}</span>
            </button>
            <button type="button" className="tray-row" onClick={() => void openPage("chat/")}>
              <Icon name="chat" size={16} /> Сообщения
              <span className={unread > 0 ? "count hot" : "count"}>{unread}</span>
            </button>
          </div>
          {settings ? (
            <div className="tray-rows">
              {SWITCHES.map((s) => (
                <div key={s.label} className="tray-row">
                  {s.label}
                  <Switch label={s.label} checked={read(settings, s.path)} onChange={(v) => toggle(s.path, v)} />
                </div>
              ))}
            </div>
          ) : null}
        </>
      ) : null}
      <footer className="tray-foot">
        <Button variant="primary" className="grow" onClick={() => void invoke("tray_open", { page: "home" }).catch(() => undefined)}>
          Открыть лаунчер
        </Button>
        <Button title="Закрыть Zuvelo Launcher полностью" onClick={() => void invoke("tray_quit").catch(() => undefined)}>
          <Icon name="power" size={16} /> Выход
        </Button>
      </footer>
    </div>
  );
}
