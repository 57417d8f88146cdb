// Records the interface reads from the program's answers and events.
import type { CheckerSettings } from "../checker/types";
import type { GiftBinding } from "../plugins/telegram/giftLots";
import type { SteamSettings } from "../plugins/steam/sections";
import type { TradeLot } from "../plugins/trade/model";
import type { DumpLot } from "../settings/automation/rules";

export interface AppError {
  kind: string;
  message: string;
}

export interface Profile {
  id: number;
  username: string;
  avatarUrl: string | null;
  balance: string;
  currency: string;
  activeSales: number;
  activePurchases: number;
  unreadChats: number;
}

// The whole settings tree; the interface edits the sections it knows and keeps the rest.
export interface Settings {
  general?: {
    autostart?: boolean;
    startMinimized?: boolean;
    dockAutoHide?: boolean;
    keepOnline?: boolean;
    autoTranslate?: boolean;
    [key: string]: unknown;
  };
  raise?: { enabled?: boolean; [key: string]: unknown };
  reviews?: { enabled?: boolean; [key: string]: unknown };
  withdraw?: { feePercent?: number | null; [key: string]: unknown };
  checker?: { rules?: unknown[]; [key: string]: unknown };
  dump?: { lots?: unknown[]; [key: string]: unknown };
  [section: string]: unknown;
}

