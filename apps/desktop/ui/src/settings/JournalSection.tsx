// "Журнал действий": what the server did for the seller and what changed in the settings.
import { useEffect, useState } from "react";
import { dateTime, toDate } from "../lib/format";
import { useStore } from "../lib/store";
import { automation, automationStore } from "../stores/automation";
import { EmptyState } from "../ui/EmptyState";
import { Icon } from "../ui/Icon";
import { JOURNAL_AREAS, JOURNAL_PAGE, areaName, filterJournal, friendlyText } from "./journal";
import { Segmented } from "../ui/Segmented";
import { Button } from "../ui/Button";

const LEVEL_ICON: Record<string, [string, string]> = {
  success: ["success", "tone-success"],
  info: ["info", "muted"],
  warn: ["warning", "tone-warning"],
  error: ["error", "tone-destructive"],
};

export function JournalSection() {
  const journal = useStore(automationStore, (s) => s.journal);
  const [query, setQuery] = useState("");
  const [problems, setProblems] = useState(false);
  const [area, setArea] = useState("");
  const [shown, setShown] = useState(JOURNAL_PAGE);
  useEffect(() => automation.watch(), []);
  useEffect(() => setShown(JOURNAL_PAGE), [query, problems, area]);

  const found = filterJournal(journal, { query, problems, area });
  const filtered = query.trim() !== "" || problems || area !== "";
  const rest = found.length - shown;

  return (
    <div className="settings-panel">
      <header className="panel-head">
        <h2>Журнал действий</h2>
        <p className="muted">Что сервер сделал за вас и что менялось в настройках</p>
      </header>
      <div className="row journal-tools">
        <div className="search grow">
          <input
            className="input"
            type="search"
            value={query}
            placeholder="Поиск: заказ, вывод, название лота…"
            aria-label="Поиск по журналу"
            onChange={(e) => setQuery(e.target.value)}
          />
          {query && (
            <button type="button" className="icon-button" aria-label="Очистить поиск" onClick={() => setQuery("")}>
              <Icon name="close" size={16} />
            </button>
          )}
        </div>
        <Segmented
          kind="pressed"
          label="Уровень"
          value={problems}
          onChange={setProblems}
          options={[
            { value: false, label: "Всё" },
            { value: true, label: "Проблемы" },
          ]}
        />
        <select className="input select" aria-label="Раздел" value={area} onChange={(e) => setArea(e.target.value)}>
          <option value="">Все разделы</option>
          {JOURNAL_AREAS.map(([id, label]) => (
            <option key={id} value={id}>
              {label}
            </option>
          ))}
        </select>
      </div>

      {found.length === 0 ? (
        <section className="card">
          {filtered ? (
            <EmptyState icon="inbox" title="Ничего не нашлось" text="Попробуйте другие слова или покажите все записи" />
          ) : (
            <EmptyState icon="inbox" title="Пока пусто" text="Здесь появятся заказы, покупки чекера, выводы, смены цен и всё, что сервер делает за вас" />
          )}
        </section>
      ) : (
        <section className="card journal">
          <ul className="plain" aria-label="Записи журнала">
            {found.slice(0, shown).map((entry) => {
              const [icon, tone] = LEVEL_ICON[entry.level] ?? LEVEL_ICON.info;
              return (
                <li key={entry.id} className={`journal-entry ${entry.level}`}>
                  <Icon name={icon} size={16} className={tone} />
                  <span className="grow" data-selectable>
                    {friendlyText(entry.message)}
                  </span>
                  <span className="tag">{areaName(entry.area)}</span>
                  <span className="muted small nowrap">{dateTime(toDate(entry.at))}</span>
                </li>
              );
            })}
          </ul>
          {rest > 0 && (
            <div className="row">
              <Button small onClick={() => setShown((n) => n + JOURNAL_PAGE)}>
                Показать ещё {Math.min(JOURNAL_PAGE, rest)}
              </Button>
              <button type="button" className="link" onClick={() => setShown(found.length)}>
                Показать всё
              </button>
            </div>
          )}
        </section>
      )}
    </div>
  );
}
