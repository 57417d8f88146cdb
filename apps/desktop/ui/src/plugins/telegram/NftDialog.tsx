// An NFT gift of the account: its profit at a price and the lot that sells it.
import { useEffect, useState } from "react";
import { formatDate, formatNumber, formatPercent, toDate } from "../../lib/format";
import { useStore } from "../../lib/store";
import { loadMyLots, useMyLots } from "../../settings/automation/parts";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { toast, toastFailure } from "../../ui/toast";
import { bindNft, freeGiftLots, transferLocked, type NftBinding } from "./giftLots";
import { nftProfit, rub } from "./rules";
import { giftsCall } from "./store";
import { useBusy } from "../../ui/useBusy";
import { Notice } from "../../ui/Notice";
import { createGiftLot, giftsOf, saveGifts, type Nft, type Rec } from "./giftsData";
import { LotPicker } from "./GiftParts";
import { useMember } from "../parts/Frame";

export function NftDialog({ nft, starRub, fee, onClose }: { nft: Nft; starRub: number; fee: number; onClose: () => void }) {
  const [market, setMarket] = useState<Rec | null>(null);
  const [price, setPrice] = useState("");
  const [cost, setCost] = useState("");
  useEffect(() => {
    let live = true;
    giftsCall("gifts.nft_value", { slug: nft.slug })
      .then((a) => live && setMarket(a ?? {}))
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
  // A team member reads the market and the profit; the lot is the owner's to put up.
  const member = useMember();
  const free = freeGiftLots(mine.lots ?? [], (giftsOf(settings).lots as Rec[]) ?? [], (giftsOf(settings).nfts as Rec[]) ?? []);
  const p = Number(price.replace(",", ".")) || 0;
  const c = Number(cost.replace(",", ".")) || 0;
  const locked = transferLocked(nft.canTransferAt, Date.now());
  const until = nft.canTransferAt ? formatDate(toDate(nft.canTransferAt)) : "";
  const binding = (id: number): NftBinding => ({ lotId: id, slug: nft.slug, name: nft.name, transferStars: nft.transferStars, cost: c });
  const keep = (id: number) => saveGifts((g) => ({ nfts: bindNft(((g.nfts as NftBinding[]) ?? []) as NftBinding[], binding(id)) }));
  // A NFT Telegram cannot pass on yet is put up switched off.
  const createNow = async () => {
    if (!(p > 0) || busy || member) return;
    setBusy(true);
    setResult(null);
    try {
      const title = `${nft.name} — NFT-подарок Telegram`;
      const details = [nft.model ? `Модель: ${nft.model}` : null, nft.pattern ? `Узор: ${nft.pattern}` : null, nft.backdrop ? `Фон: ${nft.backdrop}` : null]
        .filter(Boolean)
        .join(". ");
      const offerId = await createGiftLot(
        title,
        `NFT-подарок «${nft.name}» в Telegram.${details ? ` ${details}.` : ""} После оплаты пришлите ник получателя, бот передаст подарок автоматически.`,
        p,
        1,
        !locked,
      );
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
          {member ? null : (
            <Button variant="primary" disabled={busy || !(p > 0)} onClick={() => void create()}>
              Выставить на Zuvelo
            </Button>
          )}
        </>
      }
    >
      <div className="pl-test-form" data-testid="nft-dialog">
        <p className="small">
          {[
            nft.model ? `Модель ${nft.model}` : null,
            nft.pattern ? `Узор ${nft.pattern}` : null,
            nft.backdrop ? `Фон ${nft.backdrop}` : null,
            nft.transferStars ? `передача ${formatNumber(nft.transferStars)} звёзд` : "передача бесплатно",
            nft.total ? `тираж ${formatNumber(nft.total)}` : null,
          ]
            .filter(Boolean)
            .join(" · ")}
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
            <input className="input" aria-label="Цена лота" inputMode="decimal" value={price} disabled={member} onChange={(e) => setPrice(e.target.value)} />
          </Field>
          <Field label="Себестоимость" hint="За сколько NFT достался вам">
            <input className="input" aria-label="Себестоимость" inputMode="decimal" value={cost} disabled={member} onChange={(e) => setCost(e.target.value)} />
          </Field>
        </div>
        {profit ? (
          <p data-testid="nft-profit">
            Получите с Zuvelo {rub(profit.receive)} (Комиссия вывода {formatPercent(fee)}) · передача {rub(profit.transfer)} ·{" "}
            <b>Прибыль {rub(profit.profit)}</b>
            <span className="muted small pl-block">
              Чистыми, без себестоимости{profit.versusMarket != null ? ` · Против продажи по минимальной цене рынка: ${rub(profit.versusMarket)}` : ""}
            </span>
          </p>
        ) : null}
        {locked ? (
          <Notice className="small">Telegram разрешит передать этот NFT только с {until}. Лот создастся выключенным, включите его после этой даты</Notice>
        ) : null}
        {result ? (
          <p className="tone-success small" data-testid="nft-result">
            {result.text}
            {result.detail ? <span className="muted pl-block">{result.detail}</span> : null}
          </p>
        ) : null}
        <h4>Готовый лот</h4>
        {free.length ? (
          <LotPicker label="Лот для NFT" lots={free} value={lotId} onChange={setLotId} disabled={busy || member} onBind={() => void bind()} />
        ) : (
          <p className="muted small">Свободных лотов в разделе «Подарки» нет</p>
        )}
      </div>
    </Dialog>
  );
}
