/*
 * Binds the account-import commands to the functions that carry them out, over the AccountsState
 * that planning, history and upload share. A handler parses its request first and only then makes
 * a task. History and forget answer directly, while plan and create hand back a task. Cancel
 * reaches a running upload only through a flag, which the upload looks at between lots.
 */
#include "desktop/accounts/accounts.hpp"

#include <boost/asio/awaitable.hpp>

#include "core/json_record.hpp"
#include "desktop/accounts/accounts_history.hpp"
#include "desktop/accounts/accounts_plan.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/accounts/accounts_upload.hpp"
#include "desktop/accounts/commands.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/lots/lots_state.hpp"

namespace zl::app {

namespace {

PlanRequest read_plan_request(CommandContext& ctx) {
    auto request = core::read_record_value<PlanRequest>(nlohmann::json(ctx.record("request")));
    // Relies on refuse_arg not returning: the next line takes the value without another check.
    if (!request.ok()) ctx.refuse_arg("request", request.error().message());
    return std::move(request).value();
}

CreateRequest read_create_request(CommandContext& ctx) {
    auto request = core::read_record_value<CreateRequest>(nlohmann::json(ctx.record("request")));
    if (!request.ok()) ctx.refuse_arg("request", request.error().message());
    return std::move(request).value();
}

}  // namespace

void register_accounts_commands(CommandTable& table, AppContext& app) {
    table.add(decl::accounts_plan, [](CommandContext& ctx) -> Task<core::Result<PlanAnswer>> {
        // Read before the task starts: a refusal is the dispatcher's, never an AppError.
        PlanRequest request = read_plan_request(ctx);
        AccountsState& state = ctx.state<AccountsState>();
        // The inner coroutine captures nothing and takes the request as a by-value parameter, so
        // the request lives in the coroutine's own frame. A capture would die with the lambda
        // object at the end of this statement.
        return [](AccountsState& state, PlanRequest request) -> Task<core::Result<PlanAnswer>> {
            co_return accounts_plan(state, request);
        }(state, std::move(request));
    });
    table.add(decl::accounts_history, [](CommandContext& ctx) -> core::Result<HistoryAnswer> {
        return accounts_history(ctx.state<AccountsState>());
    });
    table.add(decl::accounts_forget, [](CommandContext& ctx) -> core::Result<HistoryAnswer> {
        return accounts_forget(ctx.state<AccountsState>());
    });
    // Holds app by reference, so app must outlive the table's handlers.
    table.add(decl::accounts_create,
              [&app](CommandContext& ctx) -> Task<core::Result<AccountsCreateAnswer>> {
                  CreateRequest request = read_create_request(ctx);
                  return upload_account_lots(app, ctx.state<AccountsState>(),
                                             ctx.state<LotsState>(), std::move(request));
              });
    table.add(decl::accounts_cancel, [](CommandContext& ctx) -> core::Result<void> {
        // Answers at once: the lot under way is still finished and recorded.
        ctx.state<AccountsState>().stop.store(true);
        return {};
    });
}

}  // namespace zl::app
