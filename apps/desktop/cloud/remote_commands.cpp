#include "desktop/cloud/remote_commands.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

#include "autopilot/product.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/server_road.hpp"

namespace zl::app {

namespace {

// A test order's quantity is a float to the server: 3 goes up as 3.0.
JsonValue topup_test_arguments(const RemoteCommand& row, const CommandContext& ctx) {
    JsonValue args = remote_arguments(row, ctx);
    args["quantity"] = ctx.f64("quantity");
    return args;
}

// The plain check never signs in anew; only trade_connect asks for that.
JsonValue trade_check_arguments(const RemoteCommand&, const CommandContext&) {
    return {{"login", false}};
}

// A Telegram product goes up in its written form, "kind" first, whatever order the call
// gave; one its reader refuses is refused before anything is sent.
JsonValue telegram_product_arguments(const RemoteCommand& row, const CommandContext& ctx) {
    auto product = autopilot::read_product_value(nlohmann::json(ctx.record("product")));
    if (!product) ctx.refuse_arg("product", product.error().message());
    JsonValue args = remote_arguments(row, ctx);
    args["product"] = autopilot::product_to_value(*product);
    return args;
}

constexpr RemoteCommand rows[] = {
    {"lots_hide_all", "lots.hide_all", false, {"hidden"}},
    {"lots_visibility", "lots.visibility", false, {}},
    {"lots_held", "lots.held", false, {}},
    {"rent_session", "rent.session", true, {"orderId", "task"}},
    {"rent_session_status", "rent.session_status", false, {"orderId", "task"}},
    {"rent_extend_price", "rent.extend_price", false, {"orderId", "hours"}},
    {"rent_extend", "rent.extend", true, {"orderId", "hours"}},
    {"rent_terminate", "rent.terminate", false, {"orderId"}},
    {"rent_resend", "rent.resend", false, {"orderId"}},
    {"rent_code", "rent.code", false, {"orderId"}},
    {"rent_retry", "rent.retry", false, {"orderId"}},
    {"rent_status", "rent.status", false, {}},
    {"rent_balance", "rent.balance", false, {}},
    {"rent_products", "rent.products", false, {}},
    {"rent_price", "rent.price", false, {"productId", "hours"}},
    {"books_view", "books.view", false, {"from", "force"}},
    {"rent_describe", "rent.describe", true, {}},
    {"smm_retry", "smm.retry", false, {"orderId"}},
    {"smm_stop", "smm.stop", false, {"orderId"}},
    {"smm_attach", "smm.attach", false, {"orderId", "panelOrder"}},
    {"smm_resolve", "smm.resolve", false, {"orderId"}},
    {"smm_refund", "smm.refund", true, {"orderId"}},
    {"smm_balance", "smm.balance", false, {}},
    {"smm_status", "smm.status", false, {}},
    {"checker_status", "checker.status", false, {}},
    {"checker_clear", "checker.clear", false, {}},
    {"checker_buy", "checker.buy", true, {"findId"}},
    {"topup_status", "topup.status", false, {}},
    {"topup_catalog", "topup.catalog", false, {}},
    {"topup_balance", "topup.balance", false, {}},
    {"topup_resolve", "topup.resolve", true, {"delivered", "orderId"}},
    {"topup_resend", "topup.resend", true, {"orderId"}},
    {"topup_refund", "topup.refund", true, {"orderId"}},
    {"topup_retry", "topup.retry", true, {"orderId"}},
    {"topup_test", "topup.test", true, {"login", "quantity", "serviceId"}, topup_test_arguments},
    {"fox_status", "fox.status", false, {}},
    {"fox_catalog", "fox.catalog", false, {}},
    {"fox_balance", "fox.balance", false, {}},
    {"fox_check", "fox.check", true, {"orderId"}},
    {"fox_resend", "fox.resend", true, {"orderId"}},
    {"fox_refund", "fox.refund", true, {"orderId"}},
    {"fox_retry", "fox.retry", true, {"orderId"}},
    {"fox_test", "fox.test", true, {"productId"}},
    {"trade_status", "trade.status", false, {}},
    {"trade_check", "trade.check", false, {}, trade_check_arguments},
    {"trade_inventory", "trade.inventory", false, {"fresh"}},
    {"trade_retry", "trade.retry", false, {"orderId"}},
    {"trade_cancel", "trade.cancel", false, {"orderId"}},
    {"trade_resolve", "trade.resolve", false, {"orderId"}},
    {"telegram_resolve", "telegram.resolve", false, {"orderId", "delivered"}},
    {"telegram_retry", "telegram.retry", false, {"orderId"}},
    {"telegram_test", "telegram.test", false, {"product", "username"}, telegram_product_arguments},
    {"telegram_prices", "telegram.prices", false, {}},
    {"telegram_quote",
     "telegram.quote",
     false,
     {"product", "username"},
     telegram_product_arguments},
    {"telegram_status", "telegram.status", false, {}},
};

}  // namespace

std::span<const RemoteCommand> remote_commands() {
    return rows;
}

JsonValue remote_arguments(const RemoteCommand& row, const CommandContext& ctx) {
    JsonValue args = JsonValue::object();
    for (const std::string_view key : row.keys) {
        if (key.empty()) break;
        const JsonValue* value = ctx.opt_json(key);
        args[std::string(key)] = value ? *value : JsonValue(nullptr);
    }
    return args;
}

JsonValue remote_body(const RemoteCommand& row, const CommandContext& ctx) {
    return row.build ? row.build(row, ctx) : remote_arguments(row, ctx);
}

void register_remote_commands(CommandTable& table, AppContext& app) {
    for (const RemoteCommand& row : rows) {
        table.add_task(row.command, [&app, &row](CommandContext& ctx) -> CommandTask {
            JsonValue args = remote_body(row, ctx);
            return forward(app, std::string(row.action), std::move(args), row.owner_only);
        });
    }
}

}  // namespace zl::app
