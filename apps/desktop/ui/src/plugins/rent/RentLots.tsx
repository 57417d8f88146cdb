// The rental lots: the bound ones with their stock, the unbound ones the seller may bind,
// and the friend line.
import { useMemo, useState } from "react";
import { invoke } from "../../ipc/invoke";
import type { Settings } from "../../lib/types";
import { plural, stockBadge } from "../../lots/rules";
import { useMyLots, type MyLot } from "../../settings/automation/parts";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Dialog } from "../../ui/Dialog";
import { toast, toastFailure } from "../../ui/toast";
import { usePluginStatus } from "../parts/Frame";
import { guessItem } from "../parts/LotBinding";
import { rentProducts, useCache } from "../stores";
import "./rent.css";
import { bindingGuess, describeText, hoursText, rec, recs, RENT_TITLE, rentLots, rentStock, titlePeriod } from "./model";
import { Notice } from "../../ui/Notice";
import { saveRent } from "./save";

type Rec = Record<string, unknown>;

const FRIEND_LINE = "👥 Аккаунт другу: напишите в чат !другу до оплаты или сразу после неё, и бот выдаст отдельный аккаунт вместо продления.";

function FriendDialog({ count, onClose }: { count: number; onClose: () => void }) {
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      const answer = rec(await invoke("rent_describe"));
      const said = describeText(answer, count);
      if (answer.started === false) toast.info(said);
      else toast.success(said);
      onClose();
    } catch (reason) {
      toastFailure("Не обновилось", reason);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      title="Аккаунт другу в описаниях"
      onClose={onClose}
      footer={
        <Button variant="primary" disabled={busy} onClick={() => void run()}>
          Добавить
        </Button>
      }
    >
      <p>
        Добавлю строку в описания {count} {plural(count, "лота", "лотов", "лотов")} аренды на Zuvelo сразу после строки про продление, а ещё в справку !помощь,
        в сообщение с выдачей и в шаблон новых лотов. Где строка уже есть, ничего не изменится
      </p>
      <p className="muted small">{FRIEND_LINE}</p>
    </Dialog>
  );
}

export function RentLots({
  settings,
  member,
  keyOn,
  onBind,
  onCreate,
}: {
  settings: Settings | null;
  member: boolean;
  keyOn: boolean;
  onBind: (lotId?: number) => void;
  onCreate: () => void;
}) {
  const lots = rentLots(settings);
  const status = usePluginStatus("rent").view;
  const mine = useMyLots();
  const [friend, setFriend] = useState(false);
  const [hidden, setHidden] = useState(false);
  const [binding, setBinding] = useState(false);
  const boundIds = new Set(lots.map((l) => l.lotId));
  const unbound = (mine.lots ?? []).filter((l: MyLot) => !boundIds.has(l.id) && RENT_TITLE.test(l.title));
  // The catalogue gives the stock badges and the guesses of unbound lots.
  const products = useCache(rentProducts, keyOn && (lots.length > 0 || unbound.length > 0)).data ?? [];
  const paused = useMemo(() => new Map(recs(status?.paused).map((p) => [p.lotId, String(p.reason ?? "")])), [status]);
  const free = new Map(products.map((p) => [p.id, p.availableAccounts ?? null]));
  const guesses = unbound.map((l) => bindingGuess(l, products)).filter((g): g is Rec => g !== null);
  const unbind = (lotId: unknown) => void saveRent((section) => ({ lots: recs(section.lots).filter((l) => l.lotId !== lotId) }));
  // Every unbound lot whose title names both a game and a period, as the title says.
  const bindGuessed = async () => {
    setBinding(true);
    const ids = new Set(guesses.map((g) => g.lotId));
    const ok = await saveRent((section) => ({ lots: [...recs(section.lots).filter((l) => !ids.has(l.lotId)), ...guesses] }));
    setBinding(false);
    if (ok) toast.success(`Привязано лотов: ${guesses.length}`);
  };

  return (
    <section className="card pl-section" aria-label="Лоты аренды">
      <div className="row">
        <h3 className="grow">Лоты аренды</h3>
        {member ? null : (
          <>
            <Button small disabled={!keyOn} onClick={() => onBind()}>
              Привязать лот
            </Button>
            <Button small disabled={!keyOn} onClick={onCreate}>
              Создать лоты
            </Button>
            <Button small title="Добавить в описания лотов строку про команду !другу" disabled={!lots.length} onClick={() => setFriend(true)}>
              Аккаунт другу
            </Button>
          </>
        )}
      </div>
      {friend ? <FriendDialog count={lots.length} onClose={() => setFriend(false)} /> : null}
      {lots.length ? (
        <ul className="pl-lots" aria-label="Привязанные лоты">
          {lots.map((lot) => {
            const badge = stockBadge(rentStock(lot.hours as number, free.get(lot.productId as number) ?? null, paused.get(lot.lotId)));
            return (
              <li key={String(lot.lotId)} className="row">
                <span className="grow ellipsis">
                  <b>{typeof lot.title === "string" && lot.title ? lot.title : `Лот #${String(lot.lotId)}`}</b>
                  <span className="muted small">
                    {" · "}
                    {String(lot.product ?? "")} · {typeof lot.hours === "number" ? hoursText(lot.hours) : "—"}
                  </span>
                  {badge ? <span className="chip small rent-badge">{badge}</span> : null}
                </span>
                {member ? null : (
                  <ConfirmButton className={buttonClass({ small: true })} confirm="Отвязать от аренды" onConfirm={() => unbind(lot.lotId)}>
                    Отвязать лот
                  </ConfirmButton>
                )}
              </li>
            );
          })}
        </ul>
      ) : (
        <p className="muted">
          Нажмите «Создать лоты аренды»: выберите игры DORade и сроки, мастер сам подберёт цены по рынку Zuvelo, создаст лоты и привяжет их. Уже готовый лот
          можно привязать вручную
        </p>
      )}
      <p className="muted small">
        Лот на 3 часа, купленный в количестве 2 штук, даёт аренду на 6 часов. Себестоимость справа считает DORade со скидкой за срок.
      </p>
      {unbound.length && !hidden && !member ? (
        <Notice as="div" className="rent-unbound" data-testid="rent-unbound">
          <b>Лоты аренды без привязки: {unbound.length}</b>
          <p className="small">Заказы по ним сервер не обработает. Игра и срок взяты из названия, проверьте перед привязкой</p>
          <ul className="pl-lots">
            {unbound.slice(0, 10).map((l) => {
              const guess = guessItem(l.title, products.map((p) => ({ id: p.id, name: p.name })) as never) as { name: string } | null;
              const period = titlePeriod(l.title);
              return (
                <li key={l.id} className="row">
                  <span className="grow ellipsis">
                    {l.title}
                    {guess ? <span className="muted small"> · похоже на «{guess.name}»</span> : null}
                    {period && period <= 720 ? <span className="muted small"> · {hoursText(period)}</span> : null}
                  </span>
                  <Button small disabled={!keyOn} onClick={() => onBind(l.id)}>
                    Привязать
                  </Button>
                </li>
              );
            })}
          </ul>
          <div className="row">
            {guesses.length ? (
              <Button small variant="primary" disabled={binding || !keyOn} onClick={() => void bindGuessed()}>
                Привязать {guesses.length}
              </Button>
            ) : null}
            <Button small variant="ghost" onClick={() => setHidden(true)}>
              Скрыть
            </Button>
          </div>
        </Notice>
      ) : null}
    </section>
  );
}
