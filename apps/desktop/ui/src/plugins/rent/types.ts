// What the program's server answers for the rental plugin, as far as the pages read it.

// The plugin's status; a status without a key (null, or false from older servers) has
// nothing loaded through it.
export interface RentStatus {
  key?: boolean | null;
  jobs?: unknown[];
  paused?: unknown[];
  credits?: unknown[];
}

export interface RentProduct {
  id: number;
  name: string;
  minHours?: number | null;
  availableAccounts?: number | null;
}

// The supplier's balance as the server reads it.
export interface RentBalance {
  balanceUsd?: number | null;
  balanceRub?: number | null;
  username?: string | null;
}

// The balance the program itself read when the key was saved.
export interface RentKeyBalance {
  balanceUsd: number;
  balanceRub: number;
  username: string;
}

// A rental's or an extension's price, in roubles and in dollars.
export interface RentQuote {
  totalRub: number;
  totalUsd: number;
  estimated?: boolean;
}

export interface RentCode {
  code?: string | null;
  expiresIn?: number | null;
  error?: string | null;
}

// A password change or a sign-out of every session, started or polled.
export interface RentSession {
  done?: boolean;
  failed?: boolean;
  message?: string | null;
  status?: string | null;
}

export interface RentDescribe {
  started?: boolean;
  lots?: number;
}
