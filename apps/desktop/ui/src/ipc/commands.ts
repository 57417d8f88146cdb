// The argument object of every command the program answers, by command name. Keys are
// camelCase as the command table reads them; an optional key may be left out or null.
import type {
  AvailableUpdate,
  CloudView,
  CurrencyAnswer,
  Invite,
  JournalEntry,
  Notice,
  Profile,
  ProxyReport,
  ReplyPreview,
  ProxyView,
  Settings,
  TraySnapshot,
  SavedExport,
  TranslatorQuota,
  UpdateStatus,
  WithdrawOptions,
  WithdrawPrepared,
  WithdrawSent,
} from "../lib/types";
import type { FinanceSnapshot } from "../finance/rules";
import type { DashboardAnswer } from "../home/store";
import type { Peek } from "../plugins/promo/promo";
import type { CreateAnswer, History, PlanAnswer } from "../plugins/steam/upload";

type None = Record<string, never>;
type Opt<T> = T | null | undefined;
type Json = unknown;

export interface CommandArgs {
  // Start and window
  app_ready: None;
  automation_journal: None;
  automation_status: None;
  invite_from_clipboard: None;
  invite_take: None;
  net_ping: None;
  notices_clear: None;
  notices_list: None;
  notices_read: None;
  open_zuvelo: { path?: Opt<string> };
  tray_hide: None;
  tray_open: { page?: Opt<string> };
  tray_quit: None;
  tray_snapshot: None;
  updates_check: None;
  updates_install: None;
  updates_startup: None;
  updates_status: None;
  // Settings
  settings_get: None;
  settings_save: { settings: Settings };
  // Proxies
  egress_check: { proxy: string };
  egress_forget: { id: number };
  egress_recheck: None;
  egress_release: None;
  egress_save: { proxy: string };
  egress_status: None;
  egress_use_account: { id: number };
  proxy_buy: None;
  // Sign-in
  auth_cancel_browser: None;
  auth_join: { code: string };
  auth_login_with_browser: None;
  auth_login_with_key: { key: string };
  auth_logout: None;
  auth_refresh: None;
  auth_restore: None;
  ban_recheck: None;
  ban_report: { note?: Opt<string> };
  join_peek: { code: string };
  // Server link, team, bot
  bot_link: None;
  bot_links: None;
  bot_open: { url: string };
  bot_unlink: { tgId: Json };
  cloud_overview: None;
  team_cancel: { id: string };
  team_invite: { name: string };
  team_list: None;
  team_remove: { id: string };
  team_rename: { id: string; name: string };
  // Lots
  zuvelo_catalog: None;
  lots_borrow: { link: string };
  lots_bulk: { items: Json; action: Json };
  lots_cached: None;
  lots_calc: { nodeId: number; price: number };
  lots_cancel: None;
  lots_create: { request: Json };
  lots_delete: { offerId: number };
  lots_editor: { offerId?: Opt<number>; nodeId?: Opt<number> };
  lots_held: None;
  lots_hide_all: { hidden: boolean };
  lots_list: { full?: Opt<boolean> };
  lots_methods: { nodeId: number };
  lots_mine: None;
  lots_raise: { gameId: number; nodeIds: Json };
  lots_remember: { nodeId: number };
  lots_save: { values: Json };
  lots_section: { nodeId: number };
  lots_upload_image: None; // raw body: see uploadImage()
  lots_visibility: None;
  purchases_list: None;
  resale_mark: { order: string; lotId: number; title: string };
  resale_source: { order: string };
  // Money
  account_currency: { currency: string; confirmed: boolean };
  account_currency_cancel: None;
  dashboard_load: { refresh: boolean };
  finance_cached: None;
  finance_export: { from: string; to: string };
  finance_load: { since?: Opt<number> };
  ledger_get: None;
  ledger_save: { ops: Json };
  sheet_connect: { key: string; url: string };
  sheet_forget: None;
  sheet_get: None;
  sheet_open: { url: string };
  sheet_sync: None;
  withdraw_execute: { request: Json };
  withdraw_options: None;
  withdraw_prepare: None;
  // Market watching
  checker_buy: { findId: number };
  checker_clear: None;
  checker_preview: { rule: Json };
  checker_section: { nodeId: number };
  checker_status: None;
  dump_check: { lot: Json };
  lots_market: { query: Json };
  rent_market: { query: Json };
  smm_market: { query: Json };
  // Chat automation
  autoreply_preview: { reply: Json; text: string; firstContact: boolean; away: boolean };
  promo_peek: { gameId: number };
  translate_text: { text: string };
  translator_status: None;
  // Rentals
  books_view: { from?: Opt<number>; force?: Opt<boolean> };
  rent_balance: None;
  rent_code: { orderId: string };
  rent_describe: None;
  rent_extend: { orderId: string; hours: number };
  rent_extend_price: { orderId: string; hours: number };
  rent_key_forget: None;
  rent_key_save: { key: string };
  rent_price: { productId: number; hours: number };
  rent_products: None;
  rent_resend: { orderId: string };
  rent_retry: { orderId: string };
  rent_session: { orderId: string; task: string };
  rent_session_status: { orderId: string; task: string };
  rent_status: None;
  rent_terminate: { orderId: string };
  // Telegram delivery
  gifts_call: { name: GiftAction; args?: Opt<Json> };
  gifts_open_apps: None;
  telegram_api_key: { key: string };
  telegram_balance: None;
  telegram_fragment_forget: None;
  telegram_fragment_login: None;
  telegram_prices: None;
  telegram_quote: { product: Json; username: string };
  telegram_resolve: { orderId: string; delivered: boolean };
  telegram_retry: { orderId: string };
  telegram_status: None;
  telegram_test: { product: Json; username: string };
  telegram_wallet_forget: None;
  telegram_wallet_save: { mnemonic: string };
  tgproxy_check: { proxy: string };
  tgproxy_clear: None;
  tgproxy_from_zuvelo: None;
  tgproxy_save: { proxy: string };
  tgproxy_status: None;
  // SMM panel
  smm_attach: { orderId: string; panelOrder: number };
  smm_balance: None;
  smm_key_forget: None;
  smm_key_save: { key: string };
  smm_open: { page: string };
  smm_refund: { orderId: string };
  smm_resolve: { orderId: string };
  smm_retry: { orderId: string };
  smm_services: { fresh: boolean };
  smm_status: None;
  smm_stop: { orderId: string };
  // Steam trade and skins
  skins_inventory: { link: string };
  skins_key: None;
  skins_key_forget: None;
  skins_key_save: { key: string };
  skins_open: { name: string };
  skins_quote: { name: string };
  skins_search: { query: string };
  trade_cancel: { orderId: string };
  trade_check: None;
  trade_connect: { connection: Json };
  trade_forget: None;
  trade_image: { url: string };
  trade_inventory: { fresh: boolean };
  trade_resolve: { orderId: string };
  trade_retry: { orderId: string };
  trade_status: None;
  // Suppliers
  fox_balance: None;
  fox_catalog: None;
  fox_check: { orderId: string };
  fox_connect: { key: string };
  fox_forget: None;
  fox_open: None;
  fox_refund: { orderId: string };
  fox_resend: { orderId: string };
  fox_retry: { orderId: string };
  fox_status: None;
  fox_test: { productId: number };
  topup_balance: None;
  topup_catalog: None;
  topup_connect: { username: string; password: string };
  topup_forget: None;
  topup_open: None;
  topup_refund: { orderId: string };
  topup_resend: { orderId: string };
  topup_resolve: { orderId: string; delivered: boolean };
  topup_retry: { orderId: string };
  topup_status: None;
  topup_test: { serviceId: number; quantity: number; login?: Opt<string> };
  // Account import
  accounts_cancel: None;
  accounts_create: { request: Json };
  accounts_forget: None;
  accounts_history: None;
  accounts_plan: { request: Json };
}

