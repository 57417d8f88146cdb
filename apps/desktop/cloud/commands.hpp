/*
 * Declares the desktop commands for automation, bot links, the team, lots, the ledger, the sheet
 * and the shop features as compile-time constants: a command name, its typed arguments with their
 * length caps, and marks such as writing(). cloud_commands gathers them at the end.
 * remote_commands.cpp reads spec.name from the lots_* constants and from those between checker_buy
 * and topup_test to build its forwarding rows. The argument names given here are the keys those
 * rows look up, so a renamed argument has to be renamed in its row too.
 */
#pragma once

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/sync_loop.hpp"
#include "desktop/journal/journal.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

// Both automation commands state Automation as a need. It is looked up at run time through
// app.states() and can be absent, which is why upload_feature_key tests its own lookup for null.
inline constexpr auto automation_journal =
    light<std::vector<JournalEntry>>("automation_journal").needs<Automation>();
inline constexpr auto automation_status =
    light<AutomationStatusAnswer>("automation_status").needs<Automation>();
inline constexpr auto bot_link = task("bot_link").writing();
inline constexpr auto bot_links = task("bot_links");
inline constexpr auto bot_open = light<void>("bot_open", {text("url")});
inline constexpr auto bot_unlink = task("bot_unlink", {json("tgId")}).writing();
// Null while the server link is not managed.
inline constexpr auto cloud_overview = task<std::optional<CloudStatus>>("cloud_overview");
// The cap travels with its own message. The id has the same limit of 64 in cancel, remove and
// rename, so an id that fits one of them fits the others.
inline constexpr auto team_cancel =
    task("team_cancel", {text("id").at_most(64, "Идентификатор слишком длинный")}).writing();
inline constexpr auto team_invite =
    task("team_invite", {text("name").at_most(64, "Имя слишком длинное")}).writing();
inline constexpr auto team_list = task("team_list");
inline constexpr auto team_remove =
    task("team_remove", {text("id").at_most(64, "Идентификатор слишком длинный")}).writing();
// Two separate caps with two messages, so a refused call tells whether the id or the name was too
// long.
inline constexpr auto team_rename =
    task("team_rename", {text("id").at_most(64, "Идентификатор слишком длинный"),
                         text("name").at_most(64, "Имя слишком длинное")});
// The three lots commands have rows in remote_commands.cpp. They name no answer type here, as
// forward hands back the server's JSON result as it came.
inline constexpr auto lots_held = task("lots_held");
// One command serves both directions: the boolean goes up as given, so {"hidden": true} and
// {"hidden": false} are the same action with opposite values.
inline constexpr auto lots_hide_all = task("lots_hide_all", {boolean("hidden")}).writing();
inline constexpr auto lots_visibility = task("lots_visibility");
inline constexpr auto ledger_get = task("ledger_get");
inline constexpr auto ledger_save = task("ledger_save", {json("ops")});
// The key argument carries a whole JSON key, hence a cap of 8192 against 2048 for the link.
inline constexpr auto sheet_connect =
    task("sheet_connect", {text("key").at_most(8192, "JSON-ключ слишком длинный"),
                           text("url").at_most(2048, "Ссылка слишком длинная")})
        .writing();
inline constexpr auto sheet_forget = task("sheet_forget").writing();
inline constexpr auto sheet_get = task("sheet_get");
inline constexpr auto sheet_open = light<void>("sheet_open", {text("url")});
inline constexpr auto sheet_sync = task("sheet_sync").writing();
// From here to topup_test each declaration has a row in remote_commands.cpp. This one is also
// owner-only there, which writing() does not express.
inline constexpr auto checker_buy = task("checker_buy", {u64("findId")}).writing();
inline constexpr auto checker_clear = task("checker_clear").writing();
inline constexpr auto checker_status = task("checker_status");
// Both arguments may be left out, and remote_arguments then sends them as null rather than
// dropping them: a bare call goes up as {"from": null, "force": null}.
inline constexpr auto books_view = task("books_view", {opt_i64("from"), opt_boolean("force")});
inline constexpr auto rent_balance = task("rent_balance");
// order_id() declares the argument that the forwarding rows pass on under the key "orderId".
inline constexpr auto rent_code = task("rent_code", {order_id()});
inline constexpr auto rent_describe = task("rent_describe");
// Takes the same pair as rent_extend_price, so a price can be asked for and the extension then
// ordered with equal arguments. Only the extension is marked as writing, and only its row is
// owner-only.
inline constexpr auto rent_extend = task("rent_extend", {order_id(), u32("hours")}).writing();
inline constexpr auto rent_extend_price = task("rent_extend_price", {order_id(), u32("hours")});
inline constexpr auto rent_price = task("rent_price", {u64("productId"), u32("hours")});
inline constexpr auto rent_products = task("rent_products");
inline constexpr auto rent_resend = task("rent_resend", {order_id()}).writing();
inline constexpr auto rent_retry = task("rent_retry", {order_id()}).writing();
// The task name has the same cap of 64 as in rent_session_status. Keep the two equal, or a session
// could be started under a name whose status cannot be asked for.
inline constexpr auto rent_session =
    task("rent_session", {order_id(), text("task").at_most(64, "Название задачи слишком длинное")})
        .writing();
