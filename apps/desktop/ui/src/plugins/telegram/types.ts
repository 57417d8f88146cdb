// What the Telegram commands answer with. The program's own answers (the proxy, its check,
// the wallet) are exact; the server's views are passed on as the server sent them, so they
// list what the pages read and the pages still check each member before use.
import type { Job } from "../parts/orders";

type Rec = Record<string, unknown>;

// The stored Telegram proxy as the interface sees it (never its address).
export interface TgProxyView {
  label: string | null;
  ip: string | null;
  country: string | null;
  checkedAt: number | null;
}

// The server's IP report of the proxy, as it sent it.
export interface TgInspect {
  ip?: string | null;
  country?: string | null;
  reputation?: { country?: string | null } | null;
}

// The three-sided check of a pasted proxy.
export interface TgProxyCheck {
  label: string;
  ok: boolean;
  error: string | null;
  latency: number | null;
  inspect: TgInspect | null;
  telegram: boolean;
  telegramLatency: number | null;
  telegramError: string | null;
  fragment: number | null;
  fragmentError: string | null;
}

export interface WalletBalance {
  address: string;
  version: "v5r1" | "v4r2";
  scheme: "ton" | "multichain";
  balance: number | null;
  usdt: number | null;
  active: boolean;
}

// The server's views are types, not interfaces, so that they are also plain records.

// The server's "telegram.status".
export type TelegramStatus = {
  wallet?: { address: string } | null;
  fragment?: boolean;
  jobs?: Job[];
  message?: string | null;
  spent24h?: number | null;
  pricing?: Rec | null;
};

// Fragment's prices per coin: Premium per term in months and one star.
export interface FragmentPriceSide {
  premium?: Record<string, number>;
  star?: number | null;
}
export interface TelegramPrices extends FragmentPriceSide {
  ton?: FragmentPriceSide | null;
  usdt?: FragmentPriceSide | null;
}

export type TelegramQuote = {
  price?: number | null;
  currency?: string | null;
  name?: string | null;
};

// A test purchase: the job it made and the status after it.
export type TelegramTestAnswer = {
  job?: Job | null;
  status?: TelegramStatus | null;
  state?: string | null;
};

// The server's "gifts.status", also the answer of the sign-in steps and of the order actions.
export type GiftsStatus = {
  signedIn?: boolean;
  pending?: boolean;
  name?: string | null;
  username?: string | null;
  jobs?: Job[];
  step?: string | null;
  password?: boolean;
  hint?: string | null;
};

// Each gifts action's answer, by its name.
export interface GiftAnswers {
  "gifts.status": GiftsStatus;
  "gifts.login_start": GiftsStatus;
  "gifts.login_code": GiftsStatus;
  "gifts.login_password": GiftsStatus;
  "gifts.login_cancel": GiftsStatus | null;
  "gifts.forget": GiftsStatus | null;
  "gifts.catalog": { gifts?: Rec[] } | Rec[];
  "gifts.balance": { stars?: number } | number;
  "gifts.sticker": GiftSticker | string | null;
  "gifts.inventory": { nfts?: Rec[] } | Rec[];
  "gifts.nft_value": { min?: number | null; average?: number | null; last?: number | null; listed?: number | null };
  "gifts.check": { ok?: boolean; canReceive?: boolean; name?: string | null; username?: string | null };
  "gifts.test": GiftsStatus | null;
  "gifts.retry": GiftsStatus | null;
  "gifts.resolve": GiftsStatus | null;
}

// A gift's picture: image data, a link, or a sticker with its still thumbnail.
export interface GiftSticker {
  mime?: string;
  data?: string;
  url?: string;
  animated?: boolean;
  thumb?: string | GiftSticker | null;
}