// The settings tree as the program stores and answers it, every section whole. Assignable
// to Settings, which the pages edit.
export interface StoredSettings {
  general: {
    autostart: boolean;
    startMinimized: boolean;
    notifyWithdraw: boolean;
    notifyDump: boolean;
    notifyRaise: boolean;
    notifyOrders: boolean;
    notifyMessages: boolean;
    keepOnline: boolean;
    autoTranslate: boolean;
    dockAutoHide: boolean;
  };
  withdraw: {
    enabled: boolean;
    currency: string;
    channel: string;
    wallet: string;
    bank: string | null;
    threshold: number;
    reserve: number;
    intervalMinutes: number;
    feePercent: number;
  };
  raise: {
    enabled: boolean;
    excludedNodes: number[];
  };
  dump: {
    friends: string[];
    targets: string[];
    lots: DumpLot[];
    currency: string;
  };
  reviews: {
    enabled: boolean;
    replyOld: boolean;
    templates: {
      stars: number;
      enabled: boolean;
      text: string;
    }[];
    askEnabled: boolean;
    askText: string;
  };
  orders: {
    restore: boolean;
    ticket: boolean;
    ticketHours: number;
    ticketText: string;
  };
  checker: CheckerSettings & Record<string, unknown>;
  autoreply: {
    enabled: boolean;
    greetingEnabled: boolean;
    greeting: string;
    awayEnabled: boolean;
    awayFrom: string;
    awayTo: string;
    away: string;
    rules: {
      id: number;
      enabled: boolean;
      name: string;
      triggers: string;
      wholeWord: boolean;
      text: string;
      cooldownMinutes: number;
    }[];
    paidEnabled: boolean;
    paid: string;
    paidVariants: {
      id: number;
      keywords: string;
      text: string;
    }[];
    confirmedEnabled: boolean;
    confirmed: string;
  };
  telegram: {
    gifts: {
      enabled: boolean;
      lots: GiftBinding[];
      nfts: {
        lotId: number;
        title: string;
        slug: string;
        name: string;
        transferStars: number;
        cost: number;
      }[];
      starRub: number;
      skippedLots: number[];
      anonymous: boolean;
      note: string;
      confirmUsername: boolean;
      refundFailed: boolean;
      lowBalance: number;
      askText: string;
      confirmText: string;
      doneText: string;
      missingText: string;
      closedText: string;
      failText: string;
    };
    enabled: boolean;
    version: "v4r2" | "v5r1";
    scheme: "multichain" | "ton";
    showSender: boolean;
    orderLimit: number;
    dailyLimit: number;
    tonRub: number;
    tonRubAt: number;
    payWith: "ton" | "usdt";
    usdtRub: number;
    usdtRubAt: number;
    lotMarkup: number;
    priceGuard: boolean;
    priceMode: "guard" | "off" | "top" | null;
    margin: number;
    sameMethod: boolean;
    lots: {
      lotId: number;
      title: string;
      kind: string;
      months: number;
      stars: number;
    }[];
    skippedLots: number[];
    confirmUsername: boolean;
    refundSmall: boolean;
    holdLow: boolean;
    fundsWait: number;
    askText: string;
    paidText: string;
    startText: string;
    confirmText: string;
    doneText: string;
    missingText: string;
    smallText: string;
    failText: string;
    fundsText: string;
    fundsRefundText: string;
  };
  promo: {
    enabled: boolean;
    chats: {
      id: number;
      enabled: boolean;
      gameId: number;
      game: string;
      texts: string[];
      intervalMinutes: number;
    }[];
  };
  steam: SteamSettings & Record<string, unknown>;
  rent: {
    enabled: boolean;
    payCurrency: string;
    lots: {
      lotId: number;
      nodeId: number;
      title: string;
      productId: number;
      product: string;
      hours: number;
    }[];
    warnMinutes: number;
    autoRefund: boolean;
    stockSync: boolean;
    stockMin: number;
    stockWaitEnabled: boolean;
    stockWait: number;
    extendLot: boolean;
    balanceAlert: number;
    pauseOnLow: boolean;
    deliveryText: string;
    codeText: string;
    timeText: string;
    warnText: string;
    extendText: string;
    holdText: string;
    endText: string;
    endDoneText: string;
    failText: string;
    waitText: string;
    busyText: string;
    extendLotText: string;
    helpText: string;
    sellerText: string;
    creator: {
      nodeId: number;
      gameId: number;
      game: string;
      section: string;
      fields: Record<string, Record<string, string>>;
      places: Record<string, number>;
      titleRu: string;
      titleEn: string;
      descRu: string;
      descEn: string;
      hours: number[];
      mode: string;
      markup: number;
      floor: number;
      active: boolean;
    };
    bonusEnabled: boolean;
    bonusHours: number;
    bonusFromHours: number;
    bonusText: string;
    bonusLaterText: string;
    bonusUsedText: string;
    marginAlert: boolean;
    reprice: boolean;
    repriceMarkup: number;
    repriceMin: number;
    repriceGames: Record<string, number>;
  };
  trade: {
    enabled: boolean;
    lots: TradeLot[];
    confirmPartner: boolean;
    expireHours: number;
    stockSync: boolean;
    autoRefund: boolean;
    offerMessage: string;
    askText: string;
    confirmText: string;
    linkText: string;
    holdText: string;
    sentText: string;
    doneText: string;
    declinedText: string;
    waitText: string;
    refundText: string;
    creator: {
      titleRu: string;
      titleEn: string;
      descRu: string;
      descEn: string;
      active: boolean;
    };
  };
  smm: {
    enabled: boolean;
    lots: {
      lotId: number;
      nodeId: number;
      title: string;
      serviceId: number;
      service: string;
      network: string;
      category: string;
      label: string;
      pack: number;
    }[];
    confirmLink: boolean;
    autoRefund: boolean;
    topUp: boolean;
    refill: boolean;
    balanceAlert: number;
    askText: string;
    confirmText: string;
    linkText: string;
    startedText: string;
    statusText: string;
    doneText: string;
    waitText: string;
    refundText: string;
    refillText: string;
    refillNoText: string;
    creator: {
      titleRu: string;
      titleEn: string;
      descRu: string;
      descEn: string;
      mode: string;
      floor: number;
      markup: number;
      active: boolean;
      fields: Record<string, Record<string, string>>;
      places: Record<string, number>;
    };
  };
  topup: {
    enabled: boolean;
    lots: {
      lotId: number;
      title: string;
      kind: string;
      currency: string;
      serviceId: number;
      product: string;
      activation: string;
    }[];
    confirmLogin: boolean;
    autoRefund: boolean;
    orderLimit: number;
    dailyLimit: number;
    minUsd: number;
    balanceAlert: number;
    usdRub: number;
    lotMarkup: number;
    priceGuard: boolean;
    askText: string;
    confirmText: string;
    missingText: string;
    doneText: string;
    codeText: string;
    smallText: string;
    emptyText: string;
    failText: string;
  };
  fox: {
    enabled: boolean;
    lots: {
      lotId: number;
      title: string;
      productId: number;
      product: string;
      how: string;
      sale: number;
    }[];
    autoRefund: boolean;
    orderLimit: number;
    dailyLimit: number;
    balanceAlert: number;
    minMargin: number;
    doneText: string;
    howText: string;
    refundText: string;
    failText: string;
  };
  [section: string]: unknown;
}

