// The own sections of the rental plugin ("rent"): key, rental lots, rules, buyer texts and
// the rentals with their actions. The header, summary and sentence come from the frame.
import { useEffect, useMemo, useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { formatPercent, inputNumber, timeOfDay, toDate } from "../../lib/format";
import { NumberField, checkNumber } from "../../ui/NumberField";
import { useStore } from "../../lib/store";
import type { Settings } from "../../lib/types";
import { plural, stockBadge } from "../../lots/rules";
import { loadMyLots, myLotsStore, useMyLots, type MyLot } from "../../settings/automation/parts";
import { settingsStore } from "../../stores/settings";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { LotSelect } from "../../ui/LotSelect";
import { Toggle } from "../../ui/Toggle";
import { dismissToast, toast, toastFailure } from "../../ui/toast";
import { foldText, pluginSection } from "../registry";
import { useMember, usePluginStatus } from "../parts/Frame";
import { guessItem } from "../parts/LotBinding";
import { BuyerTemplates, WorkSection, savePluginSection } from "../parts/Sections";
import { rentBalance, rentProducts, statusStores, useCache } from "../stores";
import { balanceText } from "./balance";
import { RentalList } from "./Rentals";
import { RENT_SITE } from "./summary";
import "./rent.css";
import { RentWizard } from "./RentWizard";
import { bindingGuess, bindingHours, bonusMark, bonusStrip, describeText, hoursText, rec, recs, rentStock, repriceNote, titlePeriod } from "./model";
import { useBusy } from "../../ui/useBusy";
import { Notice } from "../../ui/Notice";

type Rec = Record<string, unknown>;
export interface RentProduct {
  id: number;
  name: string;
  minHours?: number | null;
  availableAccounts?: number | null;
}


const KEY_PLACEHOLDER = "API-ключ DORade, начинается с «dr_»";
const FRIEND_LINE = "👥 Аккаунт другу: напишите в чат !другу до оплаты или сразу после неё, и бот выдаст отдельный аккаунт вместо продления.";
const RENT_TITLE = /аренд|rent/i;

export const rentSection = (settings: Settings | null) => pluginSection(settings, "rent");
export const rentLots = (settings: Settings | null) => recs(rentSection(settings).lots);
const saveRent = (change: (section: Rec) => Rec) => savePluginSection("rent", change);

// ---- Key ----

function KeySection({ view, member, pay }: { view: Rec | null; member: boolean; pay: string }) {
  const balance = useStore(rentBalance.store, (s) => s);
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  const connected = !!view?.key;
  useEffect(() => {
    if (connected) void rentBalance.get();
  }, [connected]);

  const save = async () => {
    setBusy(true);
    const wait = toast.info("Проверяем ключ DORade");
    try {
      const answer = await invoke("rent_key_save", { key: key.trim() });
      setKey("");
      // The check's answer is the balance.
      const got = answer && typeof answer === "object" ? (answer as Rec) : null;
      const money = balanceText(got, pay);
      toast.success("DORade подключён", money ? `Баланс ${money}` : undefined);
      if (got) rentBalance.put(got);
      await statusStores.rent.refresh();
      void rentProducts.get(true);
    } catch (reason) {
      const e = normalizeError(reason);
      if (e.kind === "timeout") toast.error(`Сервер не ответил: ${e.message}. Пробуем ещё раз`);
      else toastFailure("Ключ не подключился", reason);
    } finally {
      dismissToast(wait);
      setBusy(false);
    }
  };
  const forgetNow = async () => {
    try {
      const view = await invoke("rent_key_forget");
      rentBalance.reset();
      rentProducts.reset();
      if (view && typeof view === "object") statusStores.rent.apply(view);
      else await statusStores.rent.refresh();
    } catch (reason) {
      toastFailure("Ключ не забылся", reason);
    }
  };
  const [, runForget] = useBusy();
  const forget = () => runForget(() => forgetNow());
  const shown = balanceText(balance.data as Rec | null, pay);

  if (member && !connected) {
    return (
      <section className="card pl-section" aria-label="Ключ DORade">
        <h3>Ключ DORade</h3>
        <p className="muted">DORade ещё не подключён. Ключ API подключает владелец аккаунта</p>
      </section>
    );
  }
  return (
    <section className="card pl-section rent-key" aria-label="Ключ DORade">
      <h3>Ключ DORade</h3>
      {connected ? (
        <>
          <div className="row pl-work">
            <span className="grow" data-testid="rent-balance">
              <b>Баланс {String((balance.data as Rec | null)?.username ?? "")}</b>
              <span className="pl-block">{shown ?? (balance.loading ? "загружаем…" : balance.error ? `не загрузился: ${balance.error.message}` : "загружаем…")}</span>
              {balance.loadedAt ? <span className="muted small pl-block">обновлён {timeOfDay(toDate(balance.loadedAt / 1000))}</span> : null}
            </span>
            <Button small disabled={balance.loading} onClick={() => void rentBalance.get(true)}>
              Обновить баланс
            </Button>
            {member ? null : (
              <ConfirmButton className={buttonClass({ small: true })} confirm="Новые аренды не выдадутся. Забыть?" onConfirm={() => void forget()}>
                Забыть ключ
              </ConfirmButton>
            )}
          </div>
          {member ? null : (
            <Field label="Чем платить DORade" hint="С какого баланса DORade списывает аренду">
              <select className="input rent-select" aria-label="Чем платить DORade" value={pay} onChange={(e) => void saveRent(() => ({ payCurrency: e.target.value }))}>
                <option value="RUB">Рубли</option>
                <option value="USD">Доллары</option>
              </select>
            </Field>
          )}
        </>
      ) : (
        <>
          <div className="row pl-bind">
            <Field label="API-ключ DORade" className="grow">
              <input className="input" type="password" autoComplete="off" placeholder={KEY_PLACEHOLDER} value={key} onChange={(e) => setKey(e.target.value)} />
            </Field>
            <Button variant="primary" disabled={busy || !key.trim()} onClick={() => void save()}>
              Подключить
            </Button>
          </div>
          <p className="muted small">
            Ключ создаётся на {RENT_SITE} в разделе для разработчиков. Лаунчер проверит его запросом баланса, сохранит в связке ключей системы и передаст серверу в зашифрованном виде
          </p>
        </>
      )}
    </section>
  );
}

// ---- Binding ----

export function BindingDialog({ lotId, onClose }: { lotId?: number | null; onClose: () => void }) {
  const mine = useMyLots();
  const settings = useStore(settingsStore, (s) => s.settings);
  const products = useCache(rentProducts);
  const bound = rentLots(settings);
  const [chosen, setChosen] = useState<number | null>(lotId ?? null);
  const [query, setQuery] = useState("");
  const [productId, setProductId] = useState<number | null>(null);
  const [hours, setHours] = useState(3);
  const [busy, setBusy] = useState(false);
  const list = (products.data ?? []) as RentProduct[];
  // Lots made or renamed since the list was read show up: the dialog reads them afresh.
  useEffect(() => {
    if (!myLotsStore.get().loading) void loadMyLots();
  }, []);
  const lots = (mine.lots ?? []).filter((l) => RENT_TITLE.test(l.title) || RENT_TITLE.test(`${l.section ?? ""} ${l.nodeName ?? ""}`) || bound.some((b) => b.lotId === l.id));
  const lot = lots.find((l) => l.id === chosen) ?? null;
  const found = list.filter((p) => foldText(p.name).includes(foldText(query).trim()));
  const product = list.find((p) => p.id === productId) ?? null;

  // A chosen lot preselects the game its title names and the hours the binding had.
  useEffect(() => {
    if (!lot) return;
    const was = bound.find((b) => b.lotId === lot.id);
    const guess = guessItem(lot.title, list.map((p) => ({ id: p.id, name: p.name })) as never);
    setProductId(typeof was?.productId === "number" ? was.productId : (guess as { id: number } | null)?.id ?? null);
    const named = titlePeriod(lot.title);
    if (typeof was?.hours === "number") setHours(was.hours);
    else if (named && named <= 720) setHours(named);
  }, [lot?.id, list.length]); // eslint-disable-line react-hooks/exhaustive-deps -- the guess is made when another lot is chosen or the catalogue arrives, not over the seller's choice

  const bind = async () => {
    if (!lot || !product) return;
    setBusy(true);
    const entry = { lotId: lot.id, nodeId: lot.nodeId, title: lot.title, productId: product.id, product: product.name, hours: bindingHours(hours) };
    const ok = await saveRent((section) => ({ lots: [...recs(section.lots).filter((l) => l.lotId !== lot.id), entry] }));
    setBusy(false);
    if (ok) {
      toast.success(`Привязано лотов: ${rentLots(settingsStore.get().settings).length}`);
      onClose();
    }
  };
  const missingGame = lot && product && !foldText(lot.title).includes(foldText(product.name).trim());
  // The settings check keeps the period the title names.
  const named = lot ? titlePeriod(lot.title) : null;
  const overridden = named !== null && named <= 720 && named !== bindingHours(hours) ? named : null;

  return (
    <Dialog title="Привязать лот к аренде" subtitle="Оплата этого лота запустит аренду игры у DORade" onClose={onClose} wide>
      {mine.lots === null ? (
        <p className="muted">{mine.error ? `Лоты не загрузились: ${mine.error}` : "Загружаем ваши лоты"}</p>
      ) : !lots.length ? (
        <p className="muted" data-testid="rent-bind-empty">
          В разделах аренды у вас пока нет лотов. Создайте их кнопкой «Создать лоты» или выставьте лот на Zuvelo и откройте окно снова
        </p>
      ) : (
        <Field label="Лот">
          <LotSelect className="rent-select" label="Лот" lots={lots} value={chosen} onChange={setChosen} />
        </Field>
      )}
      <Field label="Найти игру в каталоге DORade">
        <input className="input" type="search" placeholder="Поиск игры" value={query} onChange={(e) => setQuery(e.target.value)} />
      </Field>
      {products.error && !list.length ? (
        <p className="tone-warning small">
          Каталог DORade не загрузился{" "}
          <Button small onClick={() => void rentProducts.get(true)}>
            Обновить каталог
          </Button>
        </p>
      ) : products.loading && !list.length ? (
        <p className="muted">Загружаем каталог DORade</p>
      ) : found.length === 0 ? (
        <p className="muted">Такой игры у DORade нет</p>
      ) : (
        <ul className="pl-lots rent-games" aria-label="Игры DORade">
          {found.slice(0, 30).map((p) => (
            <li key={p.id} className={p.id === productId ? "row on" : "row"}>
              <span className="grow ellipsis">
                <b>{p.name}</b>
                <span className="muted small">
                  {" · "}
                  {p.availableAccounts ? `у DORade свободно ${p.availableAccounts}` : "у DORade все заняты, лоты включатся, когда освободятся"}
                </span>
              </span>
              <Button small variant={p.id === productId ? "primary" : "default"} onClick={() => setProductId(p.id)}>
                Выбрать
              </Button>
            </li>
          ))}
        </ul>
      )}
      <div className="row pl-bind">
        <Field className="rent-field" label="Часов аренды за штуку" hint={hoursText(bindingHours(hours))}>
          <input className="input" type="number" min={1} max={720} aria-label="Часов аренды" value={hours} onChange={(e) => setHours(Number(e.target.value))} onBlur={() => setHours(bindingHours(hours))} />
        </Field>
        <span className="grow">{missingGame ? <span className="small tone-warning pl-block">В названии лота нет «{product!.name}»</span> : null}
          {overridden ? <span className="small muted pl-block">В названии срок {hoursText(overridden)}: сохранится он</span> : null}</span>
        <Button variant="primary" disabled={!lot || !product || busy} onClick={() => void bind()}>
          Привязать
        </Button>
      </div>
    </Dialog>
  );
}

// ---- Rental lots ----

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
        Добавлю строку в описания {count} {plural(count, "лота", "лотов", "лотов")} аренды на Zuvelo сразу после строки про продление, а ещё в справку !помощь, в сообщение с выдачей и в шаблон новых лотов. Где строка уже есть, ничего не изменится
      </p>
      <p className="muted small">{FRIEND_LINE}</p>
    </Dialog>
  );
}

