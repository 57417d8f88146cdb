import { useState } from "react";
import { createPortal } from "react-dom";
import { useStore } from "../lib/store";
import { progressPercent } from "../lib/format";
import { updates, updatesStore } from "../stores/updates";
import { Icon } from "../ui/Icon";
import { VersionHistory } from "../update/VersionHistory";
import { pinnedSlot } from "../ui/toast";
import { Button } from "../ui/Button";

// The persistent prompt for a version found while the program runs.
export function UpdatePrompt() {
  const { status, later, installing, error, progress } = useStore(updatesStore, (s) => s);
  const [history, setHistory] = useState(false);
  const slot = useStore(pinnedSlot, (s) => s.element);
  const available = status?.available ?? null;
  const busy = installing || status?.installing === true;
  const shown = available && (busy || !later.includes(available.version));
  const prompt = shown ? (
    <div className="update-prompt" role="status">
      <Icon name="spark" />
      {busy ? (
        progress?.done ? (
          <div className="toast-text">
            <strong>Устанавливаем обновление</strong>
            <p>Лаунчер перезапустится сам</p>
          </div>
        ) : (
          <div className="toast-text">
            <strong>
              Скачиваем версию {available.version} · {progressPercent(progress)}%
            </strong>
            <div className="bar thin">
              <span style={{ width: `${progressPercent(progress)}%` }} />
            </div>
          </div>
        )
      ) : (
        <>
          <div className="toast-text">
            <strong>Доступна версия {available.version}</strong>
            <p className={error ? "error-text" : ""}>{error ?? "Установка займёт пару секунд"}</p>
            <div className="row">
              <Button variant="primary" small onClick={() => void updates.install().catch(() => undefined)}>
                {error ? "Повторить" : "Обновить"}
              </Button>
              <Button small onClick={() => setHistory(true)}>
                Что нового
              </Button>
              <Button small onClick={() => updates.putOff(available.version)}>
                Позже
              </Button>
            </div>
          </div>
          <button type="button" className="icon-button" aria-label="Скрыть" onClick={() => updates.putOff(available.version)}>
            <Icon name="close" size={16} />
          </button>
        </>
      )}
    </div>
  ) : null;
  return (
    <>
      {prompt && slot ? createPortal(prompt, slot) : prompt}
      {history ? <VersionHistory onClose={() => setHistory(false)} /> : null}
    </>
  );
}
