// Tab "Подарки": the Telegram account that gives gifts for stars, its star balance, the
// gift catalogue with the gift dialog, NFTs, bound lots, settings, texts and sends.
import { useEffect, useState } from "react";
import { useStore } from "../../lib/store";
import { useMyLots } from "../../settings/automation/parts";
import { settingsStore, withdrawFeePercent } from "../../stores/settings";
import { Toggle } from "../../ui/Toggle";
import { toastFailure } from "../../ui/toast";
import { Summary } from "../parts/Frame";
import { OrderList, type OrderCall } from "../parts/OrderList";
import type { OrderConfig } from "../parts/orders";
import { hasTgProxy, tgProxyStore } from "./ProxyCard";
import { giftsSentence } from "./rules";
import { giftsCall, giftsStore, loadGifts, syncGiftLots } from "./store";
import { Notice } from "../../ui/Notice";
import { giftsOf, num, readGifts, readNfts, saveGifts, str, type Gift, type Nft, type Rec } from "./giftsData";
import { SignIn } from "./GiftsSignIn";
import { GiftDialog } from "./GiftDialog";
import { NftDialog } from "./NftDialog";
import { GiftCatalogCard, GiftLotsCard, GiftSettingsCard, GiftTextsCard, GiftsAccount, NftCard } from "./GiftsCards";

const GIFT_ORDERS: OrderConfig = {
  limit: 30,
  waiting: "Ждём ник",
  empty: "Здесь появятся заказы с подарками и отправки для проверки",
  explain:
    "«Проверьте» значит: связь оборвалась во время оплаты и непонятно, ушёл ли подарок. Посмотрите профиль получателя и отметьте. Повторно такой подарок лаунчер сам не отправляет.",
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
    if (answer && typeof answer === "object") giftsStore.set({ view: answer });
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
      .then((a) => live && setBalance({ stars: num(typeof a === "object" && a ? a.stars : a), at: Date.now() }))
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
  const blocked = !g.enabled && !signedIn ? "Сначала подключите аккаунт Telegram" : null;
  const save = (change: Rec) => void saveGifts(() => change);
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
      <GiftsAccount member={member} g={g} view={view} balance={balance} onSignIn={() => setSignIn(true)} />
      {signedIn ? <GiftCatalogCard catalog={catalog} starRub={starRub} onPick={setGift} /> : null}
      {signedIn ? <NftCard nfts={nfts} onNfts={setNfts} onPick={setNft} /> : null}
      <GiftLotsCard g={g} member={member} />
      <GiftSettingsCard g={g} member={member} starRub={starRub} save={save} />
      <GiftTextsCard g={g} member={member} save={save} />
      <Sends jobs={view?.jobs} owner={!member} />
      {signIn ? <SignIn onClose={() => setSignIn(false)} /> : null}
      {gift ? <GiftDialog gift={gift} starRub={starRub} onClose={() => setGift(null)} /> : null}
      {nft ? <NftDialog nft={nft} starRub={starRub} fee={fee} onClose={() => setNft(null)} /> : null}
    </>
  );
}
