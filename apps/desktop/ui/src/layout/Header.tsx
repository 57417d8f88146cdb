import { useEffect, useRef, useState } from "react";
import { windowControls } from "../ipc/invoke";
import { formatMoney } from "../lib/format";
import { useStore } from "../lib/store";
import type { Profile } from "../lib/types";
import { automationStore } from "../stores/automation";
import { nav } from "../stores/nav";
import { tour } from "../stores/tour";
import { Icon } from "../ui/Icon";
import { LogoMark } from "../ui/Logo";
import { NoticesBell } from "./Notices";
import { ProfileMenu } from "./Profile";

// The server sends the figures as numbers, or as number texts.
function figure(value: number | string | null | undefined, unit: string | null | undefined): string {
  const n =
    typeof value === "number"
      ? value
      : Number(
          String(value ?? "")
            .replace(",", ".")
            .replace(/\s/g, ""),
        );
  return Number.isFinite(n) ? formatMoney(n, unit) : `${value ?? ""}`;
}

// The balance: the withdrawal check's figures when they are newer than the profile's
// balance text, else that text. The home page shows the same amount.
export function useWallet(profile: Profile): { text: string; available: string | null } {
  const status = useStore(automationStore, (s) => s.status);
  const changedAt = useRef<{ text: string | null | undefined; at: number }>({ text: profile.balance, at: Date.now() });
  if (changedAt.current.text !== profile.balance) changedAt.current = { text: profile.balance, at: Date.now() };
  const w = status?.withdraw ?? null;
  const checkedMs = w?.checkedAt != null ? (w.checkedAt < 1e11 ? w.checkedAt * 1000 : w.checkedAt) : null;
  const fresh = w && w.total != null && checkedMs !== null && checkedMs >= changedAt.current.at;
  return {
    text: fresh ? figure(w!.total, w!.unit) : (profile.balance ?? ""),
    available: fresh && w!.available != null ? figure(w!.available, w!.unit) : null,
  };
}

function Wallet({ profile, member }: { profile: Profile; member: boolean }) {
  const { text, available } = useWallet(profile);
  const action = member ? "Открыть финансы" : "Открыть вывод средств";
  const title = available ? `Можно вывести ${available}. ${action}` : action;
  return (
    <button type="button" className="wallet-button" title={title} aria-label={title} onClick={() => (member ? nav.go("finance") : nav.open("withdraw"))}>
      <Icon name="wallet" size={16} />
      <span className="num">{text}</span>
    </button>
  );
}

export function Header({ profile, member }: { profile: Profile; member: boolean }) {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let live = true;
    const read = () => windowControls.isMaximized().then((m) => live && setMaximized(m));
    void read();
    window.addEventListener("resize", read);
    return () => {
      live = false;
      window.removeEventListener("resize", read);
    };
  }, []);

  const onDrag = (e: React.MouseEvent) => {
    if (e.button !== 0 || e.target !== e.currentTarget) return;
    if (e.detail === 2) void windowControls.internalToggleMaximize();
    else void windowControls.startDragging();
  };

  return (
    <header className="header" onMouseDown={onDrag} data-drag-region="">
      <button type="button" className="brand" aria-label="Zuvelo Launcher, на главную" onClick={() => nav.go("home")}>
        <LogoMark size={24} />
        <span>Launcher</span>
      </button>
      <div className="grow drag" onMouseDown={onDrag} />
      <Wallet profile={profile} member={member} />
      <button
        type="button"
        className="icon-button header-button"
        title="Показать, что тут где"
        aria-label="Показать, что тут где"
        onClick={() => {
          nav.go("home");
          setTimeout(() => tour.begin("replay"), 350);
        }}
      >
        <Icon name="help" />
      </button>
      <NoticesBell />
      <ProfileMenu profile={profile} />
      <span className="separator" />
      <div className="window-buttons">
        <button type="button" className="icon-button" aria-label="Свернуть" title="Свернуть" onClick={() => void windowControls.minimize()}>
          <Icon name="minimize" size={16} />
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label={maximized ? "Восстановить" : "Развернуть"}
          title={maximized ? "Восстановить" : "Развернуть"}
          onClick={() => void windowControls.toggleMaximize().then(() => windowControls.isMaximized().then(setMaximized))}
        >
          <Icon name={maximized ? "restore" : "maximize"} size={14} />
        </button>
        <button type="button" className="icon-button close" aria-label="Закрыть" title="Закрыть" onClick={() => void windowControls.close()}>
          <Icon name="close" size={16} />
        </button>
      </div>
    </header>
  );
}
