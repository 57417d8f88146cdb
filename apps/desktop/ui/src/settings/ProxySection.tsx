// "Прокси": the account's proxy, its state and the way to check or change it.
import { useEffect, useState } from "react";
import { formatNumber, timeOfDay, toDate } from "../lib/format";
import { useStore } from "../lib/store";
import type { ProxyView } from "../lib/types";
import { proxy, proxyStore } from "../stores/proxy";
import { ProxyChangeDialog } from "../gate/ProxyScreens";
import { Flag } from "../ui/Flag";
import { toastFailure } from "../ui/toast";
import { Button } from "../ui/Button";

const BADGES: Record<string, [string, string]> = {
  ok: ["Работает", "tone-success"],
  failed: ["Не отвечает", "tone-warning"],
  blocked: ["Заблокирован", "tone-destructive"],
};

// What the last check found out about the address, when the program kept it.
export function lastReport(view: ProxyView | null): { ip: string | null; country: string | null; risk: number | null } {
  const last = (view?.last ?? {}) as { ip?: unknown; country?: unknown; risk?: unknown; reputation?: { country?: unknown; risk?: unknown } | null };
  const pick = <T,>(a: unknown, b: unknown, kind: string): T | null => (typeof a === kind ? a : typeof b === kind ? b : null) as T | null;
  return {
    ip: typeof last.ip === "string" ? last.ip : null,
    country: pick<string>(last.reputation?.country, last.country, "string"),
    risk: pick<number>(last.reputation?.risk, last.risk, "number"),
  };
}

export function ProxySection() {
  const view = useStore(proxyStore, (s) => s.view);
  const checking = useStore(proxyStore, (s) => s.checking);
  const [changing, setChanging] = useState(false);
  useEffect(() => proxy.watch(), []);
  useEffect(() => {
    proxy.load().catch(() => undefined);
  }, []);

  const head = (
    <header className="panel-head">
      <h2>Прокси</h2>
      <p className="muted">Через него лаунчер и сервер ходят в Zuvelo</p>
    </header>
  );
  if (view?.member) {
    return (
      <div className="settings-panel">
        {head}
        <section className="card">
          <p>Вы помощник: все запросы к Zuvelo идут через сервер и прокси владельца.</p>
        </section>
      </div>
    );
  }

  const report = lastReport(view);
  const inUse = view?.mode === "proxy";
  const badge = view?.state ? BADGES[view.state] : null;
  const recheck = async () => {
    try {
      await proxy.recheck();
    } catch (reason) {
      toastFailure("Проверка не удалась", reason);
    }
  };

  return (
    <div className="settings-panel">
      {head}
      <section className="card settings-card">
        <div className="setting-row proxy-row">
          <div className="grow">
            {inUse ? (
              <>
                <div className="setting-title row">
                  <Flag code={report.country} />
                  <span className="mono">{view?.label ?? report.ip ?? "прокси"}</span>
                  {badge && <span className={`tag ${badge[1]}`}>{badge[0]}</span>}
                </div>
                <div className="muted small">
                  {[view?.latency != null ? `${formatNumber(view.latency, 0)} мс` : null, report.risk != null ? `риск ${report.risk} из 100` : null]
                    .filter(Boolean)
                    .join(" · ")}
                </div>
                {view?.note && view.state !== "ok" && <div className="hint bad">{view.note}</div>}
                {view?.checkedAt && <div className="muted small">Проверен в {timeOfDay(toDate(view.checkedAt))}, лаунчер перепроверяет его каждые 5 минут</div>}
              </>
            ) : (
              <div className="setting-title">нет прокси</div>
            )}
          </div>
          <div className="row">
            <Button disabled={checking || !inUse} onClick={() => void recheck()}>
              Проверить
            </Button>
            <Button variant="primary" onClick={() => setChanging(true)}>
              Сменить
            </Button>
          </div>
        </div>
      </section>
      {changing && <ProxyChangeDialog onClose={() => setChanging(false)} />}
    </div>
  );
}
