#include "desktop/bridge/command_table.hpp"

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace zl::app {

namespace {

constexpr ArgSpec text(std::string_view key) {
    return {key, ArgType::Text};
}
constexpr ArgSpec opt_text(std::string_view key) {
    return {key, ArgType::Text, true};
}
constexpr ArgSpec u64(std::string_view key) {
    return {key, ArgType::U64};
}
constexpr ArgSpec opt_u64(std::string_view key) {
    return {key, ArgType::U64, true};
}
constexpr ArgSpec u32(std::string_view key) {
    return {key, ArgType::U32};
}
constexpr ArgSpec opt_i64(std::string_view key) {
    return {key, ArgType::I64, true};
}
constexpr ArgSpec f64(std::string_view key) {
    return {key, ArgType::F64};
}
constexpr ArgSpec boolean(std::string_view key) {
    return {key, ArgType::Bool};
}
constexpr ArgSpec opt_boolean(std::string_view key) {
    return {key, ArgType::Bool, true};
}
constexpr ArgSpec json(std::string_view key, std::string_view record = {}) {
    return {key, ArgType::Json, false, record};
}
constexpr ArgSpec opt_json(std::string_view key) {
    return {key, ArgType::Json, true};
}

constexpr CommandSpec make(std::string_view name, RunMode mode, int subsystem,
                           std::initializer_list<ArgSpec> args,
                           std::initializer_list<StateSpec> states) {
    CommandSpec spec{name, mode, subsystem};
    std::copy(args.begin(), args.end(), spec.arg_slots.begin());
    std::copy(states.begin(), states.end(), spec.state_slots.begin());
    return spec;
}

constexpr CommandSpec light(std::string_view name, int subsystem,
                            std::initializer_list<ArgSpec> args = {},
                            std::initializer_list<StateSpec> states = {}) {
    return make(name, RunMode::Light, subsystem, args, states);
}

constexpr CommandSpec task(std::string_view name, int subsystem,
                           std::initializer_list<ArgSpec> args = {},
                           std::initializer_list<StateSpec> states = {}) {
    return make(name, RunMode::Task, subsystem, args, states);
}

constexpr CommandSpec raw_task(std::string_view name, int subsystem) {
    CommandSpec spec = make(name, RunMode::Task, subsystem, {}, {});
    spec.raw_body = true;
    return spec;
}

constexpr std::array<CommandSpec, command_count> kCommands = {{
    light("app_ready", 1),
    light("automation_journal", 1, {}, {{"Automation", "state"}}),
    light("automation_status", 1, {}, {{"Automation", "state"}}),
    light("invite_from_clipboard", 1),
    light("invite_take", 1, {}, {{"DeepLinkState", "state"}}),
    task("net_ping", 1),
    light("notices_clear", 1, {}, {{"NoticeState", "state"}}),
    light("notices_list", 1, {}, {{"NoticeState", "state"}}),
    light("notices_read", 1, {}, {{"NoticeState", "state"}}),
    task("open_zuvelo", 1, {opt_text("path")}),
    light("tray_hide", 1),
    light("tray_open", 1, {opt_text("page")}),
    light("tray_quit", 1),
    task("tray_snapshot", 1),
    task("updates_check", 1),
    task("updates_install", 1),
    task("updates_startup", 1),
    light("updates_status", 1),
    light("settings_get", 3, {}, {{"SettingsState", "state"}}),
    task("settings_save", 3, {json("settings", "Settings")}, {{"SettingsState", "state"}}),
    task("egress_check", 5, {text("proxy")}),
    light("egress_forget", 5, {u64("id")}),
    task("egress_recheck", 5),
    light("egress_release", 5),
    task("egress_save", 5, {text("proxy")}),
    light("egress_status", 5),
    light("egress_use_account", 5, {u64("id")}),
    light("proxy_buy", 5),
    task("auth_cancel_browser", 6, {}, {{"AuthState", "state"}}),
    task("auth_join", 6, {text("code")}, {{"AuthState", "state"}}),
    task("auth_login_with_browser", 6, {}, {{"AuthState", "state"}}),
    task("auth_login_with_key", 6, {text("key")}, {{"AuthState", "state"}}),
    task("auth_logout", 6, {}, {{"AuthState", "state"}}),
    task("auth_refresh", 6, {}, {{"AuthState", "state"}}),
    task("auth_restore", 6, {}, {{"AuthState", "state"}}),
    task("ban_recheck", 6, {}, {{"AuthState", "state"}}),
    task("ban_report", 6, {opt_text("note")}),
    task("join_peek", 6, {text("code")}),
    task("bot_link", 7),
    task("bot_links", 7),
    light("bot_open", 7, {text("url")}),
    task("bot_unlink", 7, {json("tgId")}),
    task("cloud_overview", 7),
    task("team_cancel", 7, {text("id")}),
    task("team_invite", 7, {text("name")}),
    task("team_list", 7),
    task("team_remove", 7, {text("id")}),
    task("team_rename", 7, {text("id"), text("name")}),
    task("zuvelo_catalog", 8),
    task("lots_borrow", 8, {text("link")}),
    task("lots_bulk", 8, {json("items", "BulkItem list"), json("action", "BulkAction")},
         {{"LotsState", "state"}}),
    task("lots_cached", 8, {}, {{"LotsState", "state"}}),
    task("lots_calc", 8, {u64("nodeId"), f64("price")}),
    light("lots_cancel", 8, {}, {{"LotsState", "state"}}),
    task("lots_create", 8, {json("request", "NewLots")}, {{"LotsState", "state"}}),
    task("lots_delete", 8, {u64("offerId")}),
    task("lots_editor", 8, {opt_u64("offerId"), opt_u64("nodeId")}),
    task("lots_held", 8),
    task("lots_hide_all", 8, {boolean("hidden")}),
    task("lots_list", 8, {opt_boolean("full")}, {{"LotsState", "state"}}),
    task("lots_methods", 8, {u64("nodeId")}),
    task("lots_mine", 8),
    task("lots_raise", 8, {u64("gameId"), json("nodeIds")}),
    light("lots_remember", 8, {u64("nodeId")}, {{"LotsState", "state"}}),
    task("lots_save", 8, {json("values")}, {{"LotsState", "state"}}),
    task("lots_section", 8, {u64("nodeId")}),
    raw_task("lots_upload_image", 8),
    task("lots_visibility", 8),
    task("purchases_list", 8),
    task("resale_mark", 8, {text("order"), u64("lotId"), text("title")}),
    task("resale_source", 8, {text("order")}),
    task("account_currency", 9, {text("currency"), boolean("confirmed")}, {{"AuthState", "auth"}}),
    light("account_currency_cancel", 9),
    task("dashboard_load", 9, {boolean("refresh")}),
    task("finance_cached", 9, {}, {{"AuthState", "auth"}}),
    task("finance_export", 9, {text("from"), text("to")}, {{"AuthState", "auth"}}),
    task("finance_load", 9, {opt_i64("since")},
         {{"AuthState", "auth"}, {"FinanceState", "finance"}}),
    task("ledger_get", 9),
    task("ledger_save", 9, {json("ops")}),
    task("sheet_connect", 9, {text("key"), text("url")}),
    task("sheet_forget", 9),
    task("sheet_get", 9),
    light("sheet_open", 9, {text("url")}),
    task("sheet_sync", 9),
    task("withdraw_execute", 9, {json("request", "WithdrawRequest")}),
    task("withdraw_options", 9),
    task("withdraw_prepare", 9),
    task("checker_buy", 10, {u64("findId")}),
    task("checker_clear", 10),
    task("checker_preview", 10, {json("rule")}),
    task("checker_section", 10, {u64("nodeId")}),
    task("checker_status", 10),
    task("dump_check", 10, {json("lot")}),
    task("lots_market", 10, {json("query", "MarketQuery")}),
    task("rent_market", 10, {json("query", "RentMarketQuery")}),
    task("smm_market", 10, {json("query", "SmmMarketQuery")}),
    light("autoreply_preview", 11,
          {json("reply"), text("text"), boolean("firstContact"), boolean("away")}),
    task("promo_peek", 11, {u64("gameId")}),
    task("translate_text", 11, {text("text")}, {{"TranslateState", "state"}}),
    light("translator_status", 11, {}, {{"TranslateState", "state"}}),
    task("books_view", 12, {opt_i64("from"), opt_boolean("force")}),
    task("rent_balance", 12),
    task("rent_code", 12, {text("orderId")}),
    task("rent_describe", 12),
    task("rent_extend", 12, {text("orderId"), u32("hours")}),
    task("rent_extend_price", 12, {text("orderId"), u32("hours")}),
    task("rent_key_forget", 12),
    task("rent_key_save", 12, {text("key")}),
    task("rent_price", 12, {u64("productId"), u32("hours")}),
    task("rent_products", 12),
    task("rent_resend", 12, {text("orderId")}),
    task("rent_retry", 12, {text("orderId")}),
    task("rent_session", 12, {text("orderId"), text("task")}),
    task("rent_session_status", 12, {text("orderId"), text("task")}),
    task("rent_status", 12),
    task("rent_terminate", 12, {text("orderId")}),
    task("gifts_call", 13, {text("name"), opt_json("args")}),
    light("gifts_open_apps", 13),
    task("telegram_api_key", 13, {text("key")}),
    task("telegram_balance", 13),
    task("telegram_fragment_forget", 13),
    task("telegram_fragment_login", 13),
    task("telegram_prices", 13),
    task("telegram_quote", 13, {json("product", "Product"), text("username")}),
    task("telegram_resolve", 13, {text("orderId"), boolean("delivered")}),
    task("telegram_retry", 13, {text("orderId")}),
    task("telegram_status", 13),
    task("telegram_test", 13, {json("product", "Product"), text("username")}),
    task("telegram_wallet_forget", 13),
    task("telegram_wallet_save", 13, {text("mnemonic")}),
    task("tgproxy_check", 13, {text("proxy")}),
    task("tgproxy_clear", 13),
    task("tgproxy_from_zuvelo", 13),
    task("tgproxy_save", 13, {text("proxy")}),
    light("tgproxy_status", 13),
    task("smm_attach", 15, {text("orderId"), u64("panelOrder")}),
    task("smm_balance", 15),
    task("smm_key_forget", 15),
    task("smm_key_save", 15, {text("key")}),
    light("smm_open", 15, {text("page")}),
    task("smm_refund", 15, {text("orderId")}),
    task("smm_resolve", 15, {text("orderId")}),
    task("smm_retry", 15, {text("orderId")}),
    task("smm_services", 15, {boolean("fresh")}),
    task("smm_status", 15),
    task("smm_stop", 15, {text("orderId")}),
    task("skins_inventory", 16, {text("link")}),
    task("skins_key", 16),
    task("skins_key_forget", 16),
    task("skins_key_save", 16, {text("key")}),
    light("skins_open", 16, {text("name")}),
    task("skins_quote", 16, {text("name")}),
    task("skins_search", 16, {text("query")}),
    task("trade_cancel", 16, {text("orderId")}),
    task("trade_check", 16),
    task("trade_connect", 16, {json("connection")}),
    task("trade_forget", 16),
    task("trade_image", 16, {text("url")}),
    task("trade_inventory", 16, {boolean("fresh")}),
    task("trade_resolve", 16, {text("orderId")}),
    task("trade_retry", 16, {text("orderId")}),
    task("trade_status", 16),
    task("fox_balance", 17),
    task("fox_catalog", 17),
    task("fox_check", 17, {text("orderId")}),
    task("fox_connect", 17, {text("key")}),
    task("fox_forget", 17),
    light("fox_open", 17),
    task("fox_refund", 17, {text("orderId")}),
    task("fox_resend", 17, {text("orderId")}),
    task("fox_retry", 17, {text("orderId")}),
    task("fox_status", 17),
    task("fox_test", 17, {u64("productId")}),
    task("topup_balance", 17),
    task("topup_catalog", 17),
    task("topup_connect", 17, {text("username"), text("password")}),
    task("topup_forget", 17),
    light("topup_open", 17),
    task("topup_refund", 17, {text("orderId")}),
    task("topup_resend", 17, {text("orderId")}),
    task("topup_resolve", 17, {text("orderId"), boolean("delivered")}),
    task("topup_retry", 17, {text("orderId")}),
    task("topup_status", 17),
    task("topup_test", 17, {u64("serviceId"), f64("quantity"), opt_text("login")}),
    light("accounts_cancel", 18, {}, {{"AccountsState", "state"}}),
    task("accounts_create", 18, {json("request", "CreateRequest")},
         {{"AccountsState", "state"}, {"LotsState", "lotsState"}}),
    light("accounts_forget", 18, {}, {{"AccountsState", "state"}}),
    light("accounts_history", 18, {}, {{"AccountsState", "state"}}),
    task("accounts_plan", 18, {json("request", "PlanRequest")}, {{"AccountsState", "state"}}),
}};

// Shorter names first, then bytes, so a lookup never compares names of another length.
constexpr bool name_less(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

constexpr std::array<std::uint16_t, command_count> make_index() {
    std::array<std::uint16_t, command_count> index{};
    for (std::size_t i = 0; i < command_count; ++i) index[i] = static_cast<std::uint16_t>(i);
    std::sort(index.begin(), index.end(), [](std::uint16_t a, std::uint16_t b) {
        return name_less(kCommands[a].name, kCommands[b].name);
    });
    return index;
}

constexpr std::array<std::uint16_t, command_count> kByName = make_index();

constexpr bool names_unique() {
    for (std::size_t i = 1; i < command_count; ++i) {
        if (kCommands[kByName[i - 1]].name == kCommands[kByName[i]].name) return false;
    }
    return true;
}

constexpr std::size_t count_light() {
    std::size_t n = 0;
    for (const auto& spec : kCommands) n += spec.light() ? 1 : 0;
    return n;
}

static_assert(names_unique());
static_assert(count_light() == light_command_count);

template <class Slots>
constexpr std::size_t filled(const Slots& slots) {
    std::size_t n = 0;
    while (n < slots.size() && !slots[n].key.empty()) ++n;
    return n;
}

}  // namespace

std::span<const ArgSpec> CommandSpec::args() const {
    return {arg_slots.data(), filled(arg_slots)};
}

std::span<const StateSpec> CommandSpec::states() const {
    std::size_t n = 0;
    while (n < state_slots.size() && !state_slots[n].state.empty()) ++n;
    return {state_slots.data(), n};
}

std::span<const CommandSpec> command_specs() {
    return kCommands;
}

const CommandSpec* find_command_spec(std::string_view name) {
    auto it = std::lower_bound(
        kByName.begin(), kByName.end(), name,
        [](std::uint16_t i, std::string_view n) { return name_less(kCommands[i].name, n); });
    if (it == kByName.end() || kCommands[*it].name != name) return nullptr;
    return &kCommands[*it];
}

CommandTable::CommandTable() : light_(command_count), task_(command_count) {}

CommandTable::~CommandTable() = default;

std::size_t CommandTable::slot_for(std::string_view name, RunMode mode) const {
    const CommandSpec* spec = find_command_spec(name);
    if (!spec) throw std::logic_error("command " + std::string(name) + " is not in the table");
    if (spec->mode != mode) {
        throw std::logic_error("command " + std::string(name) +
                               " registered with the wrong "
                               "run mode");
    }
    auto slot = static_cast<std::size_t>(spec - kCommands.data());
    if (light_[slot] || task_[slot]) {
        throw std::logic_error("command " + std::string(name) + " registered twice");
    }
    return slot;
}

void CommandTable::add_light(std::string_view name, LightHandler handler) {
    if (!handler) throw std::logic_error("empty handler for " + std::string(name));
    light_[slot_for(name, RunMode::Light)] = std::move(handler);
}

void CommandTable::add_task(std::string_view name, TaskHandler handler) {
    if (!handler) throw std::logic_error("empty handler for " + std::string(name));
    task_[slot_for(name, RunMode::Task)] = std::move(handler);
}

void CommandTable::add_framework(std::string_view key, LightHandler handler) {
    if (!key.starts_with("plugin:")) {
        throw std::logic_error("framework key " + std::string(key) + " lacks \"plugin:\"");
    }
    if (!handler) throw std::logic_error("empty handler for " + std::string(key));
    if (!framework_.emplace(std::string(key), std::move(handler)).second) {
        throw std::logic_error("framework function " + std::string(key) + " registered twice");
    }
}

CommandTable::Entry CommandTable::find(std::string_view name) const {
    if (name.starts_with("plugin:")) {
        auto it = framework_.find(name);
        if (it == framework_.end()) return {};
        return Entry{nullptr, &it->second, nullptr};
    }
    const CommandSpec* spec = find_command_spec(name);
    if (!spec) return {};
    auto slot = static_cast<std::size_t>(spec - kCommands.data());
    if (light_[slot]) return Entry{spec, &light_[slot], nullptr};
    if (task_[slot]) return Entry{spec, nullptr, &task_[slot]};
    return {};
}

}  // namespace zl::app