export type CommandName = keyof CommandArgs;

// Commands whose argument object may be left out.
export type NoArgCommand = {
  [K in CommandName]: CommandArgs[K] extends None ? K : never;
}[CommandName];

// The remote gift actions carried by gifts_call.
export type GiftAction =
  | "gifts.status"
  | "gifts.login_start"
  | "gifts.login_code"
  | "gifts.login_password"
  | "gifts.login_cancel"
  | "gifts.forget"
  | "gifts.catalog"
  | "gifts.balance"
  | "gifts.sticker"
  | "gifts.inventory"
  | "gifts.nft_value"
  | "gifts.check"
  | "gifts.test"
  | "gifts.retry"
  | "gifts.resolve";

// The commands that sign in: an "unauthorized" answer from them is the answer itself, not
// a lost session.
export const SIGN_IN_COMMANDS: ReadonlySet<string> = new Set(["auth_restore", "auth_login_with_key", "auth_login_with_browser", "auth_join", "join_peek"]);

// What every command answers with, as the program declares it (checked against the
// declarations by ui/scripts/command-types.mjs through the program's tests).
export interface CommandResults {
  // Start, window, settings, sign-in, proxies, updates, notices
  settings_get: Settings;
  settings_save: Settings | null;
  updates_status: UpdateStatus;
  updates_check: UpdateStatus;
  updates_startup: AvailableUpdate | null;
  auth_restore: Profile | null;
  auth_login_with_key: Profile;
  auth_login_with_browser: Profile;
  auth_join: Profile;
  auth_refresh: Profile;
  egress_status: ProxyView;
  egress_check: ProxyReport;
  notices_list: Notice[];
  net_ping: number;
  invite_take: string | null;
  invite_from_clipboard: string | null;
  join_peek: Invite;
  tray_snapshot: TraySnapshot;
  // Server link, team, bot, sheet, ledger, automation, rentals
  automation_status: Record<string, unknown>;
  automation_journal: JournalEntry[];
  cloud_overview: CloudView;
  // Lots and market watching
  // Money, account import, chat
  dashboard_load: DashboardAnswer;
  accounts_cancel: null;
  accounts_create: CreateAnswer;
  accounts_forget: History;
  accounts_history: History;
  accounts_plan: PlanAnswer;
  account_currency: CurrencyAnswer;
  account_currency_cancel: null;
  autoreply_preview: ReplyPreview;
  promo_peek: Peek;
  translate_text: string;
  translator_status: TranslatorQuota;
  finance_cached: FinanceSnapshot | null;
  finance_export: SavedExport;
  finance_load: FinanceSnapshot;
  withdraw_execute: WithdrawSent;
  withdraw_options: WithdrawOptions;
  withdraw_prepare: WithdrawPrepared;
  // Telegram and SMM
  // Steam and suppliers
}

export type ResultOf<K extends CommandName> = K extends keyof CommandResults ? CommandResults[K] : unknown;
