// Records the interface reads from the program's answers and events.

export interface AppError {
  kind: string;
  message: string;
}

export interface Profile {
  id: number;
  username: string;
  avatarUrl?: string | null;
  balance?: string | null;
  currency?: string | null;
  activeSales?: number | null;
  activePurchases?: number | null;
  unreadChats?: number | null;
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
  body?: string | string[] | null;
  link?: string | null;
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

export interface CloudView {
  connected: boolean;
  overview: unknown;
  error: string | null;
  checkedAt: number | null;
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

// The account as the program reads it from the marketplace's page header.
export interface ProfileCard {
  id: number;
  username: string;
  avatarUrl: string | null;
  balance: string;
  currency: string;
  activeSales: number;
  activePurchases: number;
  unreadChats: number;
}

// `account_currency`'s answer: the marketplace's own warning to confirm, or the switch done
// with the settings' amounts carried over at `converted.rate` (one unit of the old currency
// in the new one).
export interface CurrencyAnswer {
  state: "confirm" | "done";
  title?: string;
  text?: string;
  profile?: ProfileCard;
  converted?: { from: string; to: string; rate: number } | null;
  note?: string | null;
}
