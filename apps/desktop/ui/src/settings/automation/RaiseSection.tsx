// "Автоподнятие": the seller's lots grouped by game; a game left out puts its sections into
// the excluded list.
import { EmptyState } from "../../ui/EmptyState";
import { Switch } from "../../ui/Switch";
import { Toggle } from "../../ui/Toggle";
import { clockTime, loadMyLots, saveSection, useMyLots, useSection, useStatus, type MyLot } from "./parts";
import { Button } from "../../ui/Button";
import { Notice } from "../../ui/Notice";

interface Raise {
  enabled?: boolean;
  excludedNodes?: number[];
  [key: string]: unknown;
}
export interface RaiseState {
  gameId: number;
  nodes?: unknown[];
  nextAt?: number | null;
  lastRaisedAt?: number | null;
  note?: string | null;
}
export interface GameGroup {
  gameId: number;
  game: string;
  nodes: number[];
  lots: MyLot[];
}

export function groupByGame(lots: MyLot[]): GameGroup[] {
  const groups = new Map<number, GameGroup>();
  for (const lot of lots) {
    const gameId = lot.gameId ?? -lot.nodeId;
    const group = groups.get(gameId) ?? { gameId, game: lot.game ?? lot.nodeName ?? "", nodes: [], lots: [] };
    if (!group.nodes.includes(lot.nodeId)) group.nodes.push(lot.nodeId);
    group.lots.push(lot);
    groups.set(gameId, group);
  }
  return [...groups.values()].sort((a, b) => a.game.localeCompare(b.game, "ru"));
}

function waitText(seconds: number): string {
  if (seconds < 60) return `${seconds} с`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} мин`;
  return `${Math.floor(minutes / 60)} ч ${minutes % 60} мин`;
}

// The state of one game's raising as the seller reads it.
export function raiseStateText(state: RaiseState | undefined, now: number): string {
  if (!state) return "Ждём своей очереди";
  const parts: string[] = [];
  const last = clockTime(state.lastRaisedAt);
  if (last) parts.push(`Последнее поднятие в ${last}`);
  if (typeof state.nextAt === "number") parts.push(state.nextAt > now ? `следующее через ${waitText(state.nextAt - now)}` : "поднимаем");
  if (!parts.length) return state.note || "Ждём своей очереди";
  return parts.join(", ");
}

export function toggleGame(excluded: number[], nodes: number[], raise: boolean): number[] {
  return raise ? excluded.filter((n) => !nodes.includes(n)) : [...new Set([...excluded, ...nodes])];
}

export function RaiseSection() {
  const raise = useSection<Raise>("raise");
  const { lots, loading, error } = useMyLots();
  const status = useStatus<RaiseState[]>("raise");
  const excluded = raise.excludedNodes ?? [];
  const now = Math.floor(Date.now() / 1000);
  const groups = groupByGame(lots ?? []);

  return (
    <div className="settings-panel">
      <header className="panel-head row spread">
        <div>
          <h2>Автоподнятие</h2>
          <p className="muted">Поднимает лоты в выдаче штатной кнопкой Zuvelo, как только он это разрешает</p>
        </div>
        <Button small disabled={loading} onClick={() => void loadMyLots()}>
          Обновить лоты
        </Button>
      </header>
      <section className="card settings-card">
        <Toggle
          label="Поднимать лоты"
          hint={raise.enabled ? "Работает на сервере круглосуточно" : "Выключено"}
          checked={raise.enabled === true}
          onChange={(enabled) => void saveSection<Raise>("raise", (r) => ({ ...r, enabled }))}
        />
      </section>
      {error !== null && <Notice>Не удалось получить лоты</Notice>}
      <section className="card settings-card">
        {lots && lots.length === 0 ? (
          <EmptyState title="Поднимать нечего" text="В профиле Zuvelo нет активных лотов. Создайте лот на странице «Лоты», и он появится здесь." />
        ) : (
          <ul className="plain-list" aria-label="Игры автоподнятия">
            {groups.map((g) => {
              const on = !g.nodes.every((node) => excluded.includes(node));
              const state = Array.isArray(status) ? status.find((s) => s.gameId === g.gameId) : undefined;
              return (
                <li key={g.gameId} className="lot-row">
                  <div className="grow">
                    <div className="setting-title">{g.game}</div>
                    <div className="muted small">
                      {g.lots.length} {g.lots.length === 1 ? "лот" : "лотов"} · {on ? raiseStateText(state, now) : "не поднимаем"}
                    </div>
                  </div>
                  <Switch
                    label={`Поднимать: ${g.game}`}
                    checked={on}
                    onChange={(v) => void saveSection<Raise>("raise", (r) => ({ ...r, excludedNodes: toggleGame(r.excludedNodes ?? [], g.nodes, v) }))}
                  />
                </li>
              );
            })}
          </ul>
        )}
        <p className="muted small note">
          Сервер нажимает ту же кнопку «Поднять», что и на сайте, и ждёт столько, сколько скажет Zuvelo. Кулдаун у Zuvelo не фиксированный: он короче при
          активных продажах и длиннее, если лотов много.
        </p>
      </section>
    </div>
  );
}
