// "Совместный доступ": the owner invites helpers and manages them; a helper sees whose
// account it is and can sign out.
import { useEffect, useMemo, useState } from "react";
import { invoke, normalizeError } from "../ipc/invoke";
import { copyText } from "../lib/clipboard";
import { dateTime, toDate } from "../lib/format";
import type { Team, TeamInvite, TeamMember } from "../lib/types";
import { PAGE_POLL_MS, createPoller } from "../lib/poller";
import { createStore, useStore } from "../lib/store";
import { proxyStore } from "../stores/proxy";
import { currentProfile, session } from "../stores/session";
import { memberNameFor } from "../gate/invite";
import { Dialog } from "../ui/Dialog";
import { EmptyState } from "../ui/EmptyState";
import { toast, toastFailure } from "../ui/toast";
import { useSettingsShown } from "./sections";
import { useBusy } from "../ui/useBusy";
import { Button } from "../ui/Button";

export type { Team, TeamInvite, TeamMember } from "../lib/types";

export const teamStore = createStore<{ team: Team | null; error: string | null }>({ team: null, error: null });

async function loadTeam(): Promise<void> {
  try {
    const answer = await invoke("team_list");
    teamStore.set({
      team: {
        members: Array.isArray(answer?.members) ? answer.members : [],
        invites: Array.isArray(answer?.invites) ? answer.invites : [],
        max: typeof answer?.max === "number" ? answer.max : 0,
      },
      error: null,
    });
  } catch {
    teamStore.set({ error: "Список не загрузился" });
  }
}
const teamPoller = createPoller(loadTeam);

// "ABCD-EFGH-..." so the code reads aloud in pieces.
export function groupCode(code: string): string {
  return (
    code
      .replace(/[\s-]/g, "")
      .match(/.{1,4}/g)
      ?.join("-") ?? code
  );
}

const until = (at: number | string | null | undefined) => (at ? dateTime(toDate(at)) : "—");

function copy(text: string, done: string) {
  void copyText(text).then((ok) => (ok ? toast.success(done) : toast.error("Не получилось скопировать")));
}

function InviteDialog({ onClose }: { onClose: () => void }) {
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [invite, setInvite] = useState<TeamInvite | null>(null);

  const create = async () => {
    setBusy(true);
    setError(null);
    try {
      setInvite(await invoke("team_invite", { name: name.trim() }));
      void loadTeam();
    } catch (reason) {
      setError(normalizeError(reason).message);
    } finally {
      setBusy(false);
    }
  };

  if (invite) {
    return (
      <Dialog
        title={`Приглашение для «${invite.name}»`}
        subtitle={`Одноразовое, действует до ${until(invite.expiresAt)}`}
        onClose={onClose}
        footer={
          <Button variant="primary" onClick={onClose}>
            Готово
          </Button>
        }
      >
        <button type="button" className="invite-code mono" title="нажмите, чтобы скопировать код" onClick={() => copy(invite.code, "Код скопирован")}>
          {groupCode(invite.code)}
        </button>
        <p className="muted small center">нажмите, чтобы скопировать код</p>
        {invite.link && (
          <div className="row invite-link">
            <span className="mono small ellipsis grow" data-selectable>
              {invite.link}
            </span>
            <Button small onClick={() => copy(invite.link!, "Ссылка скопирована")}>
              Скопировать ссылку
            </Button>
          </div>
        )}
        <h4>Отправьте ссылку другу</h4>
        <ul className="dots small muted">
          <li>Если лаунчер у него уже стоит, ссылка откроет его и вход начнётся сам</li>
          <li>Если нет, по той же ссылке он скачает лаунчер и войдёт по коду</li>
        </ul>
      </Dialog>
    );
  }
  return (
    <Dialog
      title="Пригласить помощника"
      subtitle="Он будет работать с аккаунтом из своего лаунчера"
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Отмена</Button>
          <Button variant="primary" disabled={busy || !name.trim()} onClick={() => void create()}>
            Создать приглашение
          </Button>
        </>
      }
    >
      <label className="field">
        <span>Как подписать</span>
        <input
          className="input"
          value={name}
          maxLength={40}
          placeholder="Например, Петя"
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && name.trim() && void create()}
        />
      </label>
      <p className="hint">Это имя увидите вы и сам помощник</p>
      {error && <p className="error-text">Приглашение не создалось{error ? `: ${error}` : ""}</p>}
    </Dialog>
  );
}

