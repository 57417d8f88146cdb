/*
 * Turns interface commands into calls that the server carries out. The rows table ties each
 * command name to a remote action, an owner-only flag and the argument keys to pass on.
 * register_remote_commands adds one task per row; when invoked, the task builds its arguments
 * through remote_body and hands them to forward, which does the owner check and the sending. Three
 * builders cover the rows whose arguments differ from what the call gave. Arguments are built
 * before forward is called, so a refused argument costs no request.
 */
#include "desktop/cloud/remote_commands.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

#include "autopilot/product.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/commands.hpp"
#include "desktop/cloud/server_road.hpp"

namespace zl::app {

namespace {

// A test order's quantity is a float to the server: 3 goes up as 3.0.
JsonValue topup_test_arguments(const RemoteCommand& row, const CommandContext& ctx) {
    // Starts from the plain copy, so login and serviceId keep the common rule, including null for
    // a login that was not given.
    JsonValue args = remote_arguments(row, ctx);
    // Replaces the copied value under the same key. A call with the integer 3 had put an integer
    // here; the double read through ctx.f64 is what makes the JSON text 3.0.
    args["quantity"] = ctx.f64("quantity");
    return args;
}

// The plain check never signs in anew; only trade_connect asks for that.
JsonValue trade_check_arguments(const RemoteCommand&, const CommandContext&) {
    // The nested braces make an object with one key, not an array. The row lists no keys, so
    // nothing from the call is merged in.
    return {{"login", false}};
}

// A Telegram product goes up in its written form, "kind" first, whatever order the call
// gave; one its reader refuses is refused before anything is sent.
JsonValue telegram_product_arguments(const RemoteCommand& row, const CommandContext& ctx) {
    // Reading comes first, so that a bad product is refused before any arguments are put together.
    auto product = autopilot::read_product_value(nlohmann::json(ctx.record("product")));
    // refuse_arg is relied on to leave this function: the lines below dereference product without
    // another check.
    if (!product) ctx.refuse_arg("product", product.error().message());
    JsonValue args = remote_arguments(row, ctx);
    // Overwrites the call's own record with the rewritten one, while username stays as
    // remote_arguments copied it.
    args["product"] = autopilot::product_to_value(*product);
    return args;
}

// Columns are the command, the server's action, owner_only, the keys and an optional builder.
// Command names are taken from decl at compile time, so a renamed command follows by itself, but
// the keys are plain strings to be matched to the declared arguments by hand. owner_only is chosen
// per row and does not follow writing(): smm_stop is a writing command open to team members,
// fox_check is neither.
constexpr RemoteCommand rows[] = {
    {decl::lots_hide_all.spec.name, "lots.hide_all", false, {"hidden"}},
    {decl::lots_visibility.spec.name, "lots.visibility", false, {}},
    {decl::lots_held.spec.name, "lots.held", false, {}},
    {decl::rent_session.spec.name, "rent.session", true, {"orderId", "task"}},
    {decl::rent_session_status.spec.name, "rent.session_status", false, {"orderId", "task"}},
    {decl::rent_extend_price.spec.name, "rent.extend_price", false, {"orderId", "hours"}},
    {decl::rent_extend.spec.name, "rent.extend", true, {"orderId", "hours"}},
    {decl::rent_terminate.spec.name, "rent.terminate", false, {"orderId"}},
    {decl::rent_resend.spec.name, "rent.resend", false, {"orderId"}},
    {decl::rent_code.spec.name, "rent.code", false, {"orderId"}},
    {decl::rent_retry.spec.name, "rent.retry", false, {"orderId"}},
    {decl::rent_status.spec.name, "rent.status", false, {}},
    {decl::rent_balance.spec.name, "rent.balance", false, {}},
    {decl::rent_products.spec.name, "rent.products", false, {}},
    {decl::rent_price.spec.name, "rent.price", false, {"productId", "hours"}},
    {decl::books_view.spec.name, "books.view", false, {"from", "force"}},
    {decl::rent_describe.spec.name, "rent.describe", true, {}},
    {decl::smm_retry.spec.name, "smm.retry", false, {"orderId"}},
    {decl::smm_stop.spec.name, "smm.stop", false, {"orderId"}},
    {decl::smm_attach.spec.name, "smm.attach", false, {"orderId", "panelOrder"}},
    {decl::smm_resolve.spec.name, "smm.resolve", false, {"orderId"}},
    {decl::smm_refund.spec.name, "smm.refund", true, {"orderId"}},
    {decl::smm_balance.spec.name, "smm.balance", false, {}},
    {decl::smm_status.spec.name, "smm.status", false, {}},
    {decl::checker_status.spec.name, "checker.status", false, {}},
    {decl::checker_clear.spec.name, "checker.clear", false, {}},
    {decl::checker_buy.spec.name, "checker.buy", true, {"findId"}},
    {decl::topup_status.spec.name, "topup.status", false, {}},
    {decl::topup_catalog.spec.name, "topup.catalog", false, {}},
    {decl::topup_balance.spec.name, "topup.balance", false, {}},
    {decl::topup_resolve.spec.name, "topup.resolve", true, {"delivered", "orderId"}},
    {decl::topup_resend.spec.name, "topup.resend", true, {"orderId"}},
    {decl::topup_refund.spec.name, "topup.refund", true, {"orderId"}},
    {decl::topup_retry.spec.name, "topup.retry", true, {"orderId"}},
    {decl::topup_test.spec.name,
     "topup.test",
     true,
     {"login", "quantity", "serviceId"},
     topup_test_arguments},
    {decl::fox_status.spec.name, "fox.status", false, {}},
    {decl::fox_catalog.spec.name, "fox.catalog", false, {}},
    {decl::fox_balance.spec.name, "fox.balance", false, {}},
    {decl::fox_check.spec.name, "fox.check", true, {"orderId"}},
    {decl::fox_resend.spec.name, "fox.resend", true, {"orderId"}},
    {decl::fox_refund.spec.name, "fox.refund", true, {"orderId"}},
    {decl::fox_retry.spec.name, "fox.retry", true, {"orderId"}},
    {decl::fox_test.spec.name, "fox.test", true, {"productId"}},
    {decl::trade_status.spec.name, "trade.status", false, {}},
    {decl::trade_check.spec.name, "trade.check", false, {}, trade_check_arguments},
    {decl::trade_inventory.spec.name, "trade.inventory", false, {"fresh"}},
    {decl::trade_retry.spec.name, "trade.retry", false, {"orderId"}},
    {decl::trade_cancel.spec.name, "trade.cancel", false, {"orderId"}},
    {decl::trade_resolve.spec.name, "trade.resolve", false, {"orderId"}},
    {decl::telegram_resolve.spec.name, "telegram.resolve", false, {"orderId", "delivered"}},
    {decl::telegram_retry.spec.name, "telegram.retry", false, {"orderId"}},
    {decl::telegram_test.spec.name,
     "telegram.test",
     false,
     {"product", "username"},
     telegram_product_arguments},
    {decl::telegram_prices.spec.name, "telegram.prices", false, {}},
    {decl::telegram_quote.spec.name,
     "telegram.quote",
     false,
     {"product", "username"},
     telegram_product_arguments},
    {decl::telegram_status.spec.name, "telegram.status", false, {}},
};

}  // namespace

// The span points into a table with static storage, so it stays valid for the whole run and
// callers need not copy it.
std::span<const RemoteCommand> remote_commands() {
    return rows;
}

// Walks the row's keys and copies each value out of the call. For rent_session with order 7 and
// task "x" the result is {"orderId": 7, "task": "x"}, given that the call holds the order as a
// number.
JsonValue remote_arguments(const RemoteCommand& row, const CommandContext& ctx) {
    JsonValue args = JsonValue::object();
    for (const std::string_view key : row.keys) {
        // Unused slots of the four-element array are empty views, so the first empty key ends the
        // list. A gap in the middle of a row would cut off the keys after it.
        if (key.empty()) break;
        const JsonValue* value = ctx.opt_json(key);
        // A missing argument keeps its key with null, so the object has the same keys whatever the
        // call left out.
        args[std::string(key)] = value ? *value : JsonValue(nullptr);
    }
    return args;
}

JsonValue remote_body(const RemoteCommand& row, const CommandContext& ctx) {
    return row.build ? row.build(row, ctx) : remote_arguments(row, ctx);
}

// The handlers keep a reference to app, which therefore has to outlive the table's use of them.
void register_remote_commands(CommandTable& table, AppContext& app) {
    for (const RemoteCommand& row : rows) {
        // Capturing the row by reference is sound because rows has static storage. The lambda is
        // an ordinary function that returns forward's task, not a coroutine itself.
        table.add_task(row.command, [&app, &row](CommandContext& ctx) -> CommandTask {
            // Runs at once, while ctx is at hand. forward then receives its own string and JSON
            // value, so the task it returns does not depend on ctx.
            JsonValue args = remote_body(row, ctx);
            return forward(app, std::string(row.action), std::move(args), row.owner_only);
        });
    }
}

}  // namespace zl::app
