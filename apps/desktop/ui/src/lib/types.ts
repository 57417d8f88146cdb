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

// The automations' status panel: the server's status, or the program's own while none is known.
export type AutomationStatus = Record<string, unknown>;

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
