#pragma once

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <memory>
#include <string>
#include <vector>

#include "desktop/money/finance_load.hpp"
#include "desktop/money/finance_state.hpp"
#include "desktop/money/money_commands.hpp"
#include "desktop/session/tests/auth_fixture.hpp"
#include "tools/fakes/market/pages_finance.hpp"

namespace zl::app::testing {

// The sign-in harness with the money history behind the fake marketplace, signed in to
// the fake's account.
struct FinanceHarness : AuthHarness {
    FinanceHarness() {
        register_money_commands(table, app());
        auto signed_in = call("auth_login_with_key", {{"key", key()}});
        EXPECT_TRUE(signed_in.ok()) << signed_in.error().message;
        market.clear_log();
    }

    FinanceState& finance() { return *app().states().get<FinanceState>(); }
    std::uint64_t user() const { return market.account().user_id; }

    // A run's context as finance_load builds it, with the session's token unless told.
    std::unique_ptr<FinanceLoad> new_load(std::optional<std::string> token = std::nullopt) {
        auto client = run(guard_session(app()));
        EXPECT_TRUE(client.ok());
        auto csrf = token ? *token : market.account().csrf_token;
        return std::make_unique<FinanceLoad>(app(), finance(), std::move(*client), user(),
                                             std::move(csrf), false);
    }

    struct KindRun {
        core::Result<void> result;
        std::uint64_t loaded = 0;
        std::uint64_t pages = 0;
    };
    KindRun load_kind(market::TransactionKind kind,
                      std::optional<std::int64_t> since = std::nullopt) {
        fin.clear_log();
        auto load = new_load();
        auto result = run(load_kind_history(since, *load, std::nullopt, kind));
        return {std::move(result), load->loaded.load(), load->pages.load()};
    }

    // A copy of what the cache holds for the kind (an empty state when none).
    market::KindCache kind_state(market::TransactionKind kind) {
        auto cache = finance().cache_for_owner(app(), user());
        auto found = cache->kinds.find(kind);
        return found == cache->kinds.end() ? market::KindCache{} : found->second;
    }

    market::Cache cache_copy() { return *finance().cache_for_owner(app(), user()); }

    // The cursors of the page requests of one kind, in order.
    std::vector<std::string> cursors(std::string_view kind) const {
        std::vector<std::string> out;
        for (const auto& request : fin.page_requests()) {
            if (request.kind == kind) out.push_back(request.cursor);
        }
        return out;
    }

    std::vector<std::string> payloads(std::string_view event) const {
        std::vector<std::string> out;
        for (const auto& received : base.main_window->received()) {
            if (received.name == event) out.push_back(received.payload);
        }
        return out;
    }

    fakes::FakeFinance fin{market};
};

// The ids of the rows, in their order.
inline std::vector<std::uint64_t> ids_of(const std::vector<market::Transaction>& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& row : rows) out.push_back(row.id);
    return out;
}
inline std::vector<std::uint64_t> ids_of(const std::vector<fakes::FakeTransaction>& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& row : rows) out.push_back(row.id);
    return out;
}

}  // namespace zl::app::testing
