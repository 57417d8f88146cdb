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
