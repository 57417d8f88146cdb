#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "accounts/plan.hpp"
#include "accounts/table.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::app {

struct AccountsState;

// What the import page sends on every change.
struct PlanRequest {
    std::string text;
    accounts::TableFormat format;
    accounts::Template tmpl;
    std::vector<accounts::Existing> existing;
    bool includeKnown = false;
};

struct PlanAnswer {
    accounts::ParsedTable table;
    accounts::ImportPlan plan;
};

// A copy of the fingerprints the history knows, taken under its lock.
accounts::KnownSet copy_known_accounts(AccountsState& state);
// The table and the plan of a request; stores nothing and never fails.
PlanAnswer plan_accounts(const PlanRequest& request, const accounts::KnownSet& known);
// `accounts_plan`.
PlanAnswer accounts_plan(AccountsState& state, const PlanRequest& request);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::PlanRequest> {
    using R = zl::app::PlanRequest;
    static constexpr std::string_view expecting = "struct PlanRequest";
    static constexpr auto fields = std::tuple{
        required_field("text", &R::text),
        field("format", &R::format),
        field("template", &R::tmpl),
        field("existing", &R::existing),
        field("includeKnown", &R::includeKnown),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::PlanAnswer> {
    using R = zl::app::PlanAnswer;
    static constexpr std::string_view expecting = "struct PlanAnswer";
    static constexpr auto fields = std::tuple{
        field("table", &R::table),
        field("plan", &R::plan),
    };
    static R defaults() { return {}; }
};
