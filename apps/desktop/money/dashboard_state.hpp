#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/async_mutex.hpp"
#include "core/clock.hpp"
#include "zuvelo/reviews.hpp"

namespace zl::app {

struct ReviewsCache {
    core::Clock::SteadyTime at;  // when it was read
    std::uint64_t owner = 0;     // the account that read it
    market::ReviewsPage page;
};

// The dashboard's short-lived copy of the seller's reviews; kept in memory only.
struct DashboardState {
    static constexpr std::string_view state_name = "DashboardState";
    core::AsyncMutex lock;  // guards `reviews`; a reviews read holds it throughout
    std::optional<ReviewsCache> reviews;
};

}  // namespace zl::app
