#include "desktop/accounts/accounts_plan.hpp"

#include <mutex>

#include "core/json_record.hpp"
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

namespace {

// A row as its record writes it ("line", "cells", "problem"), the cells moved in: a wide
// paste's cells are the bulk of the answer, and writing them out as text only to read them
// back cost more than the parse.
JsonValue row_value(accounts::TableRow& row) {
    JsonValue cells = JsonValue::array();
    auto& list = cells.get_ref<JsonValue::array_t&>();
    list.reserve(row.cells.size());
    for (auto& cell : row.cells) list.emplace_back(std::move(cell));
    JsonValue out = JsonValue::object();
    // Room for every member first: a growing ordered object copies the members it holds.
    out.get_ref<JsonValue::object_t&>().reserve(3);
    out["line"] = row.line;
    out["cells"] = std::move(cells);
    out["problem"] = core::json_or_null(row.problem);
    return out;
}

}  // namespace

JsonValue accounts_plan(AccountsState& state, const PlanRequest& request) {
    const accounts::KnownSet known = copy_known_accounts(state);
    PlanAnswer answer = plan_accounts(request, known);
    // The rows go one at a time, their cells moved in and each row freed once it is a value,
    // so a wide paste's table and its value never stand whole side by side.
    JsonValue rows = JsonValue::array();
    rows.get_ref<JsonValue::array_t&>().reserve(answer.table.rows.size());
    for (auto& row : answer.table.rows) {
        rows.push_back(row_value(row));
        row = {};
    }
    answer.table.rows = {};
    JsonValue table = core::record_to_ordered(answer.table);
    table["rows"] = std::move(rows);
    JsonValue out = JsonValue::object();
    out.get_ref<JsonValue::object_t&>().reserve(2);
    out["table"] = std::move(table);
    out["plan"] = core::record_to_ordered(answer.plan);
    return out;
}

}  // namespace zl::app