inline constexpr auto rent_session_status =
    task("rent_session_status",
         {order_id(), text("task").at_most(64, "Название задачи слишком длинное")});
inline constexpr auto rent_status = task("rent_status");
inline constexpr auto rent_terminate = task("rent_terminate", {order_id()}).writing();
inline constexpr auto telegram_prices = task("telegram_prices");
// Shares its arguments and its builder, telegram_product_arguments, with telegram_test, so a
// product refused by one is refused by the other for the same reason. The quote is not marked as
// writing.
inline constexpr auto telegram_quote =
    task("telegram_quote", {json("product", "Product"), text("username")});
// delivered is a required boolean because either value is an answer: false is sent as false and is
// not the same as leaving it out. topup_resolve follows the same pattern.
inline constexpr auto telegram_resolve =
    task("telegram_resolve", {order_id(), boolean("delivered")}).writing();
inline constexpr auto telegram_retry = task("telegram_retry", {order_id()}).writing();
inline constexpr auto telegram_status = task("telegram_status");
inline constexpr auto telegram_test =
    task("telegram_test", {json("product", "Product"), text("username")}).writing();
inline constexpr auto smm_attach = task("smm_attach", {order_id(), u64("panelOrder")}).writing();
inline constexpr auto smm_balance = task("smm_balance");
inline constexpr auto smm_refund = task("smm_refund", {order_id()}).writing();
inline constexpr auto smm_resolve = task("smm_resolve", {order_id()}).writing();
inline constexpr auto smm_retry = task("smm_retry", {order_id()}).writing();
inline constexpr auto smm_status = task("smm_status");
inline constexpr auto smm_stop = task("smm_stop", {order_id()}).writing();
inline constexpr auto trade_cancel = task("trade_cancel", {order_id()}).writing();
// Declared without arguments, yet the server does receive one: the row's builder sends the
// constant {"login": false}.
inline constexpr auto trade_check = task("trade_check");
inline constexpr auto trade_inventory = task("trade_inventory", {boolean("fresh")});
inline constexpr auto trade_resolve = task("trade_resolve", {order_id()}).writing();
inline constexpr auto trade_retry = task("trade_retry", {order_id()}).writing();
inline constexpr auto trade_status = task("trade_status");
inline constexpr auto fox_balance = task("fox_balance");
inline constexpr auto fox_catalog = task("fox_catalog");
// Not marked as writing, though its row is owner-only. The two marks are set apart from each
// other, so changing one does not change the other.
inline constexpr auto fox_check = task("fox_check", {order_id()});
inline constexpr auto fox_refund = task("fox_refund", {order_id()}).writing();
inline constexpr auto fox_resend = task("fox_resend", {order_id()}).writing();
inline constexpr auto fox_retry = task("fox_retry", {order_id()}).writing();
inline constexpr auto fox_status = task("fox_status");
inline constexpr auto fox_test = task("fox_test", {u64("productId")}).writing();
inline constexpr auto topup_balance = task("topup_balance");
inline constexpr auto topup_catalog = task("topup_catalog");
inline constexpr auto topup_refund = task("topup_refund", {order_id()}).writing();
inline constexpr auto topup_resend = task("topup_resend", {order_id()}).writing();
inline constexpr auto topup_resolve =
    task("topup_resolve", {order_id(), boolean("delivered")}).writing();
inline constexpr auto topup_retry = task("topup_retry", {order_id()}).writing();
inline constexpr auto topup_status = task("topup_status");
// quantity is a floating-point argument, and its row's builder sends it as one even when the call
// gave a whole number. login is optional and goes up as null when absent; the cap of 128 concerns
// a given one.
inline constexpr auto topup_test =
    task("topup_test", {u64("serviceId"), f64("quantity"),
                        opt_text("login").at_most(128, "Логин слишком длинный")})
        .writing();

// The list is kept by hand in the order of the declarations above. A new constant does not join
// the folder until it is named here too.
inline constexpr auto cloud_commands =
    folder(automation_journal, automation_status, bot_link, bot_links, bot_open, bot_unlink,
           cloud_overview, team_cancel, team_invite, team_list, team_remove, team_rename, lots_held,
           lots_hide_all, lots_visibility, ledger_get, ledger_save, sheet_connect, sheet_forget,
           sheet_get, sheet_open, sheet_sync, checker_buy, checker_clear, checker_status,
           books_view, rent_balance, rent_code, rent_describe, rent_extend, rent_extend_price,
           rent_price, rent_products, rent_resend, rent_retry, rent_session, rent_session_status,
           rent_status, rent_terminate, telegram_prices, telegram_quote, telegram_resolve,
           telegram_retry, telegram_status, telegram_test, smm_attach, smm_balance, smm_refund,
           smm_resolve, smm_retry, smm_status, smm_stop, trade_cancel, trade_check, trade_inventory,
           trade_resolve, trade_retry, trade_status, fox_balance, fox_catalog, fox_check,
           fox_refund, fox_resend, fox_retry, fox_status, fox_test, topup_balance, topup_catalog,
           topup_refund, topup_resend, topup_resolve, topup_retry, topup_status, topup_test);

}  // namespace zl::app::decl
