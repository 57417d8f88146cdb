// Tab "Premium и звёзды": work switch, connection, limits, reliability, prices with the
// purchase-rate dialog, bound lots, buyer texts, deliveries, test purchase and the wizard.
import { useEffect, useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { dateTime, formatMoney, formatNumber, formatPercent, toDate } from "../../lib/format";
import { useStore } from "../../lib/store";
import type { Settings } from "../../lib/types";
import { loadMyLots, useMyLots } from "../../settings/automation/parts";
import { settingsStore } from "../../stores/settings";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { Segmented } from "../../ui/Segmented";
import { Toggle } from "../../ui/Toggle";
import { NumberField } from "../../settings/automation/parts";
import { OrderList } from "../parts/OrderList";
import { ORDER_CONFIG } from "../parts/orders";
import { BuyerTemplates, savePluginSection } from "../parts/Sections";
import { Summary } from "../parts/Frame";
import { statusStores } from "../stores";
import { Connection, balanceLine } from "./Connection";
import { MIN_STARS, PREMIUM_MONTHS, productText, type TelegramProduct } from "./product";
import { bindingText, premiumSentence, purchaseRate, unbind, type TgBinding } from "./rules";
import { balanceStore, syncTelegramLots, walletAddress } from "./store";
import { TelegramWizard } from "./Wizard";
import { switchRule, type StatusLine } from "../status";
import { Notice } from "../../ui/Notice";

type Rec = Record<string, unknown>;
const tg = (s: Settings | null): Rec => (s?.telegram && typeof s.telegram === "object" ? (s.telegram as Rec) : {});
const num = (v: unknown, d = 0) => (typeof v === "number" && Number.isFinite(v) ? v : d);
const save = (change: Rec) => void savePluginSection("telegram", () => change);

// The rate dialog: roubles paid and coins received; the balance read gives the coins that
// were there before, weighed at the old rate.
export function RateDialog({ coin, oldRate, onClose }: { coin: "ton" | "usdt"; oldRate: number; onClose: () => void }) {
  const name = coin === "ton" ? "TON" : "USDT";
  const [roubles, setRoubles] = useState("");
  const [received, setReceived] = useState("");
  const [balance, setBalance] = useState<number | null>(null);
  const [reading, setReading] = useState(true);
  useEffect(() => {
    let live = true;
    invoke("telegram_balance")
      .then((b) => {
        const rec = b as { balance?: number | null; usdt?: number | null; address?: string };
        if (!live) return;
        const value = coin === "ton" ? rec.balance : rec.usdt;
        setBalance(typeof value === "number" ? value : null);
        if (rec.address) balanceStore.set({ balance: rec as never, error: null, at: Date.now() });
      })
      .catch(() => live && setBalance(null))
      .finally(() => live && setReading(false));
    return () => {
      live = false;
    };
  }, [coin]);
  const parse = (t: string) => Number(t.replace(",", ".").replace(/\s/g, ""));
  const result = purchaseRate({ roubles: parse(roubles), received: parse(received), balance, oldRate });
  const store = () => {
    if (!result || !Number.isFinite(result.rate) || result.rate <= 0) return;
    const at = Math.floor(Date.now() / 1000);
    save(coin === "ton" ? { tonRub: result.rate, tonRubAt: at } : { usdtRub: result.rate, usdtRubAt: at });
    onClose();
  };
  return (
    <Dialog
      title={`Я купил ${name}`}
      subtitle={`Укажите после того, как ${name} пришёл на кошелёк`}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Отмена</Button>
          <Button variant="primary" disabled={!result || !(result.rate > 0)} onClick={store}>
            Сохранить курс
          </Button>
        </>
      }
    >
      <div className="pl-test-form" data-testid="rate-dialog">
        <div className="row">
          <Field label="Сколько рублей отдали">
            <input
              className="input"
              inputMode="decimal"
              aria-label="₽ отдали"
              placeholder="₽ отдали"
              value={roubles}
              onChange={(e) => setRoubles(e.target.value)}
            />
          </Field>
          <Field label={`${name} пришло`}>
            <input
              className="input"
              inputMode="decimal"
              aria-label={`${name} пришло`}
              placeholder={`${name} пришло`}
              value={received}
              onChange={(e) => setReceived(e.target.value)}
            />
          </Field>
        </div>
        {reading ? (
          <p className="muted">Узнаём баланс кошелька…</p>
        ) : balance == null ? (
          <p className="muted small">Баланс не получен, курс посчитан только по этой покупке</p>
        ) : null}
        {result ? (
          <div data-testid="rate-result">
            <p>
              Эта покупка: {formatMoney(result.own, "₽")} за 1 {name}
              {result.oldCoins > 0 && oldRate > 0
                ? `, на кошельке ещё ${formatMoney(result.oldCoins, name, { digits: 4 })} по ${formatMoney(oldRate, "₽")}`
                : ""}
            </p>
            <p>
              <b>Курс закупки станет {formatMoney(result.rate, "₽")}</b>
            </p>
          </div>
        ) : (
          <p className="muted">Сейчас курс закупки {oldRate > 0 ? formatMoney(oldRate, "₽") : "не указан"}</p>
        )}
      </div>
    </Dialog>
  );
}

