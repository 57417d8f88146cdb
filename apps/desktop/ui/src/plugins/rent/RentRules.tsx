// The rules of the rental plugin: repricing, the bonus hours, stock, extension, margin and
// the balance alert.
import { useState } from "react";
import { invoke } from "../../ipc/invoke";
import { formatPercent, inputNumber } from "../../lib/format";
import { NumberField, checkNumber } from "../../ui/NumberField";
import { useStore } from "../../lib/store";
import { plural } from "../../lots/rules";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { Toggle } from "../../ui/Toggle";
import { toast, toastFailure } from "../../ui/toast";
import "./rent.css";
import { bonusMark, bonusStrip, rec, recs, rentLots, repriceNote } from "./model";
import { saveRent } from "./save";

type Rec = Record<string, unknown>;

function PricingDialog({ section, onClose }: { section: Rec; onClose: () => void }) {
  const [markup, setMarkup] = useState(inputNumber(Number(section.repriceMarkup ?? 50)));
  const [min, setMin] = useState(inputNumber(Number(section.repriceMin ?? 0)));
  const [games, setGames] = useState<Record<string, string>>(() =>
    Object.fromEntries(Object.entries(rec(section.repriceGames)).map(([id, v]) => [id, inputNumber(Number(v))])),
  );
  const bound = [...new Map(recs(section.lots).map((l) => [String(l.productId), String(l.product ?? l.productId)])).entries()];
  // The bounds the settings check keeps: a markup up to 10 000 %, a minimum up to 1 000 000.
  const markupCheck = checkNumber(markup, { max: 10000 });
  const minCheck = checkNumber(min, { max: 1000000 });
  const gameChecks = Object.entries(games)
    .filter(([, v]) => v.trim() !== "")
    .map(([id, v]) => [id, checkNumber(v, { max: 10000 })] as const);
  const ready = markupCheck.ok && minCheck.ok && gameChecks.every(([, c]) => c.ok);
  const save = async () => {
    if (!markupCheck.ok || !minCheck.ok) return;
    const own = Object.fromEntries(gameChecks.flatMap(([id, c]) => (c.ok ? [[id, c.value]] : [])));
    const ok = await saveRent(() => ({ repriceMarkup: markupCheck.value, repriceMin: minCheck.value, repriceGames: own }));
    if (ok) onClose();
  };
  const why = (c: ReturnType<typeof checkNumber>) => (c.ok ? null : c.why);
  return (
    <Dialog
      title="Цена от себестоимости DORade"
      onClose={onClose}
      footer={
        <Button variant="primary" disabled={!ready} onClick={() => void save()}>
          Сохранить
        </Button>
      }
    >
      <div className="row rent-pricing">
        <Field className="rent-field" label="Наценка" error={why(markupCheck)}>
          <span className="row">
            <input className="input rent-number" inputMode="decimal" aria-label="Наценка" value={markup} onChange={(e) => setMarkup(e.target.value)} />
            <span className="muted">%</span>
          </span>
        </Field>
        <Field className="rent-field" label="Не дешевле" error={why(minCheck)}>
          <span className="row">
            <input className="input rent-number" inputMode="decimal" aria-label="Не дешевле" value={min} onChange={(e) => setMin(e.target.value)} />
            <span className="muted">₽</span>
          </span>
        </Field>
      </div>
      <h4>Своя наценка для игры</h4>
      <p className="muted small">
        Где аренду продают много конкурентов, поставьте наценку ниже, чтобы цена была среди первых. Где вы единственный продавец, можно оставить общую
      </p>
      <ul className="pl-lots">
        {bound.slice(0, 6).map(([id, name]) => {
          const c = gameChecks.find(([g]) => g === id)?.[1];
          return (
            <li key={id} className="row">
              <span className="grow">{name}</span>
              {c && !c.ok ? <small className="error-text">{c.why}</small> : null}
              <input
                className="input rent-game-markup"
                inputMode="decimal"
                aria-label={`Наценка ${name}`}
                placeholder="Как у всех"
                value={games[id] ?? ""}
                onChange={(e) => setGames((g) => ({ ...g, [id]: e.target.value }))}
              />
              <span className="muted">%</span>
            </li>
          );
        })}
      </ul>
      {bound.length > 6 ? <p className="muted small">И ещё {bound.length - 6} по тому же правилу</p> : null}
      <p className="muted small">
        Сервер проверяет цены раз в 10 минут и за раз меняет не больше 60 лотов с паузой между запросами, поэтому даже 300 лотов обновятся примерно за час и
        Zuvelo не попросит подождать. Меняются только лоты, где цена правда другая.
      </p>
    </Dialog>
  );
}

