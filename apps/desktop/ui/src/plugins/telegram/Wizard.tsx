// "Лоты Premium и звёзд": Fragment's prices, the seller's lots of the Telegram sections and
// the market give each chosen product a price. A product the seller already sells in an own
// lot updates that lot through its form; the rest are created. All are bound at once.
import { useEffect, useMemo, useState } from "react";
import { invoke, listen, normalizeError } from "../../ipc/invoke";
import { formatMoney, formatNumber, formatPercent } from "../../lib/format";
import { useStore } from "../../lib/store";
import { loadCatalog, type CatalogSection } from "../../lots/catalog";
import { PRICE, TITLE, DESC, ACTIVE } from "../../lots/editor/model";
import { loadMyLots, myLotsStore } from "../../settings/automation/parts";
import { sessionStore } from "../../stores/session";
import { settingsStore, withdrawFeePercent } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Switch } from "../../ui/Switch";
import { savePluginSection } from "../parts/Sections";
import { updateOwnLot } from "../parts/updateLot";
import { TITLE_LIMIT } from "../parts/wizard";
import {
  isTelegramSection,
  ownTelegramLot,
  PREMIUM_MONTHS,
  productFormValues,
  productText,
  telegramBinding,
  type ProductControl,
  type TelegramProduct,
} from "./product";
import {
  STAR_PACKS,
  costOf,
  floorPrice,
  inputNumber,
  parseDecimal,
  productKey,
  profitAfterFee,
  readMarketLook,
  readPrices,
  suggestedPrice,
  wizardErrors,
  wizardTitle,
  wizardWarnings,
  type FragmentPrices,
} from "./rules";
import { balanceStore, readTelegramLot } from "./store";
import { useBusy } from "../../ui/useBusy";
import { Notice } from "../../ui/Notice";

type Rec = Record<string, unknown>;

interface Row {
  key: string;
  // The number the lot creation reports each row under.
  num: number;
  product: TelegramProduct;
  on: boolean;
  title: string;
  // The price as typed; null takes the suggested one.
  priceText: string | null;
  // The market's cheapest similar lot (a buyer price) and the section's markup.
  market: number | null;
  markup: number | null;
  // The seller's own lot that already sells the product: updated, not created again.
  own: { offerId: number; nodeId: number } | null;
}

interface Outcome {
  key: number;
  ok: boolean;
  offerId?: number | null;
  message?: string | null;
}

const PRODUCTS: TelegramProduct[] = [
  ...PREMIUM_MONTHS.map((months) => ({ kind: "premium" as const, months })),
  ...STAR_PACKS.map((quantity) => ({ kind: "stars" as const, quantity })),
];

const isPremiumSection = (s: { name: string }) => /premium|премиум/i.test(s.name);

function description(p: TelegramProduct): string {
  return p.kind === "premium"
    ? `Telegram Premium на ${p.months} мес. подарком на ваш аккаунт. После оплаты пришлите ник в Telegram, бот проверит аккаунт и отправит Premium автоматически.`
    : `${p.quantity} звёзд Telegram на ваш аккаунт по username. После оплаты пришлите ник в Telegram, бот проверит аккаунт и отправит звёзды автоматически.`;
}

