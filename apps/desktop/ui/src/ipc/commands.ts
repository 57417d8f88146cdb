// The argument object of every command the program answers, by command name. Keys are
// camelCase as the command table reads them; an optional key may be left out or null.
import type {
  AvailableUpdate,
  DumpCheck,
  CloudView,
  CurrencyAnswer,
  Invite,
  JournalEntry,
  Notice,
  Profile,
  ProxyAnswer,
  ProxyReport,
  ReplyPreview,
  Settings,
  StoredSettings,
  TraySnapshot,
  SavedExport,
  TranslatorQuota,
  UpdateStatus,
  WithdrawOptions,
  WithdrawPrepared,
  WithdrawSent,
} from "../lib/types";
import type { PanelBalance, PanelService, SmmStatus } from "../plugins/smm/model";
import type {
  GiftAnswers,
  TelegramPrices,
  TelegramQuote,
  TelegramStatus,
  TelegramTestAnswer,
  TgProxyCheck,
  TgProxyView,
  WalletBalance,
} from "../plugins/telegram/types";
import type { CatalogAnswer, SupplierStatus, TestPurchaseAnswer } from "../plugins/parts/answers";
import type { InventoryValueAnswer, SkinsQuoteAnswer, SkinsSearchAnswer } from "../plugins/skins/model";
import type { SkinsKeyState } from "../plugins/status";
import type { TradeCheckAnswer, TradeInventoryAnswer, TradeStatusView } from "../plugins/trade/model";
import type { AutomationStatus, Books, BotLinkOffer, BotLinks, LedgerAnswer, ServerDone, SheetView, Team, TeamInvite } from "../lib/types";
import type { RentBalance, RentCode, RentDescribe, RentKeyBalance, RentProduct, RentQuote, RentSession, RentStatus } from "../plugins/rent/types";
import type { CheckerStatus, Preview, Purchase, ResaleSource, SectionView as CheckerSectionView } from "../checker/types";
import type { EditorForm } from "../lots/editor/model";
import type {
  Analysis,
  BorrowResult,
  BulkOutcome,
  CatalogSection,
  CreateAnswer,
  HeldLot,
  LotItem,
  LotsView,
  LotsVisibility,
  MethodPrice,
  MyLot,
  PaymentMethod,
  RaiseOutcome,
  RentMarket,
  SaveAnswer,
  SmmMarket,
} from "../lots/types";
import type { FinanceSnapshot } from "../finance/rules";
import type { DashboardAnswer } from "../home/store";
import type { Peek } from "../plugins/promo/promo";
import type { CreateAnswer as AccountsCreateAnswer, History, PlanAnswer } from "../plugins/steam/upload";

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
  app_ready: null;
  invite_from_clipboard: string | null;
  invite_take: string | null;
  tray_hide: null;
  tray_open: null;
  tray_quit: null;
  tray_snapshot: TraySnapshot;
  net_ping: number;
  updates_check: UpdateStatus;
  updates_install: null;
  updates_startup: AvailableUpdate | null;
  updates_status: UpdateStatus;
  notices_clear: null;
  notices_list: Notice[];
  notices_read: null;
  open_zuvelo: null;
  auth_cancel_browser: null;
  auth_join: Profile;
  auth_login_with_browser: Profile;
  auth_login_with_key: Profile;
  auth_logout: null;
  auth_refresh: Profile;
  auth_restore: Profile | null;
  ban_recheck: { banned: boolean };
  ban_report: null;
  join_peek: Invite;
  settings_get: StoredSettings;
  settings_save: StoredSettings;
  egress_check: ProxyReport;
  egress_forget: ProxyAnswer;
  egress_recheck: ProxyAnswer;
  egress_release: ProxyAnswer;
  egress_save: ProxyAnswer;
  egress_status: ProxyAnswer;
  egress_use_account: ProxyAnswer;
  proxy_buy: null;
  // Server link, team, bot, sheet, ledger, automation, rentals
  automation_status: AutomationStatus;
  automation_journal: JournalEntry[];
  cloud_overview: CloudView | null;
  team_list: Partial<Team>;
  team_invite: TeamInvite;
  team_cancel: ServerDone;
  team_rename: ServerDone;
  team_remove: ServerDone;
  bot_link: BotLinkOffer;
  bot_links: BotLinks;
  bot_unlink: ServerDone;
  bot_open: null;
  sheet_get: SheetView;
  sheet_connect: ServerDone & { url?: string };
  sheet_sync: ServerDone & { syncs?: number };
  sheet_forget: ServerDone;
  sheet_open: null;
  ledger_get: LedgerAnswer;
  ledger_save: LedgerAnswer;
  rent_key_save: RentKeyBalance;
  rent_key_forget: RentStatus | null;
  rent_status: RentStatus | null;
  rent_balance: RentBalance | null;
  rent_products: RentProduct[] | null;
  rent_price: RentQuote | null;
  rent_extend_price: RentQuote | null;
  rent_describe: RentDescribe | null;
  rent_code: RentCode | null;
  rent_session: RentSession | null;
  rent_session_status: RentSession | null;
  // A rental action answers with the new status, or with what the server says of it.
  rent_extend: RentStatus | null;
  rent_resend: RentStatus | null;
  rent_terminate: RentStatus | null;
  rent_retry: RentStatus | null;
  books_view: Books | null;
  // Lots and market watching
  lots_editor: EditorForm;
  checker_section: CheckerSectionView;
  dump_check: DumpCheck;
  zuvelo_catalog: CatalogSection[];
  lots_cached: LotsView | null;
  lots_calc: MethodPrice[];
  lots_cancel: null;
  lots_delete: SaveAnswer;
  lots_list: LotsView;
  lots_methods: PaymentMethod[];
  lots_mine: MyLot[];
  lots_raise: RaiseOutcome;
  lots_remember: null;
  lots_save: SaveAnswer;
  lots_section: LotItem[];
  lots_upload_image: string;
  lots_borrow: BorrowResult;
  purchases_list: Purchase[];
  resale_mark: null;
  resale_source: ResaleSource;
  lots_create: CreateAnswer;
  lots_bulk: BulkOutcome;
  checker_preview: Preview;
  lots_market: Analysis;
  rent_market: RentMarket;
  smm_market: SmmMarket;
  lots_hide_all: LotsVisibility;
  lots_visibility: LotsVisibility;
  lots_held: HeldLot[] | null;
  checker_status: CheckerStatus;
  checker_clear: CheckerStatus;
  checker_buy: CheckerStatus;
  // Money, account import, chat
  dashboard_load: DashboardAnswer;
  accounts_cancel: null;
  accounts_create: AccountsCreateAnswer;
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
  gifts_call: GiftAnswers[GiftAction];
  gifts_open_apps: null;
  telegram_api_key: TelegramStatus;
  telegram_balance: WalletBalance;
  telegram_fragment_forget: TelegramStatus;
  telegram_fragment_login: TelegramStatus;
  telegram_wallet_forget: TelegramStatus;
  telegram_wallet_save: WalletBalance;
  tgproxy_check: TgProxyCheck;
  tgproxy_clear: TgProxyView;
  tgproxy_from_zuvelo: TgProxyView;
  tgproxy_save: TgProxyView;
  tgproxy_status: TgProxyView;
  telegram_resolve: TelegramStatus;
  telegram_retry: TelegramStatus;
  telegram_test: TelegramTestAnswer;
  telegram_prices: TelegramPrices;
  telegram_quote: TelegramQuote;
  telegram_status: TelegramStatus;
  smm_key_forget: SmmStatus | null;
  smm_key_save: PanelBalance;
  smm_open: null;
  smm_services: PanelService[];
  smm_retry: SmmStatus;
  smm_stop: SmmStatus;
  smm_attach: SmmStatus;
  smm_resolve: SmmStatus;
  smm_refund: SmmStatus;
  smm_balance: SmmStatus;
  smm_status: SmmStatus;
  // Steam and suppliers
  skins_inventory: InventoryValueAnswer;
  skins_key: SkinsKeyState | null;
  skins_key_forget: SkinsKeyState | null;
  skins_key_save: SkinsKeyState | null;
  skins_open: null;
  skins_quote: SkinsQuoteAnswer;
  skins_search: SkinsSearchAnswer;
  trade_connect: TradeCheckAnswer;
  trade_forget: TradeStatusView;
  trade_image: string;
  trade_status: TradeStatusView;
  trade_check: TradeCheckAnswer | null;
  trade_inventory: TradeInventoryAnswer;
  trade_retry: TradeStatusView;
  trade_cancel: TradeStatusView;
  trade_resolve: TradeStatusView;
  fox_connect: number;
  fox_forget: SupplierStatus;
  fox_open: null;
  fox_status: SupplierStatus;
  fox_catalog: CatalogAnswer;
  fox_balance: SupplierStatus | number;
  fox_check: SupplierStatus;
  fox_resend: SupplierStatus;
  fox_refund: SupplierStatus;
  fox_retry: SupplierStatus;
  fox_test: TestPurchaseAnswer;
  topup_connect: number;
  topup_forget: SupplierStatus;
  topup_open: null;
  topup_status: SupplierStatus;
  topup_catalog: CatalogAnswer;
  topup_balance: SupplierStatus | number;
  topup_resolve: SupplierStatus;
  topup_resend: SupplierStatus;
  topup_refund: SupplierStatus;
  topup_retry: SupplierStatus;
  topup_test: TestPurchaseAnswer;
}

// Every command has its answer type: one left out of CommandResults fails to compile here.
export type ResultOf<K extends CommandName> = CommandResults[K];
