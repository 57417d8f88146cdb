// "Находки": fresh cheap lots and purchases, with buying from the list.
import { useRef, useState } from "react";
import { invoke } from "../ipc/invoke";
import { useStore } from "../lib/store";
import { toDate } from "../lib/format";
import { ConfirmButton } from "../ui/ConfirmButton";
import { Dialog } from "../ui/Dialog";
import { EmptyState } from "../ui/EmptyState";
import { checker } from "./store";
import { money, timeWords } from "./rules";
import type { CheckerFind } from "./types";
import { Button, buttonClass } from "../ui/Button";

export const SHOWN_FINDS = 5;
// A batch of new finds slides in within this time, however long it is.
export const ENTRANCE_MS = 2200;
const STEP_MS = 180;

export function entranceDelays(count: number): number[] {
  if (count <= 0) return [];
  const step = count > 1 ? Math.min(STEP_MS, ENTRANCE_MS / count) : 0;
  return Array.from({ length: count }, (_, i) => Math.round(i * step));
}

const open = (path: string) => invoke("open_zuvelo", { path }).catch(() => undefined);

function marketWords(find: CheckerFind): string {
  const { price, market } = find;
  if (!market || !price) return "";
  if (Math.abs(price - market) / market < 0.02) return " · ≈ рынку";
  return ` · рынок ${money(market, find.currency)}`;
}

function FindRow({ find, delay, onResale }: { find: CheckerFind; delay: number | null; onResale: (order: string) => void }) {
  const buying = useStore(checker.store, (s) => s.buying);
  const bought = find.state === "bought";
  return (
    <li className={delay !== null ? "ck-find enter" : "ck-find"} style={delay !== null ? { animationDelay: `${delay}ms` } : undefined} data-find={find.id}>
      <div className="grow">
        <div className="ellipsis">{find.title || "Без названия"}</div>
        <div className="muted small">
          {find.seller ?? ""}
          {find.reviews !== null && find.reviews !== undefined ? ` · ${find.reviews} отз.` : ""}
          {find.auto ? " · автовыдача" : ""}
          {marketWords(find)}
          {find.at ? ` · ${timeWords(toDate(find.at), new Date())}` : ""}
          {bought ? " · куплено" : ""}
        </div>
        {find.risky ? <span className="badge warning">похоже на приманку</span> : null}
      </div>
      <b className="num">{money(find.price, find.currency)}</b>
      <div className="row">
        {find.offerId ? (
          <Button small onClick={() => open(`lots/offer?id=${find.offerId}`)}>
            Открыть лот
          </Button>
        ) : null}
        {bought && find.order ? (
          <>
            <Button small onClick={() => open(`orders/${find.order}/`)}>
              Заказ
            </Button>
            <Button small onClick={() => onResale(find.order!)}>
              Перепродать
            </Button>
          </>
        ) : null}
        {find.state === "found" ? (
          <ConfirmButton
            className={buttonClass({ variant: "primary", small: true })}
            confirm={`Купить за ${money(find.price, find.currency)}?`}
            disabled={buying !== null}
            onConfirm={() => void checker.buy(find.id)}
          >
            Купить
          </ConfirmButton>
        ) : null}
      </div>
    </li>
  );
}

function FindList({ finds, onResale }: { finds: CheckerFind[]; onResale: (order: string) => void }) {
  // Ids shown before; finds beyond them slide in, staggered within the batch.
  const shown = useRef<Set<number> | null>(null);
  const fresh = shown.current ? finds.filter((f) => !shown.current!.has(f.id)) : [];
  const delays = entranceDelays(fresh.length);
  const delayOf = new Map(fresh.map((f, i) => [f.id, delays[i]]));
  shown.current = new Set(finds.map((f) => f.id));
  return (
    <ul className="ck-list ck-finds">
      {finds.map((f) => (
        <FindRow key={f.id} find={f} delay={delayOf.get(f.id) ?? null} onResale={onResale} />
      ))}
    </ul>
  );
}

export function Finds({ running, onResale }: { running: boolean; onResale: (order: string) => void }) {
  const status = useStore(checker.store, (s) => s.status);
  const [all, setAll] = useState(false);
  const finds = [...(status?.finds ?? [])].sort((a, b) => (b.at ?? 0) - (a.at ?? 0));
  return (
    <section className="card ck-section" aria-label="Находки">
      <div className="row">
        <div className="grow">
          <h2>Находки</h2>
          <p className="muted small">Свежие выгодные лоты и покупки</p>
        </div>
        {finds.length ? (
          <ConfirmButton className={buttonClass({ small: true })} confirm="Очистить находки?" onConfirm={() => void checker.clear()}>
            Очистить
          </ConfirmButton>
        ) : null}
      </div>
      {finds.length ? (
        <>
          <FindList finds={finds.slice(0, SHOWN_FINDS)} onResale={onResale} />
          {finds.length > SHOWN_FINDS ? (
            <Button small onClick={() => setAll(true)}>
              Открыть все находки
            </Button>
          ) : null}
        </>
      ) : running ? (
        <EmptyState
          icon="spark"
          title="Пока ничего выгодного"
          text="Как только на витрине появится лот под ваши условия, он окажется здесь, а лаунчер подаст сигнал"
        />
      ) : (
        <EmptyState icon="diamond" title="Чекер не запущен" text="Добавьте правило и включите чекер, находки появятся здесь" />
      )}
      {all ? (
        <Dialog title={`Находки · ${finds.length}`} subtitle="Свежие выгодные лоты и покупки по всем правилам" onClose={() => setAll(false)} wide>
          <FindList finds={finds} onResale={onResale} />
        </Dialog>
      ) : null}
    </section>
  );
}
