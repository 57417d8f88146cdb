// Tab "Подарки": the Telegram account that gives gifts for stars, its star balance, the
// gift catalogue with the gift dialog, NFTs, bound lots, settings, texts and sends.
import { useEffect, useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { dateTime, formatDate, formatNumber, formatPercent, toDate } from "../../lib/format";
import { useStore } from "../../lib/store";
import type { Settings } from "../../lib/types";
import { loadMyLots, NumberField, useMyLots } from "../../settings/automation/parts";
import { loadCatalog } from "../../lots/catalog";
import { ACTIVE, AMOUNT, DESC, PRICE, TITLE } from "../../lots/editor/model";
import { settings as settingsActions, settingsStore, withdrawFeePercent } from "../../stores/settings";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { SecretInput } from "../../ui/SecretInput";
import { Segmented } from "../../ui/Segmented";
import { LotSelect } from "../../ui/LotSelect";
import { Toggle } from "../../ui/Toggle";
import { toast, toastFailure } from "../../ui/toast";
import { BuyerTextField } from "../../ui/BuyerTextField";
import { Summary } from "../parts/Frame";
import { OrderList, type OrderCall } from "../parts/OrderList";
import type { OrderConfig } from "../parts/orders";
import { hasTgProxy, tgProxyStore } from "./ProxyCard";
import { bindNft, freeGiftLots, isGiftSection, readMarket, transferLocked, type MarketLook, type NftBinding } from "./giftLots";
import { giftsSentence, nftProfit, rub } from "./rules";
import { giftsCall, giftsStore, loadGifts, loadSticker, stickerStore, syncGiftLots } from "./store";
import { useBusy } from "../../ui/useBusy";
import { Notice } from "../../ui/Notice";

type Rec = Record<string, unknown>;
const num = (v: unknown, d = 0) => (typeof v === "number" && Number.isFinite(v) ? v : d);
const str = (v: unknown) => (typeof v === "string" ? v : "");

const giftsOf = (s: Settings | null): Rec => {
  const t = s?.telegram && typeof s.telegram === "object" ? (s.telegram as Rec) : {};
  return t.gifts && typeof t.gifts === "object" ? (t.gifts as Rec) : {};
};

function saveGifts(change: (g: Rec) => Rec): Promise<boolean> {
  return settingsActions.save((draft) => {
    const t = (draft.telegram && typeof draft.telegram === "object" ? draft.telegram : {}) as Rec;
    const g = (t.gifts && typeof t.gifts === "object" ? t.gifts : {}) as Rec;
    draft.telegram = { ...t, gifts: { ...g, ...change(g) } };
  });
}

export function SignIn({ onClose }: { onClose: () => void }) {
  const [step, setStep] = useState<"apps" | "phone" | "code" | "password">("apps");
  const [apiId, setApiId] = useState("");
  const [apiHash, setApiHash] = useState("");
  const [phone, setPhone] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [hint, setHint] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const proxy = useStore(tgProxyStore, (s) => s.view);
  const finish = (answer: unknown) => {
    const a = (answer ?? {}) as Rec;
    if (a.password === true || a.step === "password") {
      setHint(str(a.hint) || null);
      setStep("password");
      return;
    }
    if (a.signedIn === true || a.step === "done") {
      setPassword("");
      toast.success("Аккаунт для подарков подключён");
      giftsStore.set({ view: a });
      void loadGifts();
      onClose();
    }
  };
  const call = async (run: () => Promise<unknown>, next?: typeof step) => {
    setBusy(true);
    setError(null);
    try {
      const answer = await run();
      if (next) setStep(next);
      finish(answer);
    } catch (reason) {
      setError(normalizeError(reason).message);
    } finally {
      setBusy(false);
    }
  };
  const cancel = () => {
    if (step !== "apps" && step !== "phone") void giftsCall("gifts.login_cancel").catch(() => undefined);
    setPassword("");
    onClose();
  };
  if (!hasTgProxy(proxy)) {
    return (
      <Dialog title="Аккаунт Telegram для подарков" onClose={onClose}>
        <Notice>Сначала добавьте Telegram-прокси вверху страницы, без него вход не пройдёт</Notice>
      </Dialog>
    );
  }
  return (
    <Dialog title="Аккаунт Telegram для подарков" subtitle="С этого аккаунта сервер покупает подарки за звёзды и дарит их покупателям" onClose={cancel} footer={<Button onClick={cancel}>Отмена</Button>}>
      <div className="pl-test-form" data-testid="gifts-signin" data-step={step}>
        {step === "apps" || step === "phone" ? (
          <>
            <p>1. Откройте страницу приложений Telegram, создайте приложение и скопируйте api_id и api_hash</p>
            <Button small onClick={() => void invoke("gifts_open_apps").catch((e) => toastFailure("Страница не открылась", e))}>
              Открыть my.telegram.org
            </Button>
            <div className="tg-grid">
              <Field label="api_id">
                <input className="input" aria-label="api_id" inputMode="numeric" value={apiId} onChange={(e) => setApiId(e.target.value.trim())} />
              </Field>
              <Field group label="api_hash" hint="32 символа">
                <SecretInput label="api_hash" value={apiHash} onChange={(v) => setApiHash(v.trim())} />
              </Field>
            </div>
            <p>2. Номер телефона аккаунта</p>
            <Field label="Номер телефона аккаунта">
              <input className="input" aria-label="Номер телефона аккаунта" value={phone} placeholder="+7…" onChange={(e) => setPhone(e.target.value)} />
            </Field>
            <Button
              variant="primary"
              disabled={busy || !/^\d+$/.test(apiId) || apiHash.length !== 32 || phone.replace(/\D/g, "").length < 7}
              onClick={() => void call(() => giftsCall("gifts.login_start", { apiId: Number(apiId), apiHash, phone: phone.trim() }), "code")}
            >
              Получить код
            </Button>
          </>
        ) : step === "code" ? (
          <>
            <Field label="Код из Telegram">
              <input className="input" aria-label="Код из Telegram" inputMode="numeric" value={code} onChange={(e) => setCode(e.target.value.trim())} />
            </Field>
            <Button variant="primary" disabled={busy || !code} onClick={() => void call(() => giftsCall("gifts.login_code", { code }))}>
              Войти
            </Button>
          </>
        ) : (
          <>
            <Field label="Облачный пароль" hint={hint ? `Подсказка: ${hint}. Пароль не сохраняется` : "Пароль не сохраняется"}>
              <input className="input" type="password" aria-label="Облачный пароль" value={password} autoComplete="off" onChange={(e) => setPassword(e.target.value)} />
            </Field>
            <Button variant="primary" disabled={busy || !password} onClick={() => void call(() => giftsCall("gifts.login_password", { password }))}>
              Войти
            </Button>
          </>
        )}
        {error ? (
          <Notice alert>
            {error}
          </Notice>
        ) : null}
      </div>
    </Dialog>
  );
}

interface Gift {
  id: string;
  name: string;
  stars: number;
  convert?: number | null;
  limited?: boolean;
  remains?: number | null;
  soldOut?: boolean;
}

const readGifts = (answer: unknown): Gift[] =>
  (Array.isArray(answer) ? answer : Array.isArray((answer as Rec)?.gifts) ? ((answer as Rec).gifts as unknown[]) : [])
    .filter((g): g is Rec => !!g && typeof g === "object")
    .map((g) => ({ id: String(g.id ?? ""), name: str(g.name) || str(g.title) || "Подарок", stars: num(g.stars), convert: typeof g.convert === "number" ? g.convert : null, limited: g.limited === true, remains: typeof g.remains === "number" ? g.remains : null, soldOut: g.soldOut === true }));

// The Telegram → Подарки section of the marketplace catalogue.
async function giftsNode() {
  const games = await loadCatalog();
  return games.flatMap((g) => g.sections).find((x) => isGiftSection(x.game, x.name)) ?? null;
}

// Creates one lot in the gifts section; answers its number, or null when Zuvelo did not
// show it.
async function createGiftLot(title: string, description: string, price: number, amount: number, active: boolean): Promise<number | null> {
  const node = await giftsNode();
  if (!node) throw { kind: "invalid", message: "Раздел Telegram → Подарки не нашёлся в каталоге Zuvelo" };
  const answer = (await invoke("lots_create", {
    request: {
      nodeId: node.nodeId,
      lots: [
        {
          key: 1,
          title,
          values: [
            [TITLE.ru, title],
            [DESC.ru, description],
            [PRICE, String(price)],
            [AMOUNT, String(amount)],
            [ACTIVE, active ? "on" : ""],
          ],
        },
      ],
    },
  })) as { results?: { ok?: boolean; offerId?: number | null; message?: string | null }[] };
  const row = answer?.results?.[0];
  if (!row?.ok) throw { kind: "rejected", message: row?.message ?? "Лот не создан" };
  return row.offerId ?? null;
}

type MarketState = MarketLook | "failed" | "nosection" | null;

// How many similar lots the market has for the title and the cheapest; null while looking.
function useMarket(title: string): MarketState {
  const [look, setLook] = useState<MarketState>(null);
  useEffect(() => {
    let live = true;
    setLook(null);
    void (async () => {
      try {
        const node = await giftsNode();
        if (!node) {
          if (live) setLook("nosection");
          return;
        }
        const answer = await invoke("lots_market", { query: { nodeId: node.nodeId, offerId: null, ownPrice: null, currency: "RUB", title, server: null, side: null, refresh: false } });
        if (live) setLook(readMarket(answer));
      } catch {
        if (live) setLook("failed");
      }
    })();
    return () => {
      live = false;
    };
  }, [title]);
  return look;
}

export function MarketLine({ look }: { look: MarketState }) {
  const text =
    look == null
      ? "Смотрим похожие лоты на Zuvelo…"
      : look === "failed"
        ? "Рынок Zuvelo не загрузился"
        : look === "nosection"
          ? "Раздела Telegram → Подарки нет в каталоге Zuvelo"
          : look.count ? `На Zuvelo похожих лотов: ${formatNumber(look.count)}${look.cheapest != null ? ` · самый дешёвый ${rub(look.cheapest)}` : ""}` : "Похожих лотов на Zuvelo нет";
  return (
    <p className="muted small" data-testid="gift-market">
      {text}
    </p>
  );
}

// The gift's picture from "gifts.sticker". Animated stickers show their still picture: the
// interface has no Lottie player.
function GiftImage({ gift, size, bare = false }: { gift: { id: string; name: string }; size: number; bare?: boolean }) {
  const picture = useStore(stickerStore, (s) => s.pictures[gift.id]);
  useEffect(() => loadSticker(gift.id), [gift.id]);
  const style = { width: size, height: size };
  return picture?.src ? (
    <img className="tg-gift-pic" src={picture.src} alt={gift.name} style={style} data-animated={picture.animated ? "still" : undefined} />
  ) : bare ? null : (
    <span className="tg-gift-pic tg-gift-none" style={style} aria-hidden="true">
      ★
    </span>
  );
}

// A free gifts-section lot to bind, with "Привязать".
function LotPicker({ label, lots, value, onChange, disabled, onBind }: { label: string; lots: { id: number; title: string }[]; value: number | null; onChange: (id: number | null) => void; disabled: boolean; onBind: () => void }) {
  return (
    <div className="row">
      <LotSelect className="grow" label={label} lots={lots} value={value} onChange={onChange} />
      <Button small disabled={!value || disabled} onClick={onBind}>
        Привязать
      </Button>
    </div>
  );
}

function GiftDialog({ gift, starRub, onClose }: { gift: Gift; starRub: number; onClose: () => void }) {
  const [tab, setTab] = useState<"new" | "bind">("new");
  const [price, setPrice] = useState("");
  const [stock, setStock] = useState("10");
  const [created, setCreated] = useState<string | null>(null);
  const [username, setUsername] = useState("");
  const [check, setCheck] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [lotId, setLotId] = useState<number | null>(null);
  const settings = useStore(settingsStore, (s) => s.settings);
  const mine = useMyLots();
  const free = freeGiftLots(mine.lots ?? [], (giftsOf(settings).lots as Rec[]) ?? [], (giftsOf(settings).nfts as Rec[]) ?? []);
  const market = useMarket(gift.name);
  const cost = gift.stars * starRub;
  const fee = withdrawFeePercent(settings);
  const priceValue = Number(price.replace(",", ".")) || 0;
  const receive = priceValue * (1 - fee / 100);
  const createNow = async () => {
    if (!(priceValue > 0) || busy) return;
    setBusy(true);
    setCreated(null);
    try {
      const title = `${gift.name} — подарок Telegram`;
      const offerId = await createGiftLot(title, `Подарок «${gift.name}» в Telegram. После оплаты пришлите ник получателя, бот проверит аккаунт и отправит подарок автоматически.`, priceValue, Math.max(1, Math.round(Number(stock) || 1)), true);
      if (offerId) {
        await saveGifts((g) => ({ lots: [...((g.lots as Rec[]) ?? []), { lotId: offerId, title, giftId: gift.id, gift: gift.name, stars: gift.stars, count: 1 }] }));
        setCreated("Лот привязан");
      } else {
        setCreated("Лот создан, но его номер не нашёлся. Привяжите его на вкладке «Готовый лот»");
      }
      void loadMyLots();
    } catch (reason) {
      toastFailure("Лот не создан", reason);
    } finally {
      setBusy(false);
    }
  };
  const [, runCreate] = useBusy();
  const create = () => runCreate(() => createNow());
  const user = username.trim().replace(/^@/, "");
  const runCheck = async () => {
    setBusy(true);
    setCheck(null);
    try {
      const a = (await giftsCall("gifts.check", { giftId: gift.id, username: user })) as Rec;
      setCheck(a?.ok === false || a?.canReceive === false ? { ok: false, text: "Этому аккаунту подарок не отправить" } : { ok: true, text: `${str(a?.name) || user} @${str(a?.username) || user} может получить этот подарок` });
    } catch (reason) {
      setCheck({ ok: false, text: normalizeError(reason).message });
    } finally {
      setBusy(false);
    }
  };
  const give = async () => {
    setBusy(true);
    try {
      await giftsCall("gifts.test", { giftId: gift.id, gift: gift.name, stars: gift.stars, username: user });
      toast.success("Подарок отправлен");
      void loadGifts();
    } catch (reason) {
      toastFailure("Подарок не отправлен", reason);
    } finally {
      setBusy(false);
    }
  };
  const bind = async () => {
    const lot = free.find((l) => l.id === lotId);
    if (!lot) return;
    const ok = await saveGifts((g) => ({ lots: [...((g.lots as Rec[]) ?? []).filter((l) => l.lotId !== lot.id), { lotId: lot.id, title: lot.title, giftId: gift.id, gift: gift.name, stars: gift.stars, count: 1 }] }));
    if (ok) toast.success("Лот привязан");
  };
  return (
    <Dialog title={`Подарок Telegram за ${formatNumber(gift.stars)} звёзд`} subtitle={gift.name} onClose={onClose}>
      <div className="pl-test-form" data-testid="gift-dialog">
        <GiftImage gift={gift} size={96} bare />
        <p>
          {rub(cost)} себестоимость{gift.convert ? ` · получатель может обменять на ${formatNumber(gift.convert)} звёзд` : ""}
        </p>
        {gift.limited ? <Notice className="small">лимитированный · Лимитированный подарок может закончиться в любой момент. Лоты с ним лучше не держать долго</Notice> : null}
        <h4>Продавать на Zuvelo</h4>
        <Segmented label="Продавать на Zuvelo" value={tab} onChange={setTab} options={[{ value: "new", label: "Новый лот" }, { value: "bind", label: "Готовый лот" }]} />
        {tab === "bind" ? (
          free.length ? (
            <LotPicker label="Выберите лот" lots={free} value={lotId} onChange={setLotId} disabled={false} onBind={() => void bind()} />
          ) : (
            <p className="muted">Свободных лотов нет, создайте новый на соседней вкладке</p>
          )
        ) : (
          <div className="pl-test-form">
            <div className="tg-grid">
              <Field label="Цена за штуку" hint={priceValue > 0 ? `Столько получите вы: ${rub(receive)}` : undefined}>
                <input className="input" aria-label="Цена за штуку" inputMode="decimal" value={price} onChange={(e) => setPrice(e.target.value)} />
              </Field>
              <Field label="Наличие" hint="Сколько штук видят покупатели">
                <input className="input" aria-label="Наличие" inputMode="numeric" value={stock} onChange={(e) => setStock(e.target.value)} />
              </Field>
            </div>
            {priceValue > 0 ? (
              <p className="small">
                Себестоимость {rub(cost)} · прибыль после вывода <b>{rub(receive - cost)}</b>
              </p>
            ) : null}
            <MarketLine look={market} />
            <div className="row">
              <Button small variant="primary" disabled={busy || !(priceValue > 0)} onClick={() => void create()}>
                Создать лот
              </Button>
            </div>
            {created ? <p className="tone-success small">{created}</p> : null}
          </div>
        )}
        <h4>Проверка</h4>
        <div className="row">
          <input className="input grow" aria-label="Ник получателя" placeholder="ник получателя" value={username} onChange={(e) => setUsername(e.target.value)} />
          <Button disabled={busy || !user} onClick={() => void runCheck()}>
            Проверить
          </Button>
        </div>
        {check ? (
          <p className={check.ok ? "tone-success" : "tone-warning"} data-testid="gift-check">
            {check.text}
          </p>
        ) : null}
        {check?.ok ? (
          <div className="row">
            <ConfirmButton className={buttonClass({ small: true })} confirm={`Отправит настоящий подарок и спишет ${formatNumber(gift.stars)} звёзд`} disabled={busy} onConfirm={() => void give()}>
              Подарить
            </ConfirmButton>
          </div>
        ) : null}
      </div>
    </Dialog>
  );
}

interface Nft {
  slug: string;
  name: string;
  model?: string;
  pattern?: string;
  backdrop?: string;
  transferStars: number;
  total?: number | null;
  canTransferAt?: number | null;
}

const readNfts = (answer: unknown): Nft[] =>
  (Array.isArray(answer) ? answer : Array.isArray((answer as Rec)?.nfts) ? ((answer as Rec).nfts as unknown[]) : [])
    .filter((g): g is Rec => !!g && typeof g === "object")
    .map((g) => ({ slug: str(g.slug), name: str(g.name) || str(g.title), model: str(g.model), pattern: str(g.pattern), backdrop: str(g.backdrop), transferStars: num(g.transferStars), total: typeof g.total === "number" ? g.total : null, canTransferAt: typeof g.canTransferAt === "number" ? g.canTransferAt : null }));

function NftDialog({ nft, starRub, fee, onClose }: { nft: Nft; starRub: number; fee: number; onClose: () => void }) {
  const [market, setMarket] = useState<Rec | null>(null);
  const [price, setPrice] = useState("");
  const [cost, setCost] = useState("");
  useEffect(() => {
    let live = true;
    giftsCall("gifts.nft_value", { slug: nft.slug })
      .then((a) => live && setMarket((a as Rec) ?? {}))
      .catch(() => live && setMarket({}));
    return () => {
      live = false;
    };
  }, [nft.slug]);
  const [result, setResult] = useState<{ text: string; detail?: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [lotId, setLotId] = useState<number | null>(null);
  const settings = useStore(settingsStore, (s) => s.settings);
  const mine = useMyLots();
  const free = freeGiftLots(mine.lots ?? [], (giftsOf(settings).lots as Rec[]) ?? [], (giftsOf(settings).nfts as Rec[]) ?? []);
  const p = Number(price.replace(",", ".")) || 0;
  const c = Number(cost.replace(",", ".")) || 0;
  const locked = transferLocked(nft.canTransferAt, Date.now());
  const until = nft.canTransferAt ? formatDate(toDate(nft.canTransferAt)) : "";
  const binding = (id: number): NftBinding => ({ lotId: id, slug: nft.slug, name: nft.name, transferStars: nft.transferStars, cost: c });
  const keep = (id: number) => saveGifts((g) => ({ nfts: bindNft(((g.nfts as NftBinding[]) ?? []) as NftBinding[], binding(id)) }));
  // A NFT Telegram cannot pass on yet is put up switched off.
  const createNow = async () => {
    if (!(p > 0) || busy) return;
    setBusy(true);
    setResult(null);
    try {
      const title = `${nft.name} — NFT-подарок Telegram`;
      const details = [nft.model ? `Модель: ${nft.model}` : null, nft.pattern ? `Узор: ${nft.pattern}` : null, nft.backdrop ? `Фон: ${nft.backdrop}` : null].filter(Boolean).join(". ");
      const offerId = await createGiftLot(title, `NFT-подарок «${nft.name}» в Telegram.${details ? ` ${details}.` : ""} После оплаты пришлите ник получателя, бот передаст подарок автоматически.`, p, 1, !locked);
      if (offerId) {
        await keep(offerId);
        setResult(locked ? { text: "Лот создан выключенным", detail: `Включите его после ${until}` } : { text: "NFT выставлен на Zuvelo" });
      } else {
        setResult({ text: "Лот создан, но его номер не нашёлся", detail: "Привяжите его к NFT вручную в этом же окне" });
      }
      void loadMyLots();
    } catch (reason) {
      toastFailure("Лот не создан", reason);
    } finally {
      setBusy(false);
    }
  };
  const [, runCreate] = useBusy();
  const create = () => runCreate(() => createNow());
  const bind = async () => {
    if (!lotId || !free.some((l) => l.id === lotId)) return;
    if (await keep(lotId)) {
      toast.success("Лот привязан");
      setLotId(null);
    }
  };
  const marketMin = typeof market?.min === "number" ? market.min : null;
  const profit = p > 0 ? nftProfit({ price: p, feePercent: fee, transferStars: nft.transferStars, starRub, cost: c, marketMin }) : null;
  const cell = (label: string, key: string) => (
    <div>
      <dt className="muted small">{label}</dt>
      <dd>{typeof market?.[key] === "number" ? rub(market[key] as number) : "нет данных"}</dd>
    </div>
  );
  return (
    // The main button stays in sight under the market's figures.
    <Dialog
      title="NFT-подарок Telegram"
      subtitle={nft.name}
      onClose={onClose}
      wide
      pinnedFoot
      footer={
        <>
          <Button onClick={onClose}>Закрыть</Button>
          <Button variant="primary" disabled={busy || !(p > 0)} onClick={() => void create()}>
            Выставить на Zuvelo
          </Button>
        </>
      }
    >
      <div className="pl-test-form" data-testid="nft-dialog">
        <p className="small">
          {[nft.model ? `Модель ${nft.model}` : null, nft.pattern ? `Узор ${nft.pattern}` : null, nft.backdrop ? `Фон ${nft.backdrop}` : null, nft.transferStars ? `передача ${formatNumber(nft.transferStars)} звёзд` : "передача бесплатно", nft.total ? `тираж ${formatNumber(nft.total)}` : null].filter(Boolean).join(" · ")}
        </p>
        <h4>Рынок Telegram</h4>
        <dl className="pl-summary">
          {cell("Минимум", "min")}
          {cell("Средняя", "average")}
          {cell("Последняя", "last")}
          <div>
            <dt className="muted small">Выставлено</dt>
            <dd>{typeof market?.listed === "number" ? formatNumber(market.listed) : "нет данных"}</dd>
          </div>
        </dl>
        <div className="tg-grid">
          <Field label="Цена лота">
            <input className="input" aria-label="Цена лота" inputMode="decimal" value={price} onChange={(e) => setPrice(e.target.value)} />
          </Field>
          <Field label="Себестоимость" hint="За сколько NFT достался вам">
            <input className="input" aria-label="Себестоимость" inputMode="decimal" value={cost} onChange={(e) => setCost(e.target.value)} />
          </Field>
        </div>
        {profit ? (
          <p data-testid="nft-profit">
            Получите с Zuvelo {rub(profit.receive)} (Комиссия вывода {formatPercent(fee)}) · передача {rub(profit.transfer)} · <b>Прибыль {rub(profit.profit)}</b>
            <span className="muted small pl-block">
              Чистыми, без себестоимости{profit.versusMarket != null ? ` · Против продажи по минимальной цене рынка: ${rub(profit.versusMarket)}` : ""}
            </span>
          </p>
        ) : null}
        {locked ? <Notice className="small">Telegram разрешит передать этот NFT только с {until}. Лот создастся выключенным, включите его после этой даты</Notice> : null}
        {result ? (
          <p className="tone-success small" data-testid="nft-result">
            {result.text}
            {result.detail ? <span className="muted pl-block">{result.detail}</span> : null}
          </p>
        ) : null}
        <h4>Готовый лот</h4>
        {free.length ? (
          <LotPicker label="Лот для NFT" lots={free} value={lotId} onChange={setLotId} disabled={busy} onBind={() => void bind()} />
        ) : (
          <p className="muted small">Свободных лотов в разделе «Подарки» нет</p>
        )}
      </div>
    </Dialog>
  );
}

const GIFT_ORDERS: OrderConfig = {
  limit: 30,
  waiting: "Ждём ник",
  empty: "Здесь появятся заказы с подарками и отправки для проверки",
  explain: "«Проверьте» значит: связь оборвалась во время оплаты и непонятно, ушёл ли подарок. Посмотрите профиль получателя и отметьте. Повторно такой подарок лаунчер сам не отправляет.",
  retry: "gifts_call",
  resolve: "gifts_call",
  heading: "Отправки",
  words: { Выдаём: "Отправляем", Выдано: "Отправлено" },
  resolveLabels: ["Дошёл", "Не дошёл"],
  item: "Подарок",
};

// The gift actions go through the remote gift calls; each answers with the new gift view.
const giftAction: OrderCall = async (_command, args, action) => {
  try {
    const answer = await giftsCall(action === "retry" ? "gifts.retry" : "gifts.resolve", args);
    if (answer && typeof answer === "object") giftsStore.set({ view: answer as Rec });
  } catch (reason) {
    toastFailure("Не получилось", reason);
  }
};

function Sends({ jobs, owner }: { jobs: unknown; owner: boolean }) {
  return <OrderList plugin="telegram" jobs={jobs} config={GIFT_ORDERS} owner={owner} call={giftAction} />;
}

export function GiftsTab({ member }: { member: boolean }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const g = giftsOf(settings);
  const state = useStore(giftsStore, (s) => s);
  const view = state.view;
  const proxy = useStore(tgProxyStore, (s) => s.view);
  const [signIn, setSignIn] = useState(false);
  const [balance, setBalance] = useState<{ stars: number; at: number } | null>(null);
  const [catalog, setCatalog] = useState<Gift[] | null>(null);
  const [nfts, setNfts] = useState<Nft[] | null>(null);
  const [gift, setGift] = useState<Gift | null>(null);
  const [nft, setNft] = useState<Nft | null>(null);
  const signedIn = view?.signedIn === true;
  const starRub = num(g.starRub, 1.25);
  const fee = withdrawFeePercent(settings);

  useEffect(() => {
    void loadGifts();
  }, []);
  useEffect(() => {
    if (!signedIn) return;
    let live = true;
    giftsCall("gifts.balance")
      .then((a) => live && setBalance({ stars: num((a as Rec)?.stars ?? a), at: Date.now() }))
      .catch(() => undefined);
    giftsCall("gifts.catalog", { fresh: false })
      .then((a) => live && setCatalog(readGifts(a)))
      .catch((e) => live && toastFailure("Подарки не загрузились", e));
    giftsCall("gifts.inventory", { fresh: false })
      .then((a) => live && setNfts(readNfts(a)))
      .catch(() => live && setNfts([]));
    return () => {
      live = false;
    };
  }, [signedIn]);

  // Gift lots bind themselves by name once the catalogue and the seller's lots are known.
  const mine = useMyLots();
  useEffect(() => {
    if (member || !catalog || !mine.lots) return;
    void syncGiftLots(
      mine.lots.map((l) => ({ id: l.id, title: l.title, game: l.game, section: l.section ?? l.nodeName })),
      catalog,
    );
  }, [member, catalog, mine.lots]);

  const sentence = giftsSentence(g, view);
  const lots = (Array.isArray(g.lots) ? g.lots : []) as Rec[];
  const boundNfts = (Array.isArray(g.nfts) ? g.nfts : []) as Rec[];
  const blocked = !g.enabled && !signedIn ? "Сначала подключите аккаунт Telegram" : null;
  const save = (change: Rec) => void saveGifts(() => change);
  const forgetNow = async () => {
    try {
      const a = await giftsCall("gifts.forget");
      giftsStore.set({ view: (a as Rec) ?? { signedIn: false } });
    } catch (reason) {
      toastFailure("Аккаунт не отключён", reason);
    }
  };
  const [, runForget] = useBusy();
  const forget = () => runForget(() => forgetNow());
  const toggle = (label: string, hint: string, key: string, dflt: boolean) => (
    <Toggle look="plain" label={label} hint={hint} checked={g[key] === undefined ? dflt : g[key] === true} disabled={member} onChange={(v) => save({ [key]: v })} />
  );
  return (
    <>
      <p className={`pl-sentence ${sentence.tone}`} data-testid="gifts-sentence">
        {sentence.text}
      </p>
      {state.error ? <Notice>Статус подарков не загрузился: {state.error.message}</Notice> : null}
      <Summary
        items={[
          { label: "Telegram-прокси", value: hasTgProxy(proxy) ? "подключён" : "добавьте вверху", ok: hasTgProxy(proxy) },
          { label: "Аккаунт", value: signedIn ? str(view?.name) || str(view?.username) || "подключён" : "с которого дарить", ok: signedIn },
          { label: "Лоты", value: lots.length ? `привязано: ${lots.length}` : "какие продаёте", ok: lots.length > 0 },
        ]}
      />
      <section className="card pl-section" aria-label="Работа">
        <h3>Работа</h3>
        <Toggle
          look="plain"
          label="Продажа подарков"
          hint={
            blocked ??
            "Покупатель оплатил лот с подарком, сервер берёт ник из заказа или просит его в чате, проверяет, что аккаунт принимает подарки, уточняет у покупателя и дарит подарок за звёзды с вашего аккаунта. Если купили несколько штук, подарков будет столько же. Работает круглосуточно."
          }
          switchTitle={blocked ?? null}
          checked={g.enabled === true}
          disabled={member || !!blocked}
          onChange={(v) => save({ enabled: v })}
        />
      </section>
      <section className="card pl-section" aria-label="Аккаунт Telegram" data-testid="gifts-account">
        <h3>Аккаунт Telegram</h3>
        <p className="muted small">Обычный аккаунт Telegram со звёздами, лучше отдельный под продажи</p>
        {member ? null : signedIn ? (
          <div className="row">
            <span className="grow">
              <b>{str(view?.name) || "Аккаунт"}</b> {view?.username ? <span className="muted">@{str(view.username)}</span> : null}
            </span>
            <ConfirmButton className={buttonClass({ small: true })} confirm="Отключить аккаунт?" onConfirm={() => void forget()}>
              Отключить аккаунт
            </ConfirmButton>
          </div>
        ) : (
          <Button variant="primary" onClick={() => setSignIn(true)}>
            {view?.pending === true ? "Продолжить вход" : "Подключить"}
          </Button>
        )}
        {signedIn ? (
          <p data-testid="gifts-balance">
            Баланс звёзд: <b>{balance ? formatNumber(balance.stars) : "—"}</b>{" "}
            <span className="muted small">{balance ? `обновлён ${dateTime(new Date(balance.at))}` : "загрузится при первой проверке"}</span>
            {balance && balance.stars < num(g.lowBalance, 500) ? <span className="tone-warning small pl-block">Меньше порога {formatNumber(num(g.lowBalance, 500))}. Пополните звёзды в Telegram или через Fragment</span> : null}
          </p>
        ) : null}
      </section>
      {signedIn ? (
        <section className="card pl-section" aria-label="Подарки Telegram">
          <h3>Подарки Telegram</h3>
          <p className="muted small">Цена в рублях примерная: звезда на Fragment стоит около 1,25 ₽. Нажмите на подарок, чтобы привязать его к лоту или проверить ник получателя.</p>
          {catalog ? (
            <ul className="tg-gifts" data-testid="gifts-catalog">
              {catalog.map((x) => (
                <li key={x.id}>
                  <button type="button" onClick={() => setGift(x)}>
                    <GiftImage gift={x} size={56} />
                    <b className="ellipsis">{x.name}</b>
                    <span className="small">
                      {formatNumber(x.stars)} ★ · {rub(x.stars * starRub)}
                    </span>
                    {x.limited ? <span className="muted small">{x.soldOut ? "закончился" : x.remains != null ? `осталось ${formatNumber(x.remains)}` : "лимит"}</span> : null}
                    {x.convert ? <span className="muted small">в звёзды {formatNumber(x.convert)}</span> : null}
                  </button>
                </li>
              ))}
            </ul>
          ) : (
            <p className="muted">Загружаем подарки…</p>
          )}
        </section>
      ) : null}
      {signedIn ? (
        <section className="card pl-section" aria-label="Мои NFT">
          <div className="row">
            <h3 className="grow">Мои NFT</h3>
            <Button small onClick={() => void giftsCall("gifts.inventory", { fresh: true }).then((a) => setNfts(readNfts(a)), (e) => toastFailure("NFT не загрузились", e))}>
              Обновить
            </Button>
          </div>
          {nfts && nfts.length ? (
            <>
              <ul className="tg-gifts">
                {nfts.map((x) => (
                  <li key={x.slug}>
                    <button type="button" onClick={() => setNft(x)}>
                      <b className="ellipsis">{x.name}</b>
                      <span className="muted small">{x.transferStars ? `передача ${formatNumber(x.transferStars)} ★` : "передача бесплатно"}</span>
                    </button>
                  </li>
                ))}
              </ul>
              <p className="muted small">Нажмите на NFT, чтобы посчитать прибыль и выставить его на Zuvelo. После оплаты бот спросит у покупателя ник и передаст подарок. Комиссию за передачу Telegram спишет звёздами с аккаунта, она уже учтена в расчёте.</p>
            </>
          ) : (
            <p className="muted">На аккаунте нет NFT-подарков. Улучшенные подарки, которые можно передать, появятся здесь</p>
          )}
        </section>
      ) : null}
      <section className="card pl-section" aria-label="Лоты с подарками">
        <h3>Лоты с подарками</h3>
        {lots.length || boundNfts.length ? (
          <ul className="pl-lots">
            {lots.map((l) => (
              <li key={`l${String(l.lotId)}`} className="row">
                <span className="grow ellipsis">
                  <b>Лот #{String(l.lotId)}</b> <span className="muted">{str(l.gift) || str(l.title)}</span>
                </span>
                {member ? null : (
                  <ConfirmButton
                    className={buttonClass({ small: true })}
                    confirm="Отвязать?"
                    onConfirm={() => void saveGifts((x) => ({ lots: ((x.lots as Rec[]) ?? []).filter((y) => y.lotId !== l.lotId), skippedLots: [...((x.skippedLots as number[]) ?? []), l.lotId as number] }))}
                  >
                    Отвязать от подарков
                  </ConfirmButton>
                )}
              </li>
            ))}
            {boundNfts.map((n) => (
              <li key={`n${String(n.lotId)}`} className="row">
                <span className="grow ellipsis">
                  <b>{str(n.name)}</b> <span className="muted small">передача {formatNumber(num(n.transferStars))} ★ · себестоимость {rub(num(n.cost))}</span>
                </span>
                {member ? null : (
                  <ConfirmButton className={buttonClass({ small: true })} confirm="Отвязать?" onConfirm={() => void saveGifts((x) => ({ nfts: ((x.nfts as Rec[]) ?? []).filter((y) => y.lotId !== n.lotId) }))}>
                    Отвязать NFT
                  </ConfirmButton>
                )}
              </li>
            ))}
          </ul>
        ) : (
          <p className="muted">Создайте лот в разделе Telegram → Подарки, и он привяжется сам. Или нажмите на подарок выше</p>
        )}
        <p className="muted small">
          Лоты из раздела «Подарки» привязываются сами, если в названии есть подарок: мишка, роза, торт и так далее. Лоты «N звёзд подарком» из раздела «Звёзды» тоже: лаунчер подберёт подарок, который получатель обменяет ровно на N звёзд. Отвязанный вручную лот больше не трогается.
        </p>
      </section>
      <section className="card pl-section" aria-label="Настройки подарков">
        <h3>Настройки</h3>
        <NumberField label="Курс звезды для расчётов, ₽" value={starRub} min={0.1} max={10} disabled={member} onSave={(v) => save({ starRub: v })} hint={<small className="hint">Сколько вам стоит одна звезда. По нему считаются себестоимость подарков и комиссия за передачу NFT</small>} />
        {toggle("Скрывать отправителя", "Получатель не увидит, с какого аккаунта пришёл подарок", "anonymous", false)}
        {toggle("Подтверждать ник у покупателя", "Перед отправкой бот покажет найденный аккаунт и подарит только после «да»", "confirmUsername", true)}
        {toggle("Возвращать деньги, если подарок закончился", "Сработает, только если не ушло ни одного подарка", "refundFailed", true)}
        <NumberField label="Предупреждать, когда звёзд меньше" value={num(g.lowBalance, 500)} max={1000000} integer disabled={member} onSave={(v) => save({ lowBalance: v })} hint={<small className="hint">Уведомление придёт один раз, пока баланс не пополнится</small>} />
        <Field label="Подпись к подарку" hint="Видна получателю под подарком. Без ссылок и контактов, до 120 символов">
          <input className="input" aria-label="Подпись к подарку" maxLength={120} placeholder="Например: С праздником! 🎉" defaultValue={str(g.note)} disabled={member} onBlur={(e) => e.target.value.slice(0, 120) !== str(g.note) && save({ note: e.target.value.slice(0, 120) })} />
        </Field>
      </section>
      <section className="card pl-section" aria-label="Сообщения покупателю">
        <h3>Сообщения покупателю</h3>
        <div className="pl-templates">
          {(
            [
              ["askText", "Просьба прислать ник", "Если ника нет в заказе"],
              ["confirmText", "Проверка ника", "Покупатель отвечает «да» или присылает другой ник"],
              ["doneText", "После отправки", "Здесь уже можно попросить подтвердить заказ"],
              ["missingText", "Ник не найден", "Такого аккаунта нет в Telegram"],
              ["closedText", "Подарки закрыты", "Получатель запретил подарки в приватности"],
              ["failText", "Ошибка отправки", "Вы получите уведомление и разберётесь вручную"],
            ] as const
          ).map(([field, label, hint]) => (
            <div key={field}>
              <BuyerTextField
                label={label}
                value={str(g[field])}
                placeholders={[{ token: "{подарок}" }, { token: "{ник}" }, { token: "{имя}" }, { token: "{покупатель}" }, { token: "{заказ}" }]}
                afterCompletion={field === "doneText"}
                disabled={member}
                onSave={(text) => save({ [field]: text })}
              />
              <p className="muted small">{hint}</p>
            </div>
          ))}
        </div>
      </section>
      <Sends jobs={view?.jobs} owner={!member} />
      {signIn ? <SignIn onClose={() => setSignIn(false)} /> : null}
      {gift ? <GiftDialog gift={gift} starRub={starRub} onClose={() => setGift(null)} /> : null}
      {nft ? <NftDialog nft={nft} starRub={starRub} fee={fee} onClose={() => setNft(null)} /> : null}
    </>
  );
}
