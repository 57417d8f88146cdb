// The lots page's head: the list's state line, the search and the page-wide actions, and
// the banners about the whole list under it.
import { useEffect, useRef, useState } from "react";
import { useStore } from "../../lib/store";
import { headerLine } from "../../lots/header";
import { plural } from "../../lots/rules";
import { lots as lotsStore, type LotsState } from "../../lots/store";
import { navStore } from "../../stores/nav";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { dialogsOpen } from "../../ui/Dialog";
import { Icon } from "../../ui/Icon";
import { ProgressBar } from "../../ui/ProgressBar";
import type { Visibility } from "./useVisibility";

export function LotsHeader({
  state,
  query,
  setQuery,
  visibility,
  visibilityBusy,
  hideAll,
  onUpload,
  onNewLot,
}: {
  state: LotsState;
  query: string;
  setQuery: (q: string) => void;
  visibility: Visibility | null;
  visibilityBusy: boolean;
  hideAll: (hidden: boolean) => Promise<void>;
  onUpload: () => void;
  onNewLot: () => void;
}) {
  const [now, setNow] = useState(Date.now());
  const search = useRef<HTMLInputElement>(null);
  const steamOn = useStore(settingsStore, (s) => (s.settings?.steam as { enabled?: boolean } | undefined)?.enabled === true);

  useEffect(() => {
    if (!state.wait) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [state.wait]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // The page stays mounted behind the others; a dialog above it keeps the keys.
      if ((e.ctrlKey || e.metaKey) && e.code === "KeyF" && navStore.get().page === "lots" && !dialogsOpen()) {
        e.preventDefault();
        search.current?.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <header className="lots-head">
      <div>
        <h1>Лоты</h1>
        <p className="muted" data-testid="lots-line">
          {headerLine(state, now)}
        </p>
        {state.loading ? (
          <ProgressBar thin label="Загрузка лотов" total={state.progress?.stage === "sections" ? state.progress.total : null} done={state.progress?.done} />
        ) : null}
      </div>
      <div className="lots-actions">
        <input
          ref={search}
          className="input"
          type="search"
          placeholder="Поиск по лотам, Ctrl+F"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") setQuery("");
          }}
        />
        <Button
          title="Обновить все разделы целиком"
          aria-label="Обновить все разделы целиком"
          disabled={state.loading}
          onClick={() => void lotsStore.load(true)}
        >
          <Icon name="refresh" size={16} />
        </Button>
        {visibility?.hidden ? (
          <Button disabled={visibilityBusy} aria-busy={visibilityBusy || undefined} onClick={() => void hideAll(false)}>
            Показать лоты
          </Button>
        ) : (
          <span title="Скрыть все лоты из разделов Zuvelo. Их будет видно только в профиле, новых продаж не будет">
            <ConfirmButton confirm="Скрыть все лоты?" label="Скрыть все лоты" disabled={visibilityBusy} onConfirm={() => void hideAll(true)}>
              Скрыть все
            </ConfirmButton>
          </span>
        )}
        {steamOn ? <Button onClick={onUpload}>Выгрузить аккаунты</Button> : null}
        <Button variant="primary" onClick={onNewLot}>
          Новый лот
        </Button>
      </div>
    </header>
  );
}

export function LotsBanners({
  state,
  visibility,
  visibilityBusy,
  hideAll,
  undoHidden,
  onUndo,
  onHideUndo,
}: {
  state: LotsState;
  visibility: Visibility | null;
  visibilityBusy: boolean;
  hideAll: (hidden: boolean) => Promise<void>;
  undoHidden: boolean;
  onUndo: () => void;
  onHideUndo: () => void;
}) {
  const failedSections = (state.snapshot?.sections ?? []).filter((s) => s.error);
  return (
    <>
      {visibility?.hidden ? (
        <div className="banner warning" role="status">
          <strong>Все лоты скрыты с Zuvelo</strong>
          <span>Покупатели видят их только в вашем профиле, в разделах их нет.</span>
          <Button small disabled={visibilityBusy} aria-busy={visibilityBusy || undefined} onClick={() => void hideAll(false)}>
            Показать
          </Button>
        </div>
      ) : visibility?.partly ? (
        <div className="banner" role="status">
          <strong>Zuvelo скрыл часть лотов</strong>
          <span>Часть предложений не показывается в разделах. Причину можно посмотреть в настройках Zuvelo.</span>
        </div>
      ) : null}
      {state.error ? (
        <div className="banner error" role="alert">
          <strong>Лоты не загрузились</strong>
          <span>{state.error}</span>
        </div>
      ) : null}
      {failedSections.length ? (
        <div className="banner warning">
          <strong>Не все разделы обновились</strong>
          <span>{failedSections.map((s) => [s.game, s.name, s.error].filter(Boolean).join(" · ")).join("; ")}</span>
        </div>
      ) : null}
      {state.undo && !undoHidden ? (
        <div className="banner" role="status">
          <strong>Изменения можно откатить</strong>
          <span>
            Вернуть прежние значения у {state.undo.items.length} {plural(state.undo.items.length, "лота", "лотов", "лотов")}.
          </span>
          <Button small onClick={onUndo}>
            Откатить
          </Button>
          <Button small onClick={onHideUndo}>
            Скрыть
          </Button>
        </div>
      ) : null}
    </>
  );
}
