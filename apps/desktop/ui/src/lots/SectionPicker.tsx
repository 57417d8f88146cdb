// Picks a marketplace section: games searched by name, slang and section names.
import { useEffect, useMemo, useState } from "react";
import "./picker.css";
import { errorMessage } from "../ipc/invoke";
import { Dialog } from "../ui/Dialog";
import { EmptyState } from "../ui/EmptyState";
import { gameColour, gameInitials, gameRegions, loadCatalog, MAX_GAMES, searchGames, type CatalogGame, type CatalogSection } from "./catalog";
import { Button } from "../ui/Button";

export function GameTile({ name }: { name: string }) {
  return (
    <span className="game-tile" style={{ background: gameColour(name) }} aria-hidden>
      {gameInitials(name)}
    </span>
  );
}

export function SectionPicker({
  title,
  text,
  own = [],
  onPick,
  onClose,
}: {
  title: string;
  text?: string;
  own?: number[];
  onPick: (section: CatalogSection) => void;
  onClose: () => void;
}) {
  const [games, setGames] = useState<CatalogGame[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [open, setOpen] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    loadCatalog().then(
      (g) => live && setGames(g),
      (e) => live && setError(errorMessage(e)),
    );
    return () => {
      live = false;
    };
  }, []);
  const found = useMemo(() => (games ? searchGames(games, query) : null), [games, query]);
  const ownSections = useMemo(() => {
    if (!games || query.trim()) return [];
    const set = new Set(own);
    return games.flatMap((g) => g.sections.filter((s) => set.has(s.nodeId)));
  }, [games, own, query]);

  return (
    <Dialog title={title} subtitle={text} onClose={onClose} wide>
      <input className="input" placeholder="Название игры" value={query} onChange={(e) => setQuery(e.target.value)} aria-label="Поиск игры" />
      {error ? <EmptyState icon="warning" title="Каталог Zuvelo не загрузился" text={error} /> : null}
      {!games && !error ? <p className="muted">Загружаем каталог…</p> : null}
      {ownSections.length ? (
        <div className="picker-group">
          <h4>Ваши разделы</h4>
          {ownSections.map((s) => (
            <button key={s.nodeId} type="button" className="picker-section" onClick={() => onPick(s)}>
              <GameTile name={s.game} /> {s.game} · {s.name}
            </button>
          ))}
        </div>
      ) : null}
      {found && !found.games.length ? <EmptyState title="Ничего не нашлось" text="Попробуйте другое название игры." /> : null}
      <ul className="picker-games">
        {found?.games.map((g) => (
          <li key={g.gameId}>
            <button type="button" className="picker-game" aria-expanded={open === g.gameId} onClick={() => setOpen(open === g.gameId ? null : g.gameId)}>
              <GameTile name={g.name} /> {g.name}
              {gameRegions(g) ? <span className="muted small">{gameRegions(g)}</span> : null}
            </button>
            {open === g.gameId || found.games.length === 1 ? (
              <div className="picker-sections">
                {g.sections.map((s) => (
                  <Button key={s.nodeId} type="button" small onClick={() => onPick(s)}>
                    {s.region ? `${s.name} (${s.region})` : s.name}
                  </Button>
                ))}
              </div>
            ) : null}
          </li>
        ))}
      </ul>
      {found?.more ? <p className="muted">Уточните поиск, показаны первые {MAX_GAMES} игр</p> : null}
    </Dialog>
  );
}