function Prices({ section, member, balanceCoins }: { section: Rec; member: boolean; balanceCoins: { ton: number | null; usdt: number | null } }) {
  const mode = (section.priceMode as string) ?? (section.priceGuard === false ? "off" : "guard");
  const coin = section.payWith === "usdt" ? "usdt" : "ton";
  const name = coin === "ton" ? "TON" : "USDT";
  const rate = num(coin === "ton" ? section.tonRub : section.usdtRub);
  const rateAt = num(coin === "ton" ? section.tonRubAt : section.usdtRubAt);
  const [dialog, setDialog] = useState(false);
  const arrived = balanceCoins[coin];
  const hints: Record<string, string> = {
    off: "Бот не меняет цены, вы ставите их сами",
    guard: "Раз в 10 минут бот сверяет цены с закупкой. Если продажа уходит в минус, он поднимает цену, а потом возвращает вашу",
    top: "Раз в 3 минуты бот ставит цену на копейку ниже самого дешёвого конкурента с тем же количеством, но не ниже закупки с наценкой, комиссией Zuvelo и выводом",
  };
  return (
    <section className="card pl-section" aria-label="Цены" data-testid="tg-prices">
      <h3>Цены</h3>
      <Field group label="Как ставить цены" hint={hints[mode]}>
        <Segmented
          label="Как ставить цены"
          value={mode}
          disabled={member}
          onChange={(v) => save({ priceMode: v })}
          options={[
            { value: "off", label: "Вручную" },
            { value: "guard", label: "Без минуса" },
            { value: "top", label: "В топ без минуса" },
          ]}
        />
      </Field>
      <Field
        group
        label="Чем платить Fragment"
        hint={
          coin === "ton"
            ? "Цена TON меняется, пока он лежит на кошельке, вместе с ней меняется и себестоимость"
            : "Цена USDT не меняется, пока он лежит на кошельке. Держите на кошельке и немного TON, хотя бы 0,1, на комиссию сети"
        }
      >
        <Segmented
          label="Чем платить Fragment"
          value={coin}
          disabled={member}
          onChange={(v) => save({ payWith: v })}
          options={[
            { value: "ton", label: "TON" },
            { value: "usdt", label: "USDT" },
          ]}
        />
      </Field>
      <div className="row tg-rate">
        <span className="grow">
          <b>Курс закупки {name}</b>
          <span className="pl-block" data-testid="tg-rate">
            {rate > 0 ? `${formatMoney(rate, "₽")} за 1 ${name}` : <span className="tone-warning">Не указан: без него бот не знает себестоимость</span>}
          </span>
          {!(rate > 0) && arrived != null && arrived > 0 ? (
            <span className="small tone-warning pl-block">
              Пришло {formatNumber(arrived, 4)} {name}, укажите, сколько рублей отдали. Пока курс не указан, бот не снижает цены
            </span>
          ) : null}
        </span>
        {member ? null : (
          <Button small onClick={() => setDialog(true)}>
            Я купил {name}
          </Button>
        )}
      </div>
      <NumberField
        label="Наценка сверх закупки, %"
        value={num(section.margin, 1)}
        max={100}
        disabled={member}
        onSave={(v) => save({ margin: v })}
        hint={<small className="hint">Чистыми с каждого заказа после комиссии Zuvelo, вывода и комиссии сети</small>}
      />
      <Toggle
        look="plain"
        label="Сравнивать только с тем же способом выдачи"
        hint="Выключено: бот смотрит всех продавцов с тем же количеством, и по нику, и подарком. Так считается место в обычной выдаче Zuvelo"
        checked={section.sameMethod === true}
        disabled={member}
        onChange={(v) => save({ sameMethod: v })}
      />
      {mode !== "off" ? (
        <p className="muted small">
          {rate > 0
            ? `Курс ${formatMoney(rate, "₽")}, наценка ${formatPercent(num(section.margin, 1))}${rateAt ? `, обновлён ${dateTime(toDate(rateAt))}` : ""}`
            : `Наценка ${formatPercent(num(section.margin, 1))}. Цены не снижаются, пока не указан курс пополнения`}
          . Первые цены появятся в течение 3 минут после включения
        </p>
      ) : null}
      {dialog ? <RateDialog coin={coin} oldRate={rate} onClose={() => setDialog(false)} /> : null}
    </section>
  );
}