// The bonus change offers to write or remove the bonus line in the rental lots.
function BonusOffer({ on, hours, from, oldHours, onClose }: { on: boolean; hours: number; from: number; oldHours: number[]; onClose: () => void }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const lots = rentLots(settings);
  const [busy, setBusy] = useState(false);
  const long = lots.filter((l) => Number(l.hours) >= from);
  const short = lots.length - long.length;
  const run = async () => {
    setBusy(true);
    const strip = bonusStrip([...new Set([...oldHours, hours])]);
    const mark = bonusMark(hours);
    try {
      // Shorter lots (and every lot when the bonus goes off) only lose the line.
      const batches: { items: Rec[]; action: Rec }[] = [];
      const ids = (list: Rec[]) => list.map((l) => ({ id: l.lotId as number }));
      if (on && long.length) batches.push({ items: ids(long), action: { type: "mark", strip, ru: mark.ru, en: mark.en } });
      const plain = on ? lots.filter((l) => Number(l.hours) < from) : lots;
      if (plain.length) batches.push({ items: ids(plain), action: { type: "mark", strip, ru: null, en: null } });
      let changed = 0;
      let failed = 0;
      for (const b of batches) {
        const answer = rec(await invoke("lots_bulk", { items: b.items, action: b.action }));
        for (const r of recs(answer.results)) {
          if (r.ok !== true) failed += 1;
          else if (r.skipped !== true) changed += 1;
        }
      }
      if (failed) toast.warning(`Не обновились лоты: ${failed}`, changed ? `Изменено лотов: ${changed}` : undefined);
      else if (changed) toast.success(`Изменено лотов: ${changed}`, on ? undefined : "Строка о бонусе убрана из лотов");
      else toast.success(on ? "Строка о бонусе есть во всех лотах" : "Строка о бонусе убрана из лотов");
      onClose();
    } catch (reason) {
      toastFailure("Лоты не обновились", reason);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={on ? "Написать о бонусе в лотах?" : "Убрать бонус из лотов?"}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Не трогать лоты</Button>
          <Button variant="primary" disabled={busy || !lots.length} onClick={() => void run()}>
            {on ? "Обновить лоты" : "Убрать из лотов"}
          </Button>
        </>
      }
    >
      {on ? (
        <p>
          Строка о бонусе будет в лотах от {from} ч ({long.length} из {lots.length}){short ? `, из ${short} более коротких она уберётся` : ""}.
        </p>
      ) : (
        <p>
          Строка о бонусе уберётся из названий и описаний {lots.length} {plural(lots.length, "лота", "лотов", "лотов")} аренды.
        </p>
      )}
      <p className="muted small">
        В английских названии и описании то же по-английски. Если строка уже есть, она не задвоится, а прежнее число часов заменится новым
      </p>
      <p className="muted small">Если лоты не трогать, короткие продолжат обещать бонус, а сервер его не начислит</p>
    </Dialog>
  );
}

