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

constexpr CommandSpec make(std::string_view name, RunMode mode, std::initializer_list<ArgSpec> args,
                           std::initializer_list<StateSpec> states) {
    CommandSpec spec{name, mode};
    std::copy(args.begin(), args.end(), spec.arg_slots.begin());
    std::copy(states.begin(), states.end(), spec.state_slots.begin());
    return spec;
}

constexpr CommandSpec light(std::string_view name, std::initializer_list<ArgSpec> args = {},
                            std::initializer_list<StateSpec> states = {}) {
    return make(name, RunMode::Light, args, states);
}

constexpr CommandSpec task(std::string_view name, std::initializer_list<ArgSpec> args = {},
                           std::initializer_list<StateSpec> states = {}) {
    return make(name, RunMode::Task, args, states);
}

constexpr CommandSpec raw_task(std::string_view name) {
    CommandSpec spec = make(name, RunMode::Task, {}, {});
    spec.raw_body = true;
    return spec;
}

constexpr std::array<CommandSpec, command_count> kCommands = {{
    light("app_ready"),
    light("automation_journal", {}, {{"Automation", "state"}}),
    light("automation_status", {}, {{"Automation", "state"}}),
    light("invite_from_clipboard"),
    light("invite_take", {}, {{"DeepLinkState", "state"}}),
    task("net_ping"),
    light("notices_clear", {}, {{"NoticeState", "state"}}),
    light("notices_list", {}, {{"NoticeState", "state"}}),
    light("notices_read", {}, {{"NoticeState", "state"}}),
    task("open_zuvelo", {opt_text("path")}),
    light("tray_hide"),
    light("tray_open", {opt_text("page")}),
    light("tray_quit"),
    task("tray_snapshot"),
    task("updates_check"),
    task("updates_install"),
    task("updates_startup"),
    light("updates_status"),
    light("settings_get", {}, {{"SettingsState", "state"}}),
    task("settings_save", {json("settings", "Settings")}, {{"SettingsState", "state"}}),
    task("egress_check", {text("proxy")}),
    light("egress_forget", {u64("id")}),
    task("egress_recheck"),
    light("egress_release"),
    task("egress_save", {text("proxy")}),
    light("egress_status"),
    light("egress_use_account", {u64("id")}),
    light("proxy_buy"),
    task("auth_cancel_browser", {}, {{"AuthState", "state"}}),
    task("auth_join", {text("code")}, {{"AuthState", "state"}}),
    task("auth_login_with_browser", {}, {{"AuthState", "state"}}),
    task("auth_login_with_key", {text("key")}, {{"AuthState", "state"}}),
    task("auth_logout", {}, {{"AuthState", "state"}}),
    task("auth_refresh", {}, {{"AuthState", "state"}}),
    task("auth_restore", {}, {{"AuthState", "state"}}),
    task("ban_recheck", {}, {{"AuthState", "state"}}),
    task("ban_report", {opt_text("note")}),
    task("join_peek", {text("code")}),
    task("bot_link"),
    task("bot_links"),
    light("bot_open", {text("url")}),
    task("bot_unlink", {json("tgId")}),
    task("cloud_overview"),
    task("team_cancel", {text("id")}),
    task("team_invite", {text("name")}),
    task("team_list"),
    task("team_remove", {text("id")}),
    task("team_rename", {text("id"), text("name")}),
    task("zuvelo_catalog"),
    task("lots_borrow", {text("link")}),
    task("lots_bulk", {json("items", "BulkItem list"), json("action", "BulkAction")},
         {{"LotsState", "state"}}),
    task("lots_cached", {}, {{"LotsState", "state"}}),
    task("lots_calc", {u64("nodeId"), f64("price")}),
    light("lots_cancel", {}, {{"LotsState", "state"}}),
    task("lots_create", {json("request", "NewLots")}, {{"LotsState", "state"}}),
    task("lots_delete", {u64("offerId")}),
    task("lots_editor", {opt_u64("offerId"), opt_u64("nodeId")}),
    task("lots_held"),
    task("lots_hide_all", {boolean("hidden")}),
    task("lots_list", {opt_boolean("full")}, {{"LotsState", "state"}}),
    task("lots_methods", {u64("nodeId")}),
    task("lots_mine"),
    task("lots_raise", {u64("gameId"), json("nodeIds")}),
    light("lots_remember", {u64("nodeId")}, {{"LotsState", "state"}}),
    task("lots_save", {json("values")}, {{"LotsState", "state"}}),
    task("lots_section", {u64("nodeId")}),
    raw_task("lots_upload_image"),
    task("lots_visibility"),
    task("purchases_list"),
    task("resale_mark", {text("order"), u64("lotId"), text("title")}),
    task("resale_source", {text("order")}),
    task("account_currency", {text("currency"), boolean("confirmed")}, {{"AuthState", "auth"}}),
    light("account_currency_cancel"),
    task("dashboard_load", {boolean("refresh")}),
    task("finance_cached", {}, {{"AuthState", "auth"}}),
    task("finance_export", {text("from"), text("to")}, {{"AuthState", "auth"}}),
    task("finance_load", {opt_i64("since")}, {{"AuthState", "auth"}, {"FinanceState", "finance"}}),
    task("ledger_get"),
    task("ledger_save", {json("ops")}),
    task("sheet_connect", {text("key"), text("url")}),
    task("sheet_forget"),
    task("sheet_get"),
    light("sheet_open", {text("url")}),
    task("sheet_sync"),
    task("withdraw_execute", {json("request", "WithdrawRequest")}),
    task("withdraw_options"),
    task("withdraw_prepare"),
    task("checker_buy", {u64("findId")}),
    task("checker_clear"),
    task("checker_preview", {json("rule")}),
    task("checker_section", {u64("nodeId")}),
    task("checker_status"),
    task("dump_check", {json("lot")}),
    task("lots_market", {json("query", "MarketQuery")}),
    task("rent_market", {json("query", "RentMarketQuery")}),
    task("smm_market", {json("query", "SmmMarketQuery")}),
    light("autoreply_preview",
          {json("reply"), text("text"), boolean("firstContact"), boolean("away")}),
    task("promo_peek", {u64("gameId")}),
    task("translate_text", {text("text")}, {{"TranslateState", "state"}}),
    light("translator_status", {}, {{"TranslateState", "state"}}),
    task("books_view", {opt_i64("from"), opt_boolean("force")}),
    task("rent_balance"),
    task("rent_code", {text("orderId")}),
    task("rent_describe"),
    task("rent_extend", {text("orderId"), u32("hours")}),
    task("rent_extend_price", {text("orderId"), u32("hours")}),
    task("rent_key_forget"),
    task("rent_key_save", {text("key")}),
    task("rent_price", {u64("productId"), u32("hours")}),
    task("rent_products"),
    task("rent_resend", {text("orderId")}),
    task("rent_retry", {text("orderId")}),
    task("rent_session", {text("orderId"), text("task")}),
    task("rent_session_status", {text("orderId"), text("task")}),
    task("rent_status"),
    task("rent_terminate", {text("orderId")}),
    task("gifts_call", {text("name"), opt_json("args")}),
    light("gifts_open_apps"),
    task("telegram_api_key", {text("key")}),
    task("telegram_balance"),
    task("telegram_fragment_forget"),
    task("telegram_fragment_login"),
    task("telegram_prices"),
    task("telegram_quote", {json("product", "Product"), text("username")}),
    task("telegram_resolve", {text("orderId"), boolean("delivered")}),
    task("telegram_retry", {text("orderId")}),
    task("telegram_status"),
    task("telegram_test", {json("product", "Product"), text("username")}),
    task("telegram_wallet_forget"),
    task("telegram_wallet_save", {text("mnemonic")}),
    task("tgproxy_check", {text("proxy")}),
    task("tgproxy_clear"),
    task("tgproxy_from_zuvelo"),
    task("tgproxy_save", {text("proxy")}),
    light("tgproxy_status"),
    task("smm_attach", {text("orderId"), u64("panelOrder")}),
    task("smm_balance"),
    task("smm_key_forget"),
    task("smm_key_save", {text("key")}),
    light("smm_open", {text("page")}),
    task("smm_refund", {text("orderId")}),
    task("smm_resolve", {text("orderId")}),
    task("smm_retry", {text("orderId")}),
    task("smm_services", {boolean("fresh")}),
    task("smm_status"),
    task("smm_stop", {text("orderId")}),
    task("skins_inventory", {text("link")}),
    task("skins_key"),
    task("skins_key_forget"),
    task("skins_key_save", {text("key")}),
    light("skins_open", {text("name")}),
    task("skins_quote", {text("name")}),
    task("skins_search", {text("query")}),
    task("trade_cancel", {text("orderId")}),
    task("trade_check"),
    task("trade_connect", {json("connection")}),
    task("trade_forget"),
    task("trade_image", {text("url")}),
    task("trade_inventory", {boolean("fresh")}),
    task("trade_resolve", {text("orderId")}),
    task("trade_retry", {text("orderId")}),
    task("trade_status"),
    task("fox_balance"),
    task("fox_catalog"),
    task("fox_check", {text("orderId")}),
    task("fox_connect", {text("key")}),
    task("fox_forget"),
    light("fox_open"),
    task("fox_refund", {text("orderId")}),
    task("fox_resend", {text("orderId")}),
    task("fox_retry", {text("orderId")}),
    task("fox_status"),
    task("fox_test", {u64("productId")}),
    task("topup_balance"),
    task("topup_catalog"),
    task("topup_connect", {text("username"), text("password")}),
    task("topup_forget"),
    light("topup_open"),
    task("topup_refund", {text("orderId")}),
    task("topup_resend", {text("orderId")}),
    task("topup_resolve", {text("orderId"), boolean("delivered")}),
    task("topup_retry", {text("orderId")}),
    task("topup_status"),
    task("topup_test", {u64("serviceId"), f64("quantity"), opt_text("login")}),
    light("accounts_cancel", {}, {{"AccountsState", "state"}}),
    task("accounts_create", {json("request", "CreateRequest")},
         {{"AccountsState", "state"}, {"LotsState", "lotsState"}}),
    light("accounts_forget", {}, {{"AccountsState", "state"}}),
    light("accounts_history", {}, {{"AccountsState", "state"}}),
    task("accounts_plan", {json("request", "PlanRequest")}, {{"AccountsState", "state"}}),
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