function BoundLots({ section, member, pricing }: { section: Rec; member: boolean; pricing: Rec }) {
  const lots = (Array.isArray(section.lots) ? section.lots : []) as TgBinding[];
  const perLot = (Array.isArray(pricing.lots) ? pricing.lots : []) as Rec[];
  const drop = (lotId: number) =>
    void savePluginSection(
      "telegram",
      (s) =>
        unbind((Array.isArray(s.lots) ? s.lots : []) as TgBinding[], (Array.isArray(s.skippedLots) ? s.skippedLots : []) as number[], lotId) as unknown as Rec,
    );
  return (
    <section className="card pl-section" aria-label="Лоты с автовыдачей" data-testid="tg-lots">
      <h3>Лоты с автовыдачей</h3>
      {lots.length ? (
        <ul className="pl-lots">
          {lots.map((lot) => {
            const p = perLot.find((x) => x.lotId === lot.lotId);
            return (
              <li key={lot.lotId} className="row">
                <span className="grow ellipsis">
                  <b>Лот #{lot.lotId}</b> <span className="muted">{lot.title}</span>
                  <span className="muted small"> · {bindingText(lot) ?? "Товар не выбран"}</span>
                  {p ? (
                    <span className="small pl-block">
                      {[
                        typeof p.place === "number" ? `${p.place} место из ${num(p.of)}` : null,
                        typeof p.floor === "number" ? `не ниже ${formatMoney(p.floor, "₽")}` : null,
                        typeof p.profit === "number" ? `${formatMoney(p.profit, "₽")} с заказа` : null,
                      ]
                        .filter(Boolean)
                        .join(" · ")}
                    </span>
                  ) : null}
                </span>
                {member ? null : (
                  <ConfirmButton className={buttonClass({ small: true })} confirm="Отвязать?" onConfirm={() => drop(lot.lotId)}>
                    Отвязать от автовыдачи
                  </ConfirmButton>
                )}
              </li>
            );
          })}
        </ul>
      ) : (
        <p className="muted">Нажмите «Создать лоты»: лаунчер создаст Premium и звёзды, сам их привяжет и включит</p>
      )}
      <p className="muted small">
        Лоты из разделов Telegram Premium и Звёзды привязываются сами, если у них подходящие параметры: Premium на 3, 6 или 12 месяцев подарком либо от 50 звёзд
        в лоте по username. Если купят несколько штук, звёзды сложатся. Отвязанный вручную лот лаунчер больше не трогает.
      </p>
    </section>
  );
}

