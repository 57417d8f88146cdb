// Pieces of the gift dialogs: the market's look at a title, the gift's picture and the
// choice of a free lot to bind.
import { useEffect, useState } from "react";
import { invoke } from "../../ipc/invoke";
import { formatNumber } from "../../lib/format";
import { useStore } from "../../lib/store";
import { Button } from "../../ui/Button";
import { LotSelect } from "../../ui/LotSelect";
import { readMarket, type MarketLook } from "./giftLots";
import { rub } from "./rules";
import { loadSticker, stickerStore } from "./store";
import { giftsNode } from "./giftsData";

export type MarketState = MarketLook | "failed" | "nosection" | null;

// How many similar lots the market has for the title and the cheapest; null while looking.
export function useMarket(title: string): MarketState {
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
        const answer = await invoke("lots_market", {
          query: { nodeId: node.nodeId, offerId: null, ownPrice: null, currency: "RUB", title, server: null, side: null, refresh: false },
        });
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
          : look.count
            ? `На Zuvelo похожих лотов: ${formatNumber(look.count)}${look.cheapest != null ? ` · самый дешёвый ${rub(look.cheapest)}` : ""}`
            : "Похожих лотов на Zuvelo нет";
  return (
    <p className="muted small" data-testid="gift-market">
      {text}
    </p>
  );
}

// The gift's picture from "gifts.sticker". Animated stickers show their still picture: the
// interface has no Lottie player.
export function GiftImage({ gift, size, bare = false }: { gift: { id: string; name: string }; size: number; bare?: boolean }) {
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
export function LotPicker({
  label,
  lots,
  value,
  onChange,
  disabled,
  onBind,
}: {
  label: string;
  lots: { id: number; title: string }[];
  value: number | null;
  onChange: (id: number | null) => void;
  disabled: boolean;
  onBind: () => void;
}) {
  return (
    <div className="row">
      <LotSelect className="grow" label={label} lots={lots} value={value} onChange={onChange} disabled={disabled} />
      <Button small disabled={!value || disabled} onClick={onBind}>
        Привязать
      </Button>
    </div>
  );
}