export function TelegramWizard({ onClose }: { onClose: () => void }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const section = (settings?.telegram ?? {}) as Rec;
  const coin = section.payWith === "usdt" ? "usdt" : "ton";
  const coinName = coin.toUpperCase();
  const fee = withdrawFeePercent(settings);
  const balance = useStore(balanceStore, (s) => s.balance);
  const wallet = balance ? (coin === "ton" ? balance.balance : balance.usdt) : null;
  // The account's currency is the profile's sign ("₽", "$", "€").
  const accountSign = useStore(sessionStore, (s) => ("profile" in s.state ? (s.state.profile?.currency ?? null) : null));
  const [prices, setPrices] = useState<FragmentPrices | null>(null);
  const [pricesError, setPricesError] = useState<string | null>(null);
  const [sections, setSections] = useState<CatalogSection[] | null>(null);
  const [rateText, setRateText] = useState(() => inputNumber(Number((coin === "ton" ? section.tonRub : section.usdtRub) ?? 0) || null));
  const [markupText, setMarkupText] = useState(() => inputNumber(Number(section.margin ?? 1) || 0));
  const rate = parseDecimal(rateText) ?? 0;
  const markup = parseDecimal(markupText) ?? 0;
  const [active, setActive] = useState(true);
  const [rows, setRows] = useState<Row[]>(() =>
    PRODUCTS.map((p, i) => ({
      key: productKey(p),
      num: i + 1,
      product: p,
      on: false,
      title: wizardTitle(p),
      priceText: null,
      market: null,
      markup: null,
      own: null,
    })),
  );
  const [running, setRunning] = useState(false);
  const [done, setDone] = useState(0);
  const [results, setResults] = useState<{
    bound: number;
    unnumbered: number;
    waited: boolean;
    lots: { title: string; ok: boolean; message: string | null }[];
  } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  // The seller's lots are read afresh, and each lot of the Telegram sections by its form:
  // a product sold already (by this wizard too, earlier) is found and updated.
  const [ownRead, setOwnRead] = useState(false);
  useEffect(() => {
    let live = true;
    void (async () => {
      await loadMyLots();
      const lots = (myLotsStore.get().lots ?? []).filter((l) => isTelegramSection(l.game, l.section));
      const readings = new Map<number, TelegramProduct | null>();
      for (const lot of lots) {
        if (!live) return;
        const reading = await readTelegramLot(lot);
        if (reading !== undefined) readings.set(lot.id, reading);
      }
      if (!live) return;
      // A matched lot keeps the seller's own title.
      setRows((list) =>
        list.map((row) => {
          const lot = ownTelegramLot(row.product, lots, (l) => readings.get(l.id));
          return lot ? { ...row, own: { offerId: lot.id, nodeId: lot.nodeId }, title: lot.title } : row;
        }),
      );
      setOwnRead(true);
    })();
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let live = true;
    invoke("telegram_prices")
      .then((answer) => live && setPrices(readPrices(answer, coin)))
      .catch((e) => live && setPricesError(normalizeError(e).message));
    loadCatalog()
      .then((games) => live && setSections(games.flatMap((g) => g.sections).filter((s) => isTelegramSection(s.game, s.name))))
      .catch(() => live && setSections([]));
    return () => {
      live = false;
    };
  }, [coin]);

  const premiumNode = sections?.find(isPremiumSection) ?? null;
  const starsNode = sections?.find((s) => !isPremiumSection(s)) ?? null;
  const nodeOf = (p: TelegramProduct) => (p.kind === "premium" ? premiumNode : starsNode);

  // The market's cheapest similar lot, once per product.
  useEffect(() => {
    if (!sections) return;
    let live = true;
    for (const row of rows) {
      const node = nodeOf(row.product);
      if (!node || row.market != null) continue;
      invoke("lots_market", {
        query: { nodeId: node.nodeId, offerId: null, ownPrice: null, currency: "RUB", title: row.title, server: null, side: null, refresh: false },
      })
        .then((a) => {
          const look = readMarketLook(a);
          if (live) setRows((list) => list.map((r) => (r.key === row.key ? { ...r, market: look.cheapest, markup: look.markup } : r)));
        })
        .catch(() => undefined);
    }
    return () => {
      live = false;
    };
    // One look per product when the sections are known.
  }, [sections]); // eslint-disable-line react-hooks/exhaustive-deps -- one look per product when the sections are known

  const priced = useMemo(
    () =>
      rows.map((r) => {
        const cost = prices ? costOf(r.product, prices) : null;
        const floor = cost != null && rate > 0 ? floorPrice(cost, rate, markup, fee) : null;
        const suggested = suggestedPrice(floor, r.market, r.markup);
        const price = r.priceText == null ? suggested : parseDecimal(r.priceText);
        const profit = price != null && cost != null && rate > 0 ? profitAfterFee(price, cost, rate, fee) : null;
        // The buyer pays the section's markup on top; unknown markup shows the seller's price.
        const buyer = price != null ? (r.markup ? Math.round(price * r.markup * 100) / 100 : price) : null;
        return { ...r, cost, price, suggested, profit, buyer };
      }),
    [rows, prices, rate, markup, fee],
  );
  const chosen = priced.filter((r) => r.on);
  const warnings = wizardWarnings({ pricesError, currency: accountSign ?? "", orderLimit: Number(section.orderLimit ?? 30), chosen, coin });
  const errors = wizardErrors(priced, TITLE_LIMIT, coin);
  const noSection = chosen.some((r) => !r.own && !nodeOf(r.product));
  const patch = (key: string, change: Partial<Row>) => setRows((list) => list.map((r) => (r.key === key ? { ...r, ...change } : r)));

  const createNow = async () => {
    if (running || errors.length || noSection) return;
    setRunning(true);
    setDone(0);
    setFailure(null);
    let waited = false;
    const offs = [listen("lots-create-item", () => setDone((n) => n + 1)), listen("lots-wait", () => (waited = true))];
    const outcomes: (Outcome & { row: (typeof chosen)[number] })[] = [];
    try {
      // Own lots first, each through its own form with the wizard's title, text and price.
      for (const r of chosen.filter((x) => x.own)) {
        const saved = await updateOwnLot(r.own!, [
          [TITLE.ru, r.title],
          [DESC.ru, description(r.product)],
          [PRICE, String(r.price ?? 0)],
        ]);
        outcomes.push({ key: r.num, ok: saved.ok, offerId: r.own!.offerId, message: saved.message, row: r });
        setDone((n) => n + 1);
      }
      const byNode = new Map<number, typeof chosen>();
      for (const r of chosen.filter((x) => !x.own)) {
        const node = nodeOf(r.product)!.nodeId;
        byNode.set(node, [...(byNode.get(node) ?? []), r]);
      }
      for (const [nodeId, list] of byNode) {
        // The section's empty form names the fields that say what a lot sells; a form that
        // did not load leaves them to the marketplace's defaults.
        let controls: ProductControl[] = [];
        try {
          const form = await invoke("lots_editor", { offerId: 0, nodeId });
          controls = Array.isArray(form?.controls) ? form.controls : [];
        } catch {
          controls = [];
        }
        try {
          const answer = await invoke("lots_create", {
            request: {
              nodeId,
              lots: list.map((r) => ({
                key: r.num,
                title: r.title,
                values: [
                  ...productFormValues(controls, r.product),
                  [TITLE.ru, r.title],
                  [DESC.ru, description(r.product)],
                  [PRICE, String(r.price ?? 0)],
                  [ACTIVE, active ? "on" : ""],
                ],
              })),
            },
          });
          const got = answer.results;
          for (const r of list) {
            const o = got.find((x) => x.key === r.num);
            outcomes.push({ key: r.num, ok: o?.ok === true, offerId: o?.offerId ?? null, message: o?.message ?? null, row: r });
          }
        } catch (e) {
          setFailure(normalizeError(e).message);
        }
      }
      const bindable = outcomes.filter((o) => o.ok && o.offerId);
      if (bindable.length) {
        await savePluginSection("telegram", (s) => {
          const keep = (Array.isArray(s.lots) ? s.lots : []).filter((l: { lotId?: unknown }) => !bindable.some((b) => b.offerId === l?.lotId));
          return { lots: [...keep, ...bindable.map((b) => telegramBinding(b.offerId!, b.row.title, b.row.product))] };
        });
      }
      setResults({
        bound: bindable.length,
        unnumbered: outcomes.filter((o) => o.ok && !o.offerId).length,
        waited: waited && outcomes.filter((o) => o.ok).length < chosen.length,
        lots: outcomes.map((o) => ({ title: o.row.title, ok: o.ok, message: o.message ?? null })),
      });
    } finally {
      offs.forEach((off) => off());
      setRunning(false);
    }
  };

  const [, runCreate] = useBusy();

  const create = () => runCreate(() => createNow());

  const pluginOn = section.enabled === true;
  return (
    <Dialog title="Лоты Premium и звёзд" subtitle="Цены считаются от Fragment и рынка, тексты уже готовы. Проверьте и создайте" onClose={onClose} large>
      {results ? (
        <div className="pl-test-form" data-testid="tg-wizard-result">
          {results.waited ? <p className="tone-warning">Zuvelo попросил подождать, часть лотов не создана. Откройте мастер позже</p> : null}
          {results.unnumbered ? (
            <p className="tone-warning">Номер лота не нашёлся у {results.unnumbered} из созданных. Откройте эту вкладку заново, лаунчер привяжет их сам</p>
          ) : null}
          {results.bound ? (
            <>
              <p>
                <b>Лотов готово и привязано: {results.bound}</b>. {active ? "Они уже на Zuvelo" : "Лоты выключены"}
              </p>
              <p className="muted">Лоты привязаны по номеру, заказы по ним выдадутся сами</p>
            </>
          ) : null}
          {results.lots.length ? (
            <ul className="tg-results">
              {results.lots.map((l, i) => (
                <li key={i} className={l.ok ? "ok" : "bad"}>
                  {l.title}
                  {l.ok ? " · готово" : `: ${l.message ?? "не создан"}`}
                </li>
              ))}
            </ul>
          ) : null}
          {failure ? <p className="error-text">{failure}</p> : null}
          {!pluginOn && results.bound ? (
            <Notice as="div">
              <b>Автовыдача выключена.</b> Лоты готовы, но заказы по ним не выдадутся, пока автовыдача выключена{" "}
              <Button small onClick={() => void savePluginSection("telegram", () => ({ enabled: true }))}>
                Включить
              </Button>
            </Notice>
          ) : null}
          <div className="row end">
            <Button variant="primary" onClick={onClose}>
              Готово
            </Button>
          </div>
        </div>
      ) : !sections || !ownRead ? (
        <p className="muted">Смотрим, какие лоты у вас уже есть</p>
      ) : (
        <div className="pl-wizard tg-wizard" data-testid="tg-wizard">
          <div className="tg-grid">
            <label className="field">
              <span>Почём куплен 1 {coinName}, ₽</span>
              <input
                className="input"
                inputMode="decimal"
                aria-label={`Почём куплен 1 ${coinName}`}
                value={rateText}
                onChange={(e) => setRateText(e.target.value)}
              />
            </label>
            <label className="field">
              <span>Наценка не ниже, %</span>
              <input className="input" inputMode="decimal" aria-label="Наценка не ниже" value={markupText} onChange={(e) => setMarkupText(e.target.value)} />
            </label>
          </div>
          <p className="muted small">
            Цена не опустится ниже себестоимости с наценкой и комиссией вывода {formatPercent(fee)}, прибыль показана уже после вывода. Если у других лот с
            такими же параметрами дороже, цена поднимется к рынку
          </p>
          <ul className="pl-wizard-rows">
            {priced.map((r) => (
              <li key={r.key} className={r.on ? "on" : ""} data-product={r.key}>
                <label className="row">
                  <input type="checkbox" checked={r.on} aria-label={productText(r.product)} onChange={(e) => patch(r.key, { on: e.target.checked })} />
                  <b className="grow ellipsis">Лот: {productText(r.product)}</b>
                  {r.own ? <span className="chip">обновим ваш лот</span> : null}
                  {r.profit != null ? <span className="small tone-success">прибыль {formatMoney(r.profit, "₽")}</span> : null}
                  {r.buyer != null ? <span className="small">покупатель платит от {formatMoney(r.buyer, "₽")}</span> : null}
                  {r.market != null ? <span className="muted small">у других от {formatMoney(r.market, "₽")}</span> : null}
                  {wallet != null && r.cost != null && r.cost > wallet ? <span className="small tone-warning">на кошельке не хватит</span> : null}
                </label>
                {r.on ? (
                  <div className="pl-wizard-fields">
                    <label className="field">
                      <span>
                        Заголовок {[...r.title].length} из {TITLE_LIMIT}
                      </span>
                      <input
                        className="input"
                        aria-label={`Заголовок «${productText(r.product)}»`}
                        value={r.title}
                        onChange={(e) => patch(r.key, { title: e.target.value })}
                      />
                    </label>
                    <label className="field">
                      <span>Цена, ₽</span>
                      <input
                        className="input"
                        inputMode="decimal"
                        aria-label={`Цена «${productText(r.product)}»`}
                        value={r.priceText ?? inputNumber(r.suggested)}
                        onChange={(e) => patch(r.key, { priceText: e.target.value })}
                      />
                    </label>
                  </div>
                ) : null}
              </li>
            ))}
          </ul>
          {warnings.map((w) => (
            <Notice key={w.text} as="div" className="small">
              <b>{w.text}</b>
              {w.detail ? <span className="pl-block">{w.detail}</span> : null}
              {w.raiseTo != null ? (
                <Button small onClick={() => void savePluginSection("telegram", () => ({ orderLimit: w.raiseTo }))}>
                  Поднять до {formatNumber(w.raiseTo)} {coinName}
                </Button>
              ) : null}
            </Notice>
          ))}
          {chosen.length && noSection ? <p className="tone-warning small">Раздел Telegram не нашёлся в каталоге Zuvelo</p> : null}
          {errors.length ? (
            <p className="tone-warning small">{errors.join(". ")}</p>
          ) : !warnings.length ? (
            <p className="tone-success small">Всё готово, можно создавать</p>
          ) : null}
          {running ? (
            <p className="muted">
              Лоты {done} из {chosen.length}
            </p>
          ) : null}
          <div className="row">
            <span className="grow row">
              <Switch label="Включить лоты сразу" checked={active} onChange={setActive} /> Включить лоты сразу
            </span>
            <Button variant="primary" disabled={running || errors.length > 0 || noSection} onClick={() => void create()}>
              Создать и привязать · {chosen.length}
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