// "Купить для проверки": the price first, then the purchase for that price.
export function TgTestPurchase({ onClose }: { onClose: () => void }) {
  const [kind, setKind] = useState<"premium" | "stars">("stars");
  const [months, setMonths] = useState(3);
  const [stars, setStars] = useState(String(MIN_STARS));
  const [username, setUsername] = useState("");
  const [quote, setQuote] = useState<Rec | null>(null);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const quantity = Number(stars);
  const product: TelegramProduct | null =
    kind === "premium" ? { kind, months } : Number.isInteger(quantity) && quantity >= MIN_STARS ? { kind, quantity } : null;
  const reset = () => {
    setQuote(null);
    setResult(null);
    setError(null);
  };
  const ask = async () => {
    if (!product || busy) return;
    setBusy(true);
    reset();
    try {
      setQuote((await invoke("telegram_quote", { product, username: username.trim().replace(/^@/, "") })) as Rec);
    } catch (reason) {
      setError(normalizeError(reason).message);
    } finally {
      setBusy(false);
    }
  };
  const buy = async () => {
    if (!product || !quote || busy) return;
    setBusy(true);
    try {
      const answer = (await invoke("telegram_test", { product, username: username.trim().replace(/^@/, "") })) as Rec;
      statusStores.telegram.apply(answer?.status ?? null);
      const state = typeof answer?.job === "object" && answer.job ? (answer.job as Rec).status : answer?.state;
      setResult(state === "delivered" || state === "done" ? "Выдано" : state === "unconfirmed" ? "Проверьте результат" : "Смотрите список выдач");
      void statusStores.telegram.refresh();
    } catch (reason) {
      setError(normalizeError(reason).message);
    } finally {
      setBusy(false);
    }
  };
  const price = typeof quote?.price === "number" ? formatMoney(quote.price, typeof quote.currency === "string" ? quote.currency : "TON", { digits: 4 }) : null;
  return (
    <Dialog title="Покупка для проверки" subtitle="Покупка с вашего TON-кошелька без заказа Zuvelo" onClose={onClose}>
      <div className="pl-test-form" data-testid="tg-test">
        <Notice>
          <b>Это настоящая покупка, а не тест.</b> TON спишутся с кошелька, а указанный ник сразу получит звёзды или Premium. Отменить покупку и вернуть TON
          нельзя.
        </Notice>
        <Segmented
          label="Товар"
          value={kind}
          onChange={(v) => {
            setKind(v);
            reset();
          }}
          options={[
            { value: "stars", label: "Звёзды" },
            { value: "premium", label: "Premium" },
          ]}
        />
        {kind === "premium" ? (
          <Segmented
            label="Срок Premium"
            value={months}
            onChange={(v) => {
              setMonths(v);
              reset();
            }}
            options={PREMIUM_MONTHS.map((m) => ({ value: m, label: `${m} мес.` }))}
          />
        ) : (
          <Field label="Звёзд" hint={`Fragment продаёт от ${MIN_STARS} звёзд`}>
            <input
              className="input"
              inputMode="numeric"
              aria-label="Звёзд"
              value={stars}
              onChange={(e) => {
                setStars(e.target.value);
                reset();
              }}
            />
          </Field>
        )}
        <Field label="Ник получателя">
          <input
            className="input"
            aria-label="Ник получателя"
            placeholder="ник получателя, например свой"
            value={username}
            onChange={(e) => {
              setUsername(e.target.value);
              reset();
            }}
          />
        </Field>
        <p className="muted small">
          Сначала узнайте цену: Fragment проверит ник и посчитает стоимость. Деньги спишутся только после второй кнопки. Лимиты на заказ и на сутки действуют и
          здесь.
        </p>
        <div className="row">
          <Button disabled={!product || !username.trim() || busy} onClick={() => void ask()}>
            Узнать цену
          </Button>
          {quote && price ? (
            <Button variant="primary" disabled={busy || !!result} onClick={() => void buy()}>
              Купить за {price}
            </Button>
          ) : null}
        </div>
        {quote && typeof quote.name === "string" ? <p className="muted">Получатель: {quote.name}</p> : null}
        {result ? (
          <Notice tone="info" data-testid="tg-test-result">
            {result}
          </Notice>
        ) : null}
        {error ? <Notice alert>{error}</Notice> : null}
      </div>
    </Dialog>
  );
}

