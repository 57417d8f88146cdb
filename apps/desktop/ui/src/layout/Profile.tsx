import { useState } from "react";
import { invoke, normalizeError } from "../ipc/invoke";
import { useStore } from "../lib/store";
import { CURRENCIES, currencyById, currencyBySymbol, formatRate } from "../lib/format";
import { copyText } from "../lib/clipboard";
import type { Profile } from "../lib/types";
import { dashboard } from "../home/store";
import { resetAccountData, session } from "../stores/session";
import { settingsStore } from "../stores/settings";
import { Dialog } from "../ui/Dialog";
import { Icon } from "../ui/Icon";
import { Menu } from "../ui/Menu";
import { Segmented } from "../ui/Segmented";
import { Avatar } from "../ui/Logo";
import { toast, toastFailure } from "../ui/toast";
import { VersionHistory, useAppVersion } from "../update/VersionHistory";
import { Button } from "../ui/Button";

const open = (path: string | null) => invoke("open_zuvelo", { path }).catch((e) => toastFailure("Не получилось", e));

export function ProfileMenu({ profile }: { profile: Profile }) {
  const [menu, setMenu] = useState(false);
  const [currency, setCurrency] = useState<string | null>(null);
  const [signOut, setSignOut] = useState(false);
  const [history, setHistory] = useState(false);
  const version = useAppVersion();
  const current = currencyBySymbol(profile.currency);

  const copyId = async () => {
    if (await copyText(String(profile.id))) toast.success("ID скопирован");
    else toast.error("Не удалось скопировать");
  };

  const pick = (fn: () => void) => () => {
    setMenu(false);
    fn();
  };

  return (
    <div className="popover-anchor">
      <button type="button" className="profile-button" aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu(!menu)}>
        <Avatar url={profile.avatarUrl} name={profile.username} size={28} />
        <span className="ellipsis">{profile.username}</span>
      </button>
      {menu ? (
        <Menu className="popover profile-menu" onClose={() => setMenu(false)}>
          <button type="button" role="menuitem" className="account-card" onClick={() => void copyId()} title="Скопировать ID">
            <Avatar url={profile.avatarUrl} name={profile.username} size={40} />
            <span>
              <strong>{profile.username}</strong>
              <span className="muted small">ID {profile.id}</span>
            </span>
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={pick(() => void open(`users/${profile.id}/`))}>
            <Icon name="user" size={16} /> Профиль на Zuvelo
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={pick(() => void open("account/balance"))}>
            <Icon name="wallet" size={16} /> Баланс и операции
          </button>
          <div className="menu-item static">
            <Icon name="globe" size={16} /> Валюта
            <span className="grow" />
            <Segmented
              small
              label="Валюта"
              value={current?.id ?? ""}
              onChange={(id) => {
                setMenu(false);
                setCurrency(id);
              }}
              options={CURRENCIES.map((c) => ({ value: c.id as string, label: c.symbol }))}
            />
          </div>
          <button type="button" role="menuitem" className="menu-item" onClick={pick(() => setHistory(true))}>
            <Icon name="spark" size={16} /> Что нового <span className="grow" />
            <span className="muted small mono">{version}</span>
          </button>
          <button type="button" role="menuitem" className="menu-item danger-text" onClick={pick(() => setSignOut(true))}>
            <Icon name="logout" size={16} /> Выйти
          </button>
        </Menu>
      ) : null}
      {currency ? <CurrencyDialog target={currency} profile={profile} onClose={() => setCurrency(null)} /> : null}
      {signOut ? <SignOutDialog onClose={() => setSignOut(false)} /> : null}
      {history ? <VersionHistory onClose={() => setHistory(false)} /> : null}
    </div>
  );
}

export function CurrencyDialog({ target, profile, onClose }: { target: string; profile: Profile; onClose: () => void }) {
  const next = currencyById(target)!;
  const settings = useStore(settingsStore, (s) => s.settings);
  const [busy, setBusy] = useState(false);
  const [warning, setWarning] = useState<{ title: string; text: string } | null>(null);
  const amounts = (settings?.checker?.rules?.length ?? 0) > 0 || (settings?.dump?.lots?.length ?? 0) > 0;
  const from = profile.currency ?? "";

  const close = () => {
    if (warning) invoke("account_currency_cancel").catch(() => undefined);
    onClose();
  };

  const change = async (confirmed: boolean) => {
    setBusy(true);
    try {
      const answer = await invoke("account_currency", { currency: next.id, confirmed });
      if (answer.state === "confirm") {
        setWarning({ title: answer.title ?? "", text: answer.text ?? "" });
        return;
      }
      if (answer.profile) session.setProfile(answer.profile);
      resetAccountData();
      void dashboard.load(true);
      const title = `Валюта сменена на ${next.accusative}`;
      if (answer.note) toast.warning(title, answer.note, { duration: 12000 });
      else if (answer.converted)
        toast.success(title, `Суммы в чекере и автодемпинге пересчитаны по курсу Zuvelo: ${formatRate(answer.converted.rate, from, next.symbol)}`);
      else toast.success(title, "И на Zuvelo, и в лаунчере");
      onClose();
    } catch (reason) {
      toast.error("Валюта не сменилась", normalizeError(reason).message || undefined);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog
      title={`Сменить валюту на ${next.accusative}?`}
      subtitle={warning ? "Так предупреждает сам Zuvelo" : "Сменится сразу и на Zuvelo, и в лаунчере"}
      onClose={close}
      footer={
        warning ? (
          <>
            <Button onClick={close}>Не менять</Button>
            <Button variant="primary" disabled={busy} onClick={() => void change(true)}>
              Подтвердить
            </Button>
          </>
        ) : (
          <Button variant="primary" disabled={busy} onClick={() => void change(false)}>
            Сменить
          </Button>
        )
      }
    >
      {warning ? (
        <div className="card warn-card">
          <div>
            <strong>{warning.title}</strong>
            <p className="muted pre-line">{warning.text}</p>
          </div>
        </div>
      ) : (
        <>
          <p>Zuvelo начнёт показывать цены, витрины и баланс в {next.symbol}, а лаунчер следом за ним.</p>
          {amounts ? (
            <div className="card note-card">
              <strong>Суммы пересчитаем сами</strong>
              <p className="muted">
                Цены в правилах чекера, дневной бюджет и границы автодемпинга сейчас в {from}. Лаунчер пересчитает их по курсу Zuvelo, а пока идёт смена, они
                ничего не купят и не изменят.
              </p>
            </div>
          ) : null}
        </>
      )}
    </Dialog>
  );
}

export function SignOutDialog({ onClose }: { onClose: () => void }) {
  const [busy, setBusy] = useState(false);
  const out = async () => {
    setBusy(true);
    try {
      await session.logout();
      toast.success("Вы вышли из аккаунта");
    } catch (reason) {
      toast.error("Не удалось выйти", normalizeError(reason).message || undefined);
      setBusy(false);
    }
  };
  return (
    <Dialog
      title="Выйти из аккаунта?"
      subtitle="Ключ удалится с этого компьютера"
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Отмена</Button>
          <Button variant="danger" disabled={busy} onClick={() => void out()}>
            Выйти
          </Button>
        </>
      }
    >
      <p className="muted">Бот на сервере продолжит работать. Чтобы снова им управлять, войдите заново.</p>
    </Dialog>
  );
}
