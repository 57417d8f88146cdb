import { useStore } from "../lib/store";
import { noteLines, progressAmounts } from "../lib/format";
import { updates, updatesStore } from "../stores/updates";
import { LogoMark } from "../ui/Logo";
import { Button } from "../ui/Button";

// Replaces everything while an update found at start is installed.
export function UpdateScreen() {
  const { target, progress, error, installing } = useStore(updatesStore, (s) => s);
  const version = target?.version ?? "";
  const downloaded = progress?.downloaded ?? 0;
  const total = progress?.total ?? null;
  const done = progress?.done === true;
  const indeterminate = !total && !done;
  const share = done ? 100 : total ? Math.min(100, (downloaded / total) * 100) : 0;
  const lines = noteLines(target?.notes).slice(0, 5);

  if (error && !installing) {
    return (
      <main className="screen center">
        <div className="gate-card">
          <LogoMark size={48} />
          <h1>Обновление не установилось</h1>
          <p className="muted">{error}</p>
          <div className="row">
            <Button variant="primary" onClick={() => void updates.install().catch(() => undefined)}>
              Повторить
            </Button>
            <Button onClick={updates.skip}>Запустить без обновления</Button>
          </div>
        </div>
      </main>
    );
  }

  return (
    <main className="screen center">
      <div className="gate-card">
        <LogoMark size={48} />
        <h1>Обновляем до версии {version}</h1>
        <p className="muted">{done ? "Устанавливаем, лаунчер перезапустится сам" : "Вышла новая версия, ставим её перед запуском"}</p>
        <div
          className={indeterminate ? "bar indeterminate" : "bar"}
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={indeterminate ? undefined : Math.round(share)}
        >
          <span style={indeterminate ? undefined : { width: `${share}%` }} />
        </div>
        <p className="muted small row spread">
          <span>{done ? "Установка" : "Загрузка"}</span>
          <span>{progress ? progressAmounts(downloaded, total) : ""}</span>
        </p>
        {lines.length ? (
          <section className="whats-new">
            <h3>Что нового</h3>
            <ul className="dots">
              {lines.map((l, i) => (
                <li key={i}>{l}</li>
              ))}
            </ul>
          </section>
        ) : null}
      </div>
    </main>
  );
}