export function PremiumTab({ view, member, line }: { view: Rec | null; member: boolean; line: StatusLine }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const section = tg(settings);
  const on = section.enabled === true;
  const address = walletAddress(view);
  const ready = !!address && view?.fragment === true;
  const balance = useStore(balanceStore, (s) => (s.balance && s.balance.address === address ? s.balance : null));
  const [testing, setTesting] = useState(false);
  const [wizard, setWizard] = useState(false);
  const mine = useMyLots();
  const sentence = premiumSentence(section, view);
  const lots = Array.isArray(section.lots) ? section.lots.length : 0;

  // Opening the page matches the seller's lots of the Telegram sections.
  useEffect(() => {
    if (!mine.lots || member) return;
    void syncTelegramLots(mine.lots.map((l) => ({ id: l.id, nodeId: l.nodeId, title: l.title, game: l.game, section: l.section ?? l.nodeName })));
  }, [mine.lots, member]);

  const rule = switchRule(line, on, member);
  const switchBlocked = !on ? rule.reason : null;
  return (
    <>
      <p className={`pl-sentence ${sentence.tone}`} data-testid="tg-sentence">
        {sentence.text}
      </p>
      {member ? null : (
        <div className="row pl-tab-actions">
          <Button
            variant="primary"
            disabled={!ready}
            title={!ready ? "Сначала подключите TON-кошелёк и войдите в Fragment" : undefined}
            onClick={() => setWizard(true)}
          >
            Создать лоты
          </Button>
          <Button disabled={!ready} title={!ready ? "Сначала подключите TON-кошелёк и войдите в Fragment" : undefined} onClick={() => setTesting(true)}>
            Купить для проверки
          </Button>
        </div>
      )}
      <Summary
        items={[
          { label: "TON-кошелёк", value: address ? (balance ? `Баланс ${balanceLine(balance)}` : "подключён") : "отдельный, для продаж", ok: !!address },
          { label: "Вход в Fragment", value: view?.fragment === true ? "выполнен" : "через Telegram", ok: view?.fragment === true },
          { label: "Лоты", value: lots ? `привязано: ${lots}` : "какие продаёте", ok: lots > 0 },
        ]}
      />
      <section className="card pl-section" aria-label="Работа">
        <h3>Работа</h3>
        <Toggle
          look="plain"
          label="Автовыдача"
          hint={
            switchBlocked ??
            "Покупатель оплатил привязанный лот, сервер берёт ник из заказа или просит его в чате, находит аккаунт на Fragment, уточняет у покупателя, что это он, покупает подарок с вашего кошелька и пишет покупателю. Количество звёзд берётся из заказа. Пока автовыдача включена, сервер держит вас в сети и проверяет чаты каждые 5 секунд. Работает круглосуточно, даже когда компьютер выключен."
          }
          switchTitle={switchBlocked ?? null}
          checked={on}
          disabled={rule.disabled}
          onChange={(v) => save({ enabled: v })}
        />
      </section>
      <Connection view={view} member={member} />
      <section className="card pl-section" aria-label="Лимиты">
        <h3>Лимиты</h3>
        <div className="tg-grid">
          <NumberField
            label="Не больше за один заказ, TON"
            value={num(section.orderLimit, 30)}
            above
            max={num(section.dailyLimit, 150)}
            disabled={member}
            onSave={(v) => save({ orderLimit: v })}
            hint={<small className="hint">Если Fragment попросит больше, заказ не оплатится</small>}
          />
          <NumberField
            label="Не больше за сутки, TON"
            value={num(section.dailyLimit, 150)}
            min={num(section.orderLimit, 30)}
            disabled={member}
            onSave={(v) => save({ dailyLimit: v })}
            hint={
              typeof view?.spent24h === "number" ? (
                <small className="hint">За последние 24 часа потрачено {formatNumber(view.spent24h, 4)} TON</small>
              ) : undefined
            }
          />
        </div>
        <Toggle
          look="plain"
          label="Показывать отправителя"
          hint="Получатель увидит, что подарок от вашего аккаунта Telegram"
          checked={section.showSender === true}
          disabled={member}
          onChange={(v) => save({ showSender: v })}
        />
      </section>
      <section className="card pl-section" aria-label="Надёжность">
        <h3>Надёжность</h3>
        <Toggle
          look="plain"
          label="Подтверждать ник у покупателя"
          hint="Перед покупкой бот покажет найденный аккаунт с именем и отправит только после «да». Спасает от опечаток в нике"
          checked={section.confirmUsername !== false}
          disabled={member}
          onChange={(v) => save({ confirmUsername: v })}
        />
        <Toggle
          look="plain"
          label="Выключать лоты, когда не хватает TON"
          hint="Раз в минуту сервер сверяет баланс кошелька с ценой каждого лота. Лот, на который не хватает, выключается, а после пополнения включается сам"
          checked={section.holdLow !== false}
          disabled={member}
          onChange={(v) => save({ holdLow: v })}
        />
        <NumberField
          label="Ждать пополнения кошелька, минут"
          value={num(section.fundsWait, 30)}
          max={1440}
          integer
          disabled={member}
          onSave={(v) => save({ fundsWait: v })}
          hint={
            <small className="hint">
              Если TON не хватило, заказ ждёт и выдаётся сам после пополнения. Не пополнили за это время, и деньги вернутся покупателю. 0 значит не возвращать
            </small>
          }
        />
        <Toggle
          look="plain"
          label="Возвращать деньги за заказ меньше 50 звёзд"
          hint="Fragment не продаёт меньше 50 за раз. Без возврата такой заказ попадёт к вам с пометкой «Ошибка»"
          checked={section.refundSmall !== false}
          disabled={member}
          onChange={(v) => save({ refundSmall: v })}
        />
      </section>
      <Prices section={section} member={member} balanceCoins={{ ton: balance?.balance ?? null, usdt: balance?.usdt ?? null }} />
      <BoundLots section={section} member={member} pricing={(view?.pricing as Rec) ?? {}} />
      <BuyerTemplates
        id="telegram"
        settings={settings}
        disabled={member}
        placeholders={TEXT_PLACEHOLDERS.delivery}
        templates={[
          { field: "askText", label: "Просьба прислать ник", hint: "Если ника нет в заказе" },
          {
            field: "paidText",
            placeholders: TEXT_PLACEHOLDERS.paid,
            label: "Zuvelo сразу при оплате",
            hint: "Лаунчер записывает текст в лоты звёзд и Premium, и Zuvelo сам отправляет его в момент оплаты, без задержки. Свой текст, уже записанный в лоте, не трогается. Пустое поле отключает",
          },
          {
            field: "startText",
            label: "Сразу после оплаты",
            hint:
              typeof section.paidText === "string" && section.paidText.trim()
                ? "Бот пишет это сам, только если сообщение Zuvelo не удалось записать в лот. Пустой текст отключает"
                : "Уходит в первые секунды, пока бот отправляет товар. Пустой текст отключает сообщение",
          },
          { field: "confirmText", placeholders: TEXT_PLACEHOLDERS.confirm, label: "Проверка ника", hint: "Покупатель отвечает «да» или присылает другой ник" },
          { field: "doneText", label: "После выдачи", hint: "Здесь уже можно попросить подтвердить заказ", afterCompletion: true },
          { field: "missingText", label: "Ник не найден", hint: "Fragment не нашёл такой аккаунт" },
          { field: "smallText", placeholders: TEXT_PLACEHOLDERS.small, label: "Меньше 50 звёзд", hint: "Уходит вместе с возвратом денег" },
          { field: "fundsText", label: "Ждём пополнения кошелька", hint: "Уходит один раз, когда на заказ не хватило TON" },
          { field: "fundsRefundText", label: "Возврат без пополнения", hint: "Уходит вместе с возвратом денег" },
          { field: "failText", label: "Ошибка выдачи", hint: "Вы получите уведомление и разберётесь вручную" },
        ]}
      />
      <OrderList plugin="telegram" jobs={jobsWithNotes(view?.jobs)} config={ORDER_CONFIG.telegram!} owner={!member} />
      {testing ? <TgTestPurchase onClose={() => setTesting(false)} /> : null}
      {wizard ? (
        <TelegramWizard
          onClose={() => {
            setWizard(false);
            void loadMyLots();
          }}
        />
      ) : null}
    </>
  );
}

