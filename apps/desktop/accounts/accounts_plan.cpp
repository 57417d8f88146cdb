/*
 * Answers a plan request by parsing its text into a table and planning that against the offers in
 * the request and the fingerprints the history knows. The fingerprints are copied first, so
 * parsing and planning run with the history lock released and never hold up an upload's records.
 */
#include "desktop/accounts/accounts_plan.hpp"

#include <mutex>

#include "core/json_record.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/context/app_context.hpp"

namespace zl::app {

accounts::KnownSet copy_known_accounts(AccountsState& state) {
    std::lock_guard lock(state.mutex);
    accounts::KnownSet known;
    known.reserve(state.history.known.size());
    // Only the fingerprints go over; the times stored beside them play no part in the plan.
    for (const auto& entry : state.history.known) known.insert(entry.first);
    return known;
}

PlanAnswer plan_accounts(const PlanRequest& request, const accounts::KnownSet& known) {
    PlanAnswer answer;
    answer.table = accounts::parse_account_table(request.text, request.format);
    answer.plan = accounts::build_import_plan(answer.table, request.tmpl, request.existing, known,
                                              request.includeKnown);
    return answer;
}

PlanAnswer accounts_plan(AccountsState& state, const PlanRequest& request) {
    return plan_accounts(request, copy_known_accounts(state));
}

}  // namespace zl::app