export interface KnownAccount {
  id: number;
  username: string;
  avatar?: string | null;
  ip?: string | null;
  label?: string | null;
}

export interface ProxyView {
  mode: string;
  required: boolean;
  member: boolean;
  label: string | null;
  last?: unknown;
  latency: number | null;
  state: string | null;
  note: string | null;
  checkedAt: number | null;
  signedIn: boolean;
  owner: number | null;
  accounts?: KnownAccount[];
}

// What the proxy commands answer: the status with the known accounts.
export type ProxyAnswer = ProxyView & { accounts: KnownAccount[] };

export interface Reputation {
  country?: string | null;
  network?: string | null;
  risk?: number | null;
  devices?: number | null;
  flags?: { proxy?: boolean; vpn?: boolean; tor?: boolean; compromised?: boolean } | null;
}

export interface IpInspect {
  ip?: string | null;
  server?: boolean | null;
  taken?: boolean | null;
  ownerId?: number | null;
  ownerName?: string | null;
  reputation?: Reputation | null;
}

export interface ProxyReport {
  ok: boolean;
  error?: string | null;
  latency?: number | null;
  homeIp?: string | null;
  zuvelo?: number | null;
  zuveloError?: string | null;
  inspect?: IpInspect | null;
}

export interface AvailableUpdate {
  version: string;
  notes?: string | null;
  date?: number | null;
}

export interface UpdateStatus {
  enabled: boolean;
  current: string;
  available: AvailableUpdate | null;
  checking: boolean;
  installing: boolean;
  checkedAt: number | null;
  error: string | null;
}

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
  done: boolean;
}

export interface Notice {
  id: number | string;
  at: number;
  kind: string;
  title: string;
  body: string;
  link: string | null;
  read: boolean;
}

export interface JournalEntry {
  id: number | string;
  at: number;
  area: string;
  level: string;
  message: string;
}

export interface TraySnapshot {
  profile: Profile | null;
  waiting: number | null;
  banned: boolean;
}

export interface Invite {
  owner: string;
  name: string;
  expiresAt: number | string | null;
}

// The automations' status panel: the server's status, or the program's own while none is known.
// The server's object may leave a section out and may carry sections of its own.
export interface AutomationStatus {
  support?: SupportStatus;
  withdraw?: WithdrawStatus;
  raise?: RaiseStatus[];
  dump?: DumpCheck[];
  online?: OnlineStatus;
  reviews?: ReviewsStatus;
  replies?: RepliesStatus;
  promo?: PromoStatus[];
  [section: string]: unknown;
}

export interface SupportStatus {
  sentAt: number | null;
  orders: number;
  note: string | null;
}

// The program writes the figures as numbers; the server may send number texts.
export interface WithdrawStatus {
  checkedAt: number | null;
  available: number | string | null;
  total: number | string | null;
  unit: string | null;
  note: string | null;
}

export interface RaiseStatus {
  gameId: number;
  nodes: string[];
  nextAt: number | null;
  lastRaisedAt: number | null;
  note: string | null;
}

export interface OnlineStatus {
  active: boolean;
  lastAt: number | null;
  note: string | null;
}

export interface ReviewsStatus {
  checkedAt: number | null;
  replied: number;
  note: string | null;
}

export interface RepliesStatus {
  active: boolean;
  replied: number;
  lastAt: number | null;
  note: string | null;
}

export interface PromoStatus {
  gameId: number;
  lastAt: number | null;
  nextAt: number | null;
  sent: number;
  note: string | null;
  problem: boolean;
}

export interface CloudView {
  connected: boolean;
  overview: unknown;
  error: string | null;
  checkedAt: number | null;
}

// ---- Answers of the program's server, passed on as it sent them

// A change the server took, with nothing more to say.
export interface ServerDone {
  ok?: boolean;
}

export interface TeamMember {
  id: string;
  name: string;
}
export interface TeamInvite {
  id: string;
  name: string;
  code: string;
  link?: string | null;
  expiresAt?: number | string | null;
}
export interface Team {
  members: TeamMember[];
  invites: TeamInvite[];
  max: number;
}

