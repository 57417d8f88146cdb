#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "desktop/context/task.hpp"
#include "desktop/money/dashboard_load.hpp"
#include "desktop/money/dashboard_state.hpp"
#include "desktop/money/orders_state.hpp"
#include "desktop/session/tests/auth_fixture.hpp"

namespace zl::app::testing {

// The sign-in harness with the dashboard's command, signed in to the fake marketplace by
// key, its request log cleared.
struct DashboardHarness : AuthHarness {
    explicit DashboardHarness(bool signed_in = true) {
        register_dashboard_commands(table, app());
        if (signed_in) {
            const auto card = call("auth_login_with_key", {{"key", key()}});
            EXPECT_TRUE(card.ok()) << (card.ok() ? "" : card.error().message);
        }
        market.clear_log();
    }

    CommandResult load(bool refresh = false) {
        return call("dashboard_load", {{"refresh", refresh}});
    }

    std::uint64_t user() const { return market.account().user_id; }
    std::size_t sales_reads() const { return market.count("/orders/trade"); }
    std::size_t profile_reads(std::uint64_t id) const {
        return market.count("/users/" + std::to_string(id) + "/");
    }
    std::size_t profile_reads() const { return profile_reads(user()); }

    // The slots' stamps, read while nothing else runs.
    core::Clock::SteadyTime sales_at() { return orders_state(app()).sales.value().at; }
    core::Clock::SteadyTime reviews_at() {
        return app().states().get<DashboardState>()->reviews.value().at;
    }
    // Moves the clock on to `age` past `at`.
    void age_to(core::Clock::SteadyTime at, core::Clock::Duration age) {
        const auto by = at + age - clock().steady_now();
        ASSERT_GE(by.count(), 0);
        clock().advance(by);
    }

    // The held session as another account (the same client).
    void sign_in_as(std::uint64_t id) {
        run([](AuthState::Slots& slots, std::uint64_t user) -> Task<void> {
            auto guard = co_await slots.lock.write();
            slots.session->user_id = user;
        }(slots(), id));
    }
};

}  // namespace zl::app::testing
