// A gift of the catalogue: a new lot with it, a lot bound to it, or a check of a username.
import { useState } from "react";
import { normalizeError } from "../../ipc/invoke";
import { formatNumber } from "../../lib/format";
import { useStore } from "../../lib/store";
import { loadMyLots, useMyLots } from "../../settings/automation/parts";
import { settingsStore, withdrawFeePercent } from "../../stores/settings";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { Segmented } from "../../ui/Segmented";
import { toast, toastFailure } from "../../ui/toast";
import { freeGiftLots } from "./giftLots";
import { rub } from "./rules";
import { giftsCall, loadGifts } from "./store";
import { useBusy } from "../../ui/useBusy";
import { Notice } from "../../ui/Notice";
import { createGiftLot, giftsOf, saveGifts, str, type Gift, type Rec } from "./giftsData";
import { GiftImage, LotPicker, MarketLine, useMarket } from "./GiftParts";
import { useMember } from "../parts/Frame";

export function GiftDialog({ gift, starRub, onClose }: { gift: Gift; starRub: number; onClose: () => void }) {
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
  // A team member looks the gift up and checks a username; lots and gifts are the owner's.
  const member = useMember();
  const cost = gift.stars * starRub;
  const fee = withdrawFeePercent(settings);
  const priceValue = Number(price.replace(",", ".")) || 0;
  const receive = priceValue * (1 - fee / 100);
  const createNow = async () => {
    if (!(priceValue > 0) || busy || member) return;
    setBusy(true);
    setCreated(null);
    try {
      const title = `${gift.name} — подарок Telegram`;
      const offerId = await createGiftLot(
        title,
        `Подарок «${gift.name}» в Telegram. После оплаты пришлите ник получателя, бот проверит аккаунт и отправит подарок автоматически.`,
        priceValue,
        Math.max(1, Math.round(Number(stock) || 1)),
        true,
      );
      if (offerId) {
        await saveGifts((g) => ({
          lots: [...((g.lots as Rec[]) ?? []), { lotId: offerId, title, giftId: gift.id, gift: gift.name, stars: gift.stars, count: 1 }],
        }));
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
      const a = await giftsCall("gifts.check", { giftId: gift.id, username: user });
      setCheck(
        a?.ok === false || a?.canReceive === false
          ? { ok: false, text: "Этому аккаунту подарок не отправить" }
          : { ok: true, text: `${str(a?.name) || user} @${str(a?.username) || user} может получить этот подарок` },
      );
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
    const ok = await saveGifts((g) => ({
      lots: [
        ...((g.lots as Rec[]) ?? []).filter((l) => l.lotId !== lot.id),
        { lotId: lot.id, title: lot.title, giftId: gift.id, gift: gift.name, stars: gift.stars, count: 1 },
      ],
    }));
    if (ok) toast.success("Лот привязан");
  };
  return (
    <Dialog title={`Подарок Telegram за ${formatNumber(gift.stars)} звёзд`} subtitle={gift.name} onClose={onClose}>
      <div className="pl-test-form" data-testid="gift-dialog">
        <GiftImage gift={gift} size={96} bare />
        <p>
          {rub(cost)} себестоимость{gift.convert ? ` · получатель может обменять на ${formatNumber(gift.convert)} звёзд` : ""}
        </p>
        {gift.limited ? (
          <Notice className="small">лимитированный · Лимитированный подарок может закончиться в любой момент. Лоты с ним лучше не держать долго</Notice>
        ) : null}
        <h4>Продавать на Zuvelo</h4>
        <Segmented
          label="Продавать на Zuvelo"
          value={tab}
          onChange={setTab}
          options={[
            { value: "new", label: "Новый лот" },
            { value: "bind", label: "Готовый лот" },
          ]}
        />
        {tab === "bind" ? (
          free.length ? (
            <LotPicker label="Выберите лот" lots={free} value={lotId} onChange={setLotId} disabled={member} onBind={() => void bind()} />
          ) : (
            <p className="muted">Свободных лотов нет, создайте новый на соседней вкладке</p>
          )
        ) : (
          <div className="pl-test-form">
            <div className="tg-grid">
              <Field label="Цена за штуку" hint={priceValue > 0 ? `Столько получите вы: ${rub(receive)}` : undefined}>
                <input
                  className="input"
                  aria-label="Цена за штуку"
                  inputMode="decimal"
                  value={price}
                  disabled={member}
                  onChange={(e) => setPrice(e.target.value)}
                />
              </Field>
              <Field label="Наличие" hint="Сколько штук видят покупатели">
                <input className="input" aria-label="Наличие" inputMode="numeric" value={stock} disabled={member} onChange={(e) => setStock(e.target.value)} />
              </Field>
            </div>
            {priceValue > 0 ? (
              <p className="small">
                Себестоимость {rub(cost)} · прибыль после вывода <b>{rub(receive - cost)}</b>
              </p>
            ) : null}
            <MarketLine look={market} />
            {member ? null : (
              <div className="row">
                <Button small variant="primary" disabled={busy || !(priceValue > 0)} onClick={() => void create()}>
                  Создать лот
                </Button>
              </div>
            )}
            {created ? <p className="tone-success small">{created}</p> : null}
          </div>
        )}
        <h4>Проверка</h4>
        <div className="row">
          <input
            className="input grow"
            aria-label="Ник получателя"
            placeholder="ник получателя"
            value={username}
            onChange={(e) => setUsername(e.target.value)}
          />
          <Button disabled={busy || !user} onClick={() => void runCheck()}>
            Проверить
          </Button>
        </div>
        {check ? (
          <p className={check.ok ? "tone-success" : "tone-warning"} data-testid="gift-check">
            {check.text}
          </p>
        ) : null}
        {check?.ok && !member ? (
          <div className="row">
            <ConfirmButton
              className={buttonClass({ small: true })}
              confirm={`Отправит настоящий подарок и спишет ${formatNumber(gift.stars)} звёзд`}
              disabled={busy}
              onConfirm={() => void give()}
            >
              Подарить
            </ConfirmButton>
          </div>
        ) : null}
      </div>
    </Dialog>
  );
}