function MemberRow({ member }: { member: TeamMember }) {
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(member.name);
  const [removing, setRemoving] = useState(false);

  const rename = async () => {
    const next = name.trim();
    setEditing(false);
    if (!next || next === member.name) return setName(member.name);
    try {
      await invoke("team_rename", { id: member.id, name: next });
      await loadTeam();
    } catch (reason) {
      setName(member.name);
      toastFailure("Не получилось", reason);
    }
  };

  const [removeBusy, runRemove] = useBusy();
  const remove = () =>
    runRemove(async () => {
      setRemoving(false);
      try {
        await invoke("team_remove", { id: member.id });
        toast.success("Доступ закрыт", `${member.name} больше не видит аккаунт`);
        await loadTeam();
      } catch (reason) {
        toastFailure("Не получилось", reason);
      }
    });

  return (
    <li className="setting-row">
      <div className="grow">
        {editing ? (
          <input
            className="input"
            autoFocus
            aria-label="Имя помощника"
            value={name}
            maxLength={40}
            onChange={(e) => setName(e.target.value)}
            onBlur={() => void rename()}
            onKeyDown={(e) => {
              if (e.key === "Enter") void rename();
              if (e.key === "Escape") {
                setName(member.name);
                setEditing(false);
              }
            }}
          />
        ) : (
          <div className="setting-title">{member.name}</div>
        )}
      </div>
      {!editing && (
        <Button small onClick={() => setEditing(true)}>
          Переименовать
        </Button>
      )}
      <Button small disabled={removeBusy} onClick={() => setRemoving(true)}>
        Закрыть доступ
      </Button>
      {removing && (
        <Dialog
          title={`Закрыть доступ для «${member.name}»?`}
          onClose={() => setRemoving(false)}
          footer={
            <>
              <Button onClick={() => setRemoving(false)}>Отмена</Button>
              <Button variant="danger" onClick={() => void remove()}>
                Закрыть доступ
              </Button>
            </>
          }
        >
          <p className="muted">Лаунчер помощника сразу выйдет из аккаунта, а его Telegram перестанет получать уведомления</p>
        </Dialog>
      )}
    </li>
  );
}

function MemberView() {
  const profile = currentProfile();
  return (
    <div className="settings-panel">
      <header className="panel-head">
        <h2>Совместный доступ</h2>
        <p className="muted">Вы работаете с чужим аккаунтом по приглашению</p>
      </header>
      <section className="card settings-card">
        <div className="setting-row">
          <div className="grow">
            <div className="setting-title">Аккаунт {profile?.username ?? ""}</div>
            <div className="muted small">владельца</div>
          </div>
        </div>
        <div className="setting-row">
          <div className="grow">
            <div className="setting-title">Вы вошли как «{memberNameFor(profile?.id) ?? "помощник"}»</div>
            <div className="muted small">Владелец может закрыть доступ в любой момент</div>
          </div>
          <Button onClick={() => void session.logout().catch((r) => toastFailure("Не получилось выйти", r))}>Выйти</Button>
        </div>
      </section>
    </div>
  );
}

function OwnerView() {
  const { team, error } = useStore(teamStore, (s) => s);
  const [inviting, setInviting] = useState(false);
  const shown = useSettingsShown();
  useEffect(() => (shown ? teamPoller.subscribe(PAGE_POLL_MS) : undefined), [shown]);

  const full = team ? team.max > 0 && team.members.length >= team.max : false;
  const [cancelling, runCancel] = useBusy();
  const cancel = (invite: TeamInvite) =>
    runCancel(async () => {
      try {
        await invoke("team_cancel", { id: invite.id });
        await loadTeam();
      } catch (reason) {
        toastFailure("Не отменилось", reason);
      }
    });
  const empty = useMemo(() => team !== null && team.members.length === 0 && team.invites.length === 0, [team]);

  return (
    <div className="settings-panel">
      <header className="panel-head row spread">
        <div>
          <h2>Совместный доступ</h2>
          <p className="muted">Друг или помощник работает с этим аккаунтом из своего лаунчера. Пароль и ключ Zuvelo он не получает</p>
        </div>
        <Button onClick={() => void loadTeam()}>Обновить</Button>
      </header>
      {error && <p className="error-text">{error}</p>}

      <section className="card settings-card">
        <div className="row spread">
          <span className="setting-title">{team ? `Помощники: ${team.members.length} из ${team.max}` : "Помощники"}</span>
          <span className="row">
            {full && <span className="muted small">Помощников уже максимум</span>}
            <span className="muted small">Одноразовый код на 3 дня</span>
            <Button variant="primary" disabled={!team || full} onClick={() => setInviting(true)}>
              Пригласить
            </Button>
          </span>
        </div>
        {empty && (
          <EmptyState
            icon="team"
            title="Работайте вместе"
            text="Создайте приглашение и отправьте другу. Он войдёт в лаунчер без вашего пароля, а закрыть доступ можно в любой момент"
          />
        )}
        {team && team.members.length === 0 && team.invites.length > 0 && <p className="muted small">Пока никого. Пригласите первого помощника кнопкой выше</p>}
        {team && team.members.length > 0 && (
          <ul className="plain">
            {team.members.map((m) => (
              <MemberRow key={m.id} member={m} />
            ))}
          </ul>
        )}
      </section>

      {team && team.invites.length > 0 && (
        <section className="card settings-card">
          <h3>Ждут входа</h3>
          <ul className="plain">
            {team.invites.map((invite) => (
              <li key={invite.id} className="setting-row">
                <div className="grow">
                  <div className="setting-title">{invite.name}</div>
                  <div className="muted small">
                    код …{invite.code.slice(-4)} · действует до {until(invite.expiresAt)}
                  </div>
                </div>
                <Button small disabled={cancelling} aria-busy={cancelling || undefined} onClick={() => void cancel(invite)}>
                  Отменить
                </Button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {inviting && <InviteDialog onClose={() => setInviting(false)} />}
    </div>
  );
}

export function TeamSection() {
  const member = useStore(proxyStore, (s) => s.view?.member === true);
  return member ? <MemberView /> : <OwnerView />;
}