export interface BotLink {
  tgId: number | string;
  name?: string | null;
  username?: string | null;
  member?: string | { name?: string | null } | null;
  linkedAt?: number | null;
}
// The linked Telegram accounts; older servers answer the bare list.
export type BotLinks = { links?: BotLink[]; bot?: string | null } | BotLink[];
export interface BotLinkOffer {
  url?: string;
  expiresAt?: number | null;
}

export interface SheetView {
  connected: boolean;
  url: string | null;
  syncs?: number;
}

export interface Partner {
  id: string;
  name: string;
  share: number;
}

// "balance": money the business keeps on another platform, counted with its wallets.
export type EntryType = "invest" | "take" | "expense" | "asset" | "payout" | "sale" | "balance";

export interface Entry {
  id: string;
  type: EntryType;
  who?: string | null; // partner id
  amount: number;
  currency: string;
  note?: string | null;
  at: number; // unix seconds
  ref?: string | null; // the marketplace operation it sorts out
  removed?: boolean;
  sold?: number | "elsewhere" | null; // goods: the sale that took it
}

export interface Ledger {
  version: number;
  partners: Partner[];
  include: string[]; // the business's wallets
  terms: "shares" | "deposits";
  since: number;
  entries: Entry[];
  currency?: string; // "rub" when the server names none
}
// The ledger itself, or wrapped in "ledger".
export type LedgerAnswer = Ledger | { ledger?: Ledger | null } | null;

export interface Deal {
  plugin: string;
  code: string;
  title: string;
  buyer?: string | null;
  at: number; // unix seconds
  status: string;
  cost: number | null;
  costKind: string; // "exact", "rate", "unknown"
  sale: number;
  test?: boolean;
}
export interface Wallet {
  key: string;
  rub: number;
  fresh?: boolean;
}
export interface Books {
  deals: Deal[];
  wallets: Wallet[];
  days: { day: string; wallets: Record<string, number> | Wallet[] }[];
  errors?: { balances?: string | null; operations?: string | null } | null;
}

// Today's use of the free translation service.
export interface TranslatorQuota {
  used: number;
  limit: number;
  percent: number;
  exhausted: boolean;
}

// An automatic reply as it would go out, with the labels of the pieces it was made of.
export interface ReplyPreview {
  text: string | null;
  labels: string[];
}

// The seller's payout accounts and methods as the balance page offers them.
export interface WithdrawChannel {
  id: string;
  name: string;
  feeInfo: string;
  unit: string;
  walletName: string;
  wallets: string[];
}
export interface WithdrawAccount {
  id: string;
  name: string;
  unit: string;
  available: number;
  total: number;
  channels: WithdrawChannel[];
}
export interface WithdrawOptions {
  accounts: WithdrawAccount[];
  banks: { id: string; name: string; default: boolean }[];
}
export interface WithdrawPrepared {
  request: { currency: string; channel: string; wallet: string; bank: string | null; amount: number };
  available: number;
  total: number;
  unit: string;
  receive: number | null;
}
// What the marketplace confirmed it sent.
export interface WithdrawSent {
  wallet: string;
  amount: string;
  receive: string;
  bank: string | null;
  twofactor: boolean;
}

// The sales export saved in the downloads folder.
export interface SavedExport {
  path: string;
  name: string;
  rows: number;
}

// `account_currency`'s answer: the marketplace's own warning to confirm, or the switch done
// with the settings' amounts carried over at `converted.rate` (one unit of the old currency
// in the new one).
export interface CurrencyAnswer {
  state: "confirm" | "done";
  title?: string;
  text?: string;
  profile?: Profile;
  converted?: { from: string; to: string; rate: number } | null;
  note?: string | null;
}

// What the price guard would do to one lot now, as `dump_check` answers; also an entry of
// the automation status's "dump".
export interface DumpCheck {
  lotId: number;
  checkedAt: number | null;
  current: number | null;
  target: number | null;
  competitor: string | null;
  competitorPrice: number | null;
  competitors: number;
  receive: number | null;
  receiveMin: number | null;
  markup: number | null;
  changed: boolean;
  note: string;
}