export function Rules({ section, member, pay, credits }: { section: Rec; member: boolean; pay: string; credits: number }) {
  const [pricing, setPricing] = useState(false);
  const [offer, setOffer] = useState<{ on: boolean; hours: number; from: number; oldHours: number[] } | null>(null);
  const d = member;
  const warn = Number(section.warnMinutes ?? 15);
  const reprice = section.reprice === true;
  const bonusOn = section.bonusEnabled === true;
  const bonusHours = Number(section.bonusHours ?? 1);
  const bonusFrom = Number(section.bonusFromHours ?? 1);
  const waitOn = section.stockWaitEnabled !== false;
  const wait = Number(section.stockWait ?? 20);
  const currency = typeof rec(section.creator).currency === "string" ? String(rec(section.creator).currency) : "RUB";

  const setBonus = async (change: Rec) => {
    const next = { on: bonusOn, hours: bonusHours, from: bonusFrom, ...(change as object) } as { on: boolean; hours: number; from: number };
    const ok = await saveRent(() => ({ bonusEnabled: next.on, bonusHours: next.hours, bonusFromHours: next.from }));
    // A new threshold moves the line between lots as a new number of hours changes it.
    if (ok && (next.on !== bonusOn || (next.on && (next.hours !== bonusHours || next.from !== bonusFrom)))) setOffer({ ...next, oldHours: [bonusHours] });
  };
  const setReprice = async (on: boolean) => {
    const ok = await saveRent(() => ({ reprice: on }));
    if (ok && on)
      toast.success(
        "Сервер держит цены аренды",
        `Себестоимость DORade плюс ${formatPercent(Number(section.repriceMarkup ?? 50))}, первые лоты обновятся в течение 10 минут`,
      );
  };

  return (
    <section className="card pl-section rent-rules" aria-label="Правила">
      <h3>Правила</h3>
      {pricing ? <PricingDialog section={section} onClose={() => setPricing(false)} /> : null}
      {offer ? <BonusOffer {...offer} onClose={() => setOffer(null)} /> : null}
      <Field label="Предупредить о конце аренды" hint="Покупатель успеет продлить: после конца DORade продлить уже не даст">
        <select
          className="input rent-select"
          aria-label="Предупредить о конце аренды"
          value={warn}
          disabled={d}
          onChange={(e) => void saveRent(() => ({ warnMinutes: Number(e.target.value) }))}
        >
          <option value={0}>Не предупреждать</option>
          {[5, 10, 15, 30, 60].map((m) => (
            <option key={m} value={m}>
              За {m} мин
            </option>
          ))}
        </select>
      </Field>
      <Toggle
        look="plain"
        label="Возвращать деньги сразу"
        hint="Если у DORade нет свободного аккаунта, не хватает баланса или ключ не работает, сервер вернёт деньги и извинится в чате"
        checked={section.autoRefund !== false}
        disabled={d}
        onChange={(v) => void saveRent(() => ({ autoRefund: v }))}
      />
      <Toggle
        look="plain"
        label="Наличие как у DORade"
        hint="Раз в 3 минуты сервер ставит в лот столько штук, сколько у DORade свободных аккаунтов этой игры. Когда свободных нет, лот выключается и не останется включённым, даже если включить его вручную. Когда аккаунты освободятся, сервер включит лот сам. Лоты, выключенные вами, он не трогает"
        checked={section.stockSync !== false}
        disabled={d}
        onChange={(v) => void saveRent(() => ({ stockSync: v }))}
      />
      <NumberField
        integer
        label="Включать лоты, когда свободно"
        hint={
          <small className="hint">
            Лоты игры работают, только пока у DORade свободно столько аккаунтов или больше. Последний аккаунт часто забирает другой продавец, поэтому при 1
            свободном лоты выключены
          </small>
        }
        value={Number(section.stockMin ?? 2)}
        min={1}
        max={10}
        suffix="шт"
        disabled={d}
        onSave={(v) => void saveRent(() => ({ stockMin: v }))}
      />
      <Toggle
        look="plain"
        label="Ждать свободный аккаунт"
        hint={
          waitOn
            ? `Если оплатили, а свободных аккаунтов нет, сервер напишет покупателю и раз в минуту будет пробовать снова. Деньги вернёт, только если за ${wait} мин аккаунт не освободится`
            : "Сейчас, если оплатили, а свободных аккаунтов нет, деньги вернутся сразу. Включите, и сервер сначала подождёт, пока аккаунт освободится"
        }
        checked={waitOn}
        disabled={d}
        onChange={(v) => void saveRent(() => ({ stockWaitEnabled: v }))}
      />
      {waitOn ? (
        <NumberField
          integer
          label="Сколько ждать"
          hint={<small className="hint">После этого деньги вернутся покупателю</small>}
          value={wait}
          min={1}
          max={120}
          suffix="мин"
          disabled={d}
          onSave={(v) => void saveRent(() => ({ stockWait: v }))}
        />
      ) : null}
      <Toggle
        look="plain"
        label="Ссылка на продление"
        hint={
          section.extendLot !== false
            ? "Если лот игры выключен, потому что кончились аккаунты, а покупатель пишет !продлить, сервер создаст личный лот только для продления и пришлёт ссылку. Через 30 минут или после оплаты лот удалится"
            : "Сейчас, пока лот игры выключен из-за нехватки аккаунтов, покупатель не может оплатить продление"
        }
        checked={section.extendLot !== false}
        disabled={d}
        onChange={(v) => void saveRent(() => ({ extendLot: v }))}
      />
      <Toggle
        look="plain"
        label="Держать цену от DORade"
        hint={
          reprice
            ? repriceNote({
                markup: Number(section.repriceMarkup ?? 50),
                min: Number(section.repriceMin ?? 0),
                games: rec(section.repriceGames) as Record<string, number>,
                currency,
              })
            : "Сервер ставит в лоты аренды себестоимость DORade плюс ваша наценка и сам поправляет цену, когда DORade её меняет"
        }
        checked={reprice}
        disabled={d}
        onChange={(v) => void setReprice(v)}
      />
      <div className="row pl-work">
        <span className="grow">
          <b>Наценка и минимум</b>
          <span className="muted small pl-block">Поменять наценку или минимальную цену, посмотреть, что получится</span>
        </span>
        <Button small disabled={d} onClick={() => setPricing(true)}>
          Настроить
        </Button>
      </div>
      {reprice ? null : (
        <>
          <Toggle
            look="plain"
            label="Следить за маржой"
            hint="Раз в час сервер сверяет цены DORade с вашими лотами аренды. Если себестоимость выросла и лот продаётся почти без маржи или в минус, придёт уведомление"
            checked={section.marginAlert !== false}
            disabled={d}
            onChange={(v) => void saveRent(() => ({ marginAlert: v }))}
          />
          <NumberField
            integer
            label="Минимальная маржа"
            hint={<small className="hint">Сколько процентов сверх себестоимости DORade считать нормой. Мастер лотов не ставит цену ниже</small>}
            value={Number(rec(section.creator).floor ?? 20)}
            min={0}
            max={1000}
            suffix="%"
            disabled={d}
            onSave={(v) => void saveRent((s) => ({ creator: { ...rec(s.creator), floor: v } }))}
          />
        </>
      )}
      <NumberField
        label="Предупредить, когда баланс меньше"
        hint={<small className="hint">Придёт уведомление. 0 значит не следить</small>}
        value={Number(section.balanceAlert ?? 0)}
        min={0}
        max={1e9}
        suffix={pay === "USD" ? "$" : "₽"}
        disabled={d}
        onSave={(v) => void saveRent(() => ({ balanceAlert: v }))}
      />
      <Toggle
        look="plain"
        label="При малом балансе выключать все лоты аренды"
        hint="Чтобы не принимать заказы, которые нечем оплатить. Включатся сами, когда пополните"
        checked={section.pauseOnLow === true}
        disabled={d || !(Number(section.balanceAlert ?? 0) > 0)}
        onChange={(v) => void saveRent(() => ({ pauseOnLow: v }))}
      />
      <Toggle
        look="plain"
        label="Бонус за отзыв"
        hint="Покупатель оставил отзыв с любой оценкой, и сервер продлевает его аренду. Если аренда уже закончилась, часы достанутся ему при следующей аренде в ближайшие 30 дней. Один заказ даёт один бонус"
        checked={bonusOn}
        disabled={d}
        onChange={(v) => void setBonus({ on: v })}
      />
      {bonusOn ? (
        <div className="row rent-bonus">
          <NumberField
            integer
            label="Сколько часов"
            hint={<small className="hint">{`От 1 до 24${credits ? ` · ждут бонуса: ${credits}` : ""}`}</small>}
            value={bonusHours}
            min={1}
            max={24}
            suffix="ч"
            disabled={d}
            onSave={(v) => void setBonus({ hours: v })}
          />
          <NumberField
            integer
            label="С какой длительности"
            hint={
              <small className="hint">
                Лоты короче этого срока не дают бонус, и строки о нём в них нет. Например, при 3 ч лот на час идёт без бонуса. Уже оплаченные заказы получат
                бонус на прежних условиях
              </small>
            }
            value={bonusFrom}
            min={1}
            max={720}
            suffix="ч"
            disabled={d}
            onSave={(v) => void setBonus({ from: v })}
          />
        </div>
      ) : null}
      <p className="muted small">
        Бонус начисляется только за заказы, оплаченные после включения. Если на балансе DORade не хватает денег, сервер пробует снова. Бот сам о бонусе не
        пишет: правила Zuvelo (п. 2.1.2) запрещают просить подтвердить заказ до конца аренды.
      </p>
    </section>
  );
}