// A job waiting for a nick says so; a manual one is marked.
// What the server fills into each buyer text: the delivery texts know the product, the
// nick, the buyer and the order; the nick check also the account's name; the refund of a
// small order the quantity; the marketplace's own message at payment nothing.
const CHIP = {
  product: { token: "{товар}", label: "Название товара" },
  nick: { token: "{ник}", label: "Ник получателя" },
  name: { token: "{имя}", label: "Имя аккаунта" },
  buyer: { token: "{покупатель}", label: "Имя покупателя" },
  order: { token: "{заказ}", label: "Номер заказа" },
  quantity: { token: "{количество}", label: "Сколько звёзд в заказе" },
};
export const TEXT_PLACEHOLDERS = {
  delivery: [CHIP.product, CHIP.nick, CHIP.buyer, CHIP.order],
  confirm: [CHIP.product, CHIP.nick, CHIP.name, CHIP.buyer],
  small: [CHIP.quantity, CHIP.buyer, CHIP.order],
  paid: [],
};

export function jobsWithNotes(jobs: unknown): unknown {
  if (!Array.isArray(jobs)) return jobs;
  return jobs.map((j: Rec) => {
    if (!j || typeof j !== "object") return j;
    const product = j.product && typeof j.product === "object" ? productText(j.product as TelegramProduct) : j.product;
    const note = j.note ?? (j.status === "waiting" && !j.username ? "ник ещё не прислали" : j.manual === true ? "вручную" : null);
    return { ...j, product, note, buyer: j.buyer ?? (typeof j.username === "string" ? `@${j.username}` : null) };
  });
}
