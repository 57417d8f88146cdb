// The games and their sections on the lots page's left, with raising a game's lots.
import { useState } from "react";
import { invoke } from "../../ipc/invoke";
import type { GameGroup } from "../../lots/rules";
import { Icon } from "../../ui/Icon";
import { toast, toastFailure } from "../../ui/toast";
import { useBusy } from "../../ui/useBusy";
import type { Scope } from "./scope";

export function SectionNav({
  games,
  total,
  scope,
  setScope,
  onFind,
}: {
  games: GameGroup[];
  total: number;
  scope: Scope;
  setScope: (scope: Scope) => void;
  onFind: () => void;
}) {
  const [expanded, setExpanded] = useState<string | null>(null);
  const [raising, runRaise] = useBusy();
  const raise = (gameId: number, name: string, nodeIds: number[]) =>
    runRaise(async () => {
      try {
        const answer = await invoke("lots_raise", { gameId, nodeIds });
        if (answer.raised) toast.success("Лоты подняты", name);
        else toast.info("Zuvelo пока не даёт поднять", answer.message ?? undefined);
      } catch (e) {
        toastFailure("Не удалось поднять", e);
      }
    });

  return (
    <nav className="lots-nav" aria-label="Игры">
      <button type="button" className={scope.kind === "all" ? "nav-item on" : "nav-item"} onClick={() => setScope({ kind: "all" })}>
        Все лоты <span className="count">{total}</span>
      </button>
      {games.map((g) => (
        <div key={g.key} className="nav-game">
          <div className="nav-row">
            <button
              type="button"
              className={scope.kind === "game" && scope.key === g.key ? "nav-item on" : "nav-item"}
              aria-expanded={expanded === g.key}
              onClick={() => {
                setScope({ kind: "game", key: g.key });
                setExpanded(expanded === g.key ? null : g.key);
              }}
            >
              {g.name} <span className="count">{g.count}</span>
            </button>
            {g.gameId != null ? (
              <button
                type="button"
                className="icon-button"
                title="Поднять лоты этой игры"
                aria-label={`Поднять лоты этой игры: ${g.name}`}
                disabled={raising}
                onClick={() =>
                  void raise(
                    g.gameId!,
                    g.name,
                    g.sections.map((s) => s.section.nodeId),
                  )
                }
              >
                <Icon name="spark" size={14} />
              </button>
            ) : null}
          </div>
          {expanded === g.key
            ? g.sections.map(({ section, count }) => (
                <button
                  key={section.nodeId}
                  type="button"
                  className={scope.kind === "section" && scope.nodeId === section.nodeId ? "nav-item sub on" : "nav-item sub"}
                  onClick={() => setScope({ kind: "section", nodeId: section.nodeId })}
                >
                  {section.name} <span className="count">{count}</span>
                </button>
              ))
            : null}
        </div>
      ))}
      <button type="button" className="nav-item" onClick={onFind}>
        <Icon name="plus" size={14} /> Найти в другом разделе
      </button>
    </nav>
  );
}
