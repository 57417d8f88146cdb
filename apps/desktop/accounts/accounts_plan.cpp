#include "desktop/accounts/accounts_plan.hpp"

#include <mutex>

#include "core/json_value.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/context/app_context.hpp"

namespace zl::app {

accounts::KnownSet copy_known_accounts(AccountsState& state) {
    std::lock_guard lock(state.mutex);
    accounts::KnownSet known;
    known.reserve(state.history.known.size());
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

JsonValue accounts_plan(AccountsState& state, const PlanRequest& request) {
    const accounts::KnownSet known = copy_known_accounts(state);
    const PlanAnswer answer = plan_accounts(request, known);
    // The records' writers give the answer's key order; the text always reads back.
    return core::parse_json_strict_ordered(core::write_record_compact(answer)).value();
}

}  // namespace zl::app