function RentLots({ settings, member, keyOn, onBind, onCreate }: { settings: Settings | null; member: boolean; keyOn: boolean; onBind: (lotId?: number) => void; onCreate: () => void }) {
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
        <p className="muted">Нажмите «Создать лоты аренды»: выберите игры DORade и сроки, мастер сам подберёт цены по рынку Zuvelo, создаст лоты и привяжет их. Уже готовый лот можно привязать вручную</p>
      )}
      <p className="muted small">Лот на 3 часа, купленный в количестве 2 штук, даёт аренду на 6 часов. Себестоимость справа считает DORade со скидкой за срок.</p>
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

// ---- Rules ----

function PricingDialog({ section, onClose }: { section: Rec; onClose: () => void }) {
  const [markup, setMarkup] = useState(inputNumber(Number(section.repriceMarkup ?? 50)));
  const [min, setMin] = useState(inputNumber(Number(section.repriceMin ?? 0)));
  const [games, setGames] = useState<Record<string, string>>(() => Object.fromEntries(Object.entries(rec(section.repriceGames)).map(([id, v]) => [id, inputNumber(Number(v))])));
  const bound = [...new Map(recs(section.lots).map((l) => [String(l.productId), String(l.product ?? l.productId)])).entries()];
  // The bounds the settings check keeps: a markup up to 10 000 %, a minimum up to 1 000 000.
  const markupCheck = checkNumber(markup, { max: 10000 });
  const minCheck = checkNumber(min, { max: 1000000 });
  const gameChecks = Object.entries(games).filter(([, v]) => v.trim() !== "").map(([id, v]) => [id, checkNumber(v, { max: 10000 })] as const);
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
      <p className="muted small">Где аренду продают много конкурентов, поставьте наценку ниже, чтобы цена была среди первых. Где вы единственный продавец, можно оставить общую</p>
      <ul className="pl-lots">
        {bound.slice(0, 6).map(([id, name]) => {
          const c = gameChecks.find(([g]) => g === id)?.[1];
          return (
            <li key={id} className="row">
              <span className="grow">{name}</span>
              {c && !c.ok ? <small className="error-text">{c.why}</small> : null}
              <input className="input rent-game-markup" inputMode="decimal" aria-label={`Наценка ${name}`} placeholder="Как у всех" value={games[id] ?? ""} onChange={(e) => setGames((g) => ({ ...g, [id]: e.target.value }))} />
              <span className="muted">%</span>
            </li>
          );
        })}
      </ul>
      {bound.length > 6 ? <p className="muted small">И ещё {bound.length - 6} по тому же правилу</p> : null}
      <p className="muted small">Сервер проверяет цены раз в 10 минут и за раз меняет не больше 60 лотов с паузой между запросами, поэтому даже 300 лотов обновятся примерно за час и Zuvelo не попросит подождать. Меняются только лоты, где цена правда другая.</p>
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
        <p>Строка о бонусе уберётся из названий и описаний {lots.length} {plural(lots.length, "лота", "лотов", "лотов")} аренды.</p>
      )}
      <p className="muted small">В английских названии и описании то же по-английски. Если строка уже есть, она не задвоится, а прежнее число часов заменится новым</p>
      <p className="muted small">Если лоты не трогать, короткие продолжат обещать бонус, а сервер его не начислит</p>
    </Dialog>
  );
}

