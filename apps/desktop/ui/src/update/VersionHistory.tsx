import { useEffect, useState } from "react";
import { appVersion } from "../ipc/invoke";
import { useStore } from "../lib/store";
import { dayMonth, noteLines, sameVersion } from "../lib/format";
import { updates, updatesStore } from "../stores/updates";
import { Dialog } from "../ui/Dialog";
import { Icon } from "../ui/Icon";
import { toast, toastFailure } from "../ui/toast";
import { KIND_LABELS, RELEASES, type ChangeKind, type Release } from "./releases";
import { Button } from "../ui/Button";

export function useAppVersion(): string {
  const [version, setVersion] = useState(RELEASES[0]?.version ?? "");
  useEffect(() => {
    let live = true;
    appVersion().then((v) => live && setVersion(v));
    return () => {
      live = false;
    };
  }, []);
  return version;
}

function parseDay(date: string): Date {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(y, (m || 1) - 1, d || 1);
}

function ReleaseRow({ release, running, open, onToggle }: { release: Release; running: boolean; open: boolean; onToggle: () => void }) {
  const kinds: ChangeKind[] = ["new", "improved", "fixed"];
  return (
    <li className={open ? "release open" : "release"}>
      <button type="button" className="release-head" aria-expanded={open} onClick={onToggle}>
        <span className="mono">{release.version}</span>
        <span className="grow">{release.title}</span>
        {running ? <span className="tag">у вас</span> : null}
        <span className="muted small">{dayMonth(parseDay(release.date))}</span>
        <Icon name="down" size={14} />
      </button>
      {open ? (
        <div className="release-body">
          {kinds.map((kind) => {
            const items = release.changes.filter((c) => c.kind === kind);
            if (!items.length) return null;
            return (
              <div key={kind}>
                <h4 className={`kind-${kind}`}>{KIND_LABELS[kind]}</h4>
                <ul className="dots">
                  {items.map((c, i) => (
                    <li key={i}>{c.text}</li>
                  ))}
                </ul>
              </div>
            );
          })}
          {release.minor?.length ? (
            <div>
              <h4>Мелкие изменения</h4>
              <ul className="dots">
                {release.minor.map((m, i) => (
                  <li key={i}>{m}</li>
                ))}
              </ul>
            </div>
          ) : null}
        </div>
      ) : null}
    </li>
  );
}

export function VersionHistory({ onClose }: { onClose: () => void }) {
  const status = useStore(updatesStore, (s) => s.status);
  const version = useAppVersion();
  const [open, setOpen] = useState<string | null>(RELEASES[0]?.version ?? null);
  useEffect(() => updates.watch(), []);
  const available = status?.available ?? null;
  const offer = available && !RELEASES.some((r) => sameVersion(r.version, available.version)) ? available : null;
  const install = () => {
    onClose();
    updates.install().catch((e) => toastFailure("Обновление не установилось", e));
  };
  return (
    <Dialog title="Что нового" subtitle="История версий Zuvelo Launcher" onClose={onClose} wide>
      {offer ? (
        <div className="card offer">
          <strong>Доступна версия {offer.version}</strong>
          <ul className="plain">
            {noteLines(offer.notes).map((l, i) => (
              <li key={i}>• {l}</li>
            ))}
          </ul>
          <Button variant="primary" onClick={install}>
            Обновить
          </Button>
        </div>
      ) : null}
      <ul className="releases">
        {RELEASES.map((r) => (
          <ReleaseRow
            key={r.version}
            release={r}
            running={sameVersion(r.version, version)}
            open={open === r.version}
            onToggle={() => setOpen(open === r.version ? null : r.version)}
          />
        ))}
      </ul>
    </Dialog>
  );
}

// The manual check from the settings or the menu.
export async function checkForUpdates(): Promise<void> {
  try {
    const status = await updates.check();
    if (status.error) toast.error("Не удалось проверить обновления", status.error);
    else if (!status.available) toast.success("Установлена последняя версия", `Zuvelo Launcher ${status.current}`);
  } catch (e) {
    toastFailure("Не удалось проверить обновления", e);
  }
}