function Rules({ section, member, pay, credits }: { section: Rec; member: boolean; pay: string; credits: number }) {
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
    if (ok && on) toast.success("Сервер держит цены аренды", `Себестоимость DORade плюс ${formatPercent(Number(section.repriceMarkup ?? 50))}, первые лоты обновятся в течение 10 минут`);
  };

  return (
    <section className="card pl-section rent-rules" aria-label="Правила">
      <h3>Правила</h3>
      {pricing ? <PricingDialog section={section} onClose={() => setPricing(false)} /> : null}
      {offer ? <BonusOffer {...offer} onClose={() => setOffer(null)} /> : null}
      <Field label="Предупредить о конце аренды" hint="Покупатель успеет продлить: после конца DORade продлить уже не даст">
        <select className="input rent-select" aria-label="Предупредить о конце аренды" value={warn} disabled={d} onChange={(e) => void saveRent(() => ({ warnMinutes: Number(e.target.value) }))}>
          <option value={0}>Не предупреждать</option>
          {[5, 10, 15, 30, 60].map((m) => (
            <option key={m} value={m}>
              За {m} мин
            </option>
          ))}
        </select>
      </Field>
      <Toggle look="plain" label="Возвращать деньги сразу" hint="Если у DORade нет свободного аккаунта, не хватает баланса или ключ не работает, сервер вернёт деньги и извинится в чате" checked={section.autoRefund !== false} disabled={d} onChange={(v) => void saveRent(() => ({ autoRefund: v }))} />
      <Toggle look="plain"
        label="Наличие как у DORade"
        hint="Раз в 3 минуты сервер ставит в лот столько штук, сколько у DORade свободных аккаунтов этой игры. Когда свободных нет, лот выключается и не останется включённым, даже если включить его вручную. Когда аккаунты освободятся, сервер включит лот сам. Лоты, выключенные вами, он не трогает"
        checked={section.stockSync !== false}
        disabled={d}
        onChange={(v) => void saveRent(() => ({ stockSync: v }))}
      />
      <NumberField integer
        label="Включать лоты, когда свободно"
        hint={<small className="hint">Лоты игры работают, только пока у DORade свободно столько аккаунтов или больше. Последний аккаунт часто забирает другой продавец, поэтому при 1 свободном лоты выключены</small>}
        value={Number(section.stockMin ?? 2)}
        min={1}
        max={10}
        suffix="шт"
        disabled={d}
        onSave={(v) => void saveRent(() => ({ stockMin: v }))}
      />
      <Toggle look="plain"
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
      {waitOn ? <NumberField integer label="Сколько ждать" hint={<small className="hint">После этого деньги вернутся покупателю</small>} value={wait} min={1} max={120} suffix="мин" disabled={d} onSave={(v) => void saveRent(() => ({ stockWait: v }))} /> : null}
      <Toggle look="plain"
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
      <Toggle look="plain"
        label="Держать цену от DORade"
        hint={reprice ? repriceNote({ markup: Number(section.repriceMarkup ?? 50), min: Number(section.repriceMin ?? 0), games: rec(section.repriceGames) as Record<string, number>, currency }) : "Сервер ставит в лоты аренды себестоимость DORade плюс ваша наценка и сам поправляет цену, когда DORade её меняет"}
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
          <Toggle look="plain" label="Следить за маржой" hint="Раз в час сервер сверяет цены DORade с вашими лотами аренды. Если себестоимость выросла и лот продаётся почти без маржи или в минус, придёт уведомление" checked={section.marginAlert !== false} disabled={d} onChange={(v) => void saveRent(() => ({ marginAlert: v }))} />
          <NumberField integer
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
      <NumberField label="Предупредить, когда баланс меньше" hint={<small className="hint">Придёт уведомление. 0 значит не следить</small>} value={Number(section.balanceAlert ?? 0)} min={0} max={1e9} suffix={pay === "USD" ? "$" : "₽"} disabled={d} onSave={(v) => void saveRent(() => ({ balanceAlert: v }))} />
      <Toggle look="plain" label="При малом балансе выключать все лоты аренды" hint="Чтобы не принимать заказы, которые нечем оплатить. Включатся сами, когда пополните" checked={section.pauseOnLow === true} disabled={d || !(Number(section.balanceAlert ?? 0) > 0)} onChange={(v) => void saveRent(() => ({ pauseOnLow: v }))} />
      <Toggle look="plain"
        label="Бонус за отзыв"
        hint="Покупатель оставил отзыв с любой оценкой, и сервер продлевает его аренду. Если аренда уже закончилась, часы достанутся ему при следующей аренде в ближайшие 30 дней. Один заказ даёт один бонус"
        checked={bonusOn}
        disabled={d}
        onChange={(v) => void setBonus({ on: v })}
      />
      {bonusOn ? (
        <div className="row rent-bonus">
          <NumberField integer label="Сколько часов" hint={<small className="hint">{`От 1 до 24${credits ? ` · ждут бонуса: ${credits}` : ""}`}</small>} value={bonusHours} min={1} max={24} suffix="ч" disabled={d} onSave={(v) => void setBonus({ hours: v })} />
          <NumberField integer
            label="С какой длительности"
            hint={<small className="hint">Лоты короче этого срока не дают бонус, и строки о нём в них нет. Например, при 3 ч лот на час идёт без бонуса. Уже оплаченные заказы получат бонус на прежних условиях</small>}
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
        Бонус начисляется только за заказы, оплаченные после включения. Если на балансе DORade не хватает денег, сервер пробует снова. Бот сам о бонусе не пишет: правила Zuvelo (п. 2.1.2) запрещают просить подтвердить заказ до конца аренды.
      </p>
    </section>
  );
}

// ---- Buyer texts ----

// Each text offers the placeholders the server fills in it.
const ph = (...tokens: string[]) => tokens.map((token) => ({ token }));
const TIME_PH = ph("{игра}", "{логин}", "{часы}", "{до}", "{осталось}", "{покупатель}", "{заказ}");
const ORDER_PH = ph("{игра}", "{покупатель}", "{заказ}");
const PLACEHOLDERS = ph("{логин}", "{пароль}", "{код}", "{секунд}", "{игра}", "{до}", "{ждать}", "{ссылка}", "{бонус}", "{покупатель}", "{заказ}");

function Texts({ settings, member }: { settings: Settings | null; member: boolean }) {
  return (
    <>
      <BuyerTemplates
        id="rent"
        settings={settings}
        disabled={member}
        placeholders={PLACEHOLDERS}
        note="Просить подтвердить заказ можно только после конца аренды (п. 2.1.2). Забрать доступ раньше срока почти всегда означает возврат денег покупателю (п. 3.3.1)."
        templates={[
          { field: "deliveryText", label: "Выдача аккаунта", hint: "Сразу после оплаты, с логином и паролем", keep: "{пароль}", placeholders: [...TIME_PH, ...ph("{пароль}")] },
          { field: "codeText", label: "Код Steam Guard", hint: "Ответ на !код, по строке на каждую аренду", keep: "{код}", placeholders: ph("{код}", "{секунд}", "{логин}", "{игра}") },
          { field: "timeText", label: "Сколько осталось", hint: "Ответ на !время", placeholders: TIME_PH },
          { field: "warnText", label: "Скоро конец", hint: "Перед окончанием, если включено предупреждение", placeholders: TIME_PH },
          { field: "holdText", label: "Повторная оплата", hint: "Сразу после оплаты, если аренда ещё идёт. Через 2 минуты аренда продлится, а по !другу покупатель получит отдельный аккаунт", placeholders: TIME_PH },
          { field: "extendText", label: "Продление", hint: "Когда покупатель купил лот ещё раз", placeholders: TIME_PH },
          { field: "endText", label: "Аренда закончилась", hint: "Здесь уже можно попросить подтвердить заказ", afterCompletion: true, placeholders: TIME_PH },
          { field: "endDoneText", label: "Если заказ уже подтверждён", hint: "Аренда закончилась, заказ подтверждён", placeholders: TIME_PH },
          { field: "failText", label: "Возврат", hint: "Вместе с возвратом денег", placeholders: ORDER_PH },
          { field: "busyText", label: "Все аккаунты заняты", hint: "Когда ждём свободный аккаунт DORade", placeholders: ph("{игра}", "{ждать}", "{покупатель}", "{заказ}") },
          { field: "extendLotText", label: "Ссылка на продление", hint: "Когда лот выключен, а покупатель пишет !продлить", keep: "{ссылка}", placeholders: ph("{ссылка}", "{игра}", "{логин}", "{до}", "{ждать}", "{покупатель}") },
          { field: "waitText", label: "Задержка", hint: "Если DORade не ответил или не прислал пароль", placeholders: ORDER_PH },
          { field: "helpText", label: "Команды", hint: "Ответ на !помощь", placeholders: [] },
          { field: "bonusText", label: "Бонус за отзыв", hint: "Когда аренда продлена за отзыв", placeholders: [...TIME_PH, ...ph("{бонус}")] },
          { field: "bonusLaterText", label: "Бонус на следующую аренду", hint: "Когда отзыв пришёл после конца аренды", placeholders: ph("{бонус}", "{игра}", "{покупатель}", "{заказ}") },
          { field: "bonusUsedText", label: "Бонус к новой аренде", hint: "Когда отложенный бонус добавлен к новой аренде", placeholders: [...TIME_PH, ...ph("{бонус}")] },
          { field: "sellerText", label: "Позвать продавца", hint: "Ответ на !продавец, вам придёт уведомление", placeholders: [] },
        ]}
      />
    </>
  );
}

// ---- The page ----

export function RentSections() {
  const settings: Settings | null = useStore(settingsStore, (s) => s.settings);
  const member = useMember();
  const status = usePluginStatus("rent");
  const view = status.view;
  const section = rentSection(settings);
  const pay = section.payCurrency === "USD" ? "USD" : "RUB";
  const keyOn = !!view?.key;
  const [binding, setBinding] = useState<{ lotId: number | null } | null>(null);
  const [wizard, setWizard] = useState(false);
  const credits = Array.isArray(view?.credits) ? view.credits.length : typeof view?.credits === "number" ? view.credits : 0;

  return (
    <>
      {member ? null : (
        <div className="row pl-actions">
          <Button variant="primary" disabled={!keyOn} title={keyOn ? undefined : "Сначала вставьте API-ключ DORade"} onClick={() => setWizard(true)}>
            Создать лоты аренды
          </Button>
          <Button disabled={!keyOn} title={keyOn ? undefined : "Сначала вставьте API-ключ DORade"} onClick={() => setBinding({ lotId: null })}>
            Привязать лот
          </Button>
        </div>
      )}
      {binding ? <BindingDialog lotId={binding.lotId} onClose={() => setBinding(null)} /> : null}
      {wizard ? <RentWizard onClose={() => setWizard(false)} /> : null}
      <WorkSection
        id="rent"
        label="Аренда Steam"
        settings={settings}
        text="Покупатель оплатил привязанный лот, и сервер берёт у DORade аккаунт на время из лота, умноженное на количество. Логин и пароль уходят в чат Zuvelo, код Steam Guard покупатель получает командой !код. Если он купит лот той же игры ещё раз, аренда продлится. Работает круглосуточно, даже когда компьютер выключен."
      />
      <KeySection view={view} member={member} pay={pay} />
      <RentLots settings={settings} member={member} keyOn={keyOn} onBind={(lotId) => setBinding({ lotId: lotId ?? null })} onCreate={() => setWizard(true)} />
      <RentalList jobs={view?.jobs} owner={!member} pay={pay} />
      <Rules section={section} member={member} pay={pay} credits={credits} />
      <Texts settings={settings} member={member} />
    </>
  );
}
