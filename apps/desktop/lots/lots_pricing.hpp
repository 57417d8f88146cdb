#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/offer_page.hpp"

namespace zl::app {

class AppContext;

// The payment methods of each section as another seller's offer showed them, for the
// whole process and whatever account is signed in; an entry serves for an hour.
class PaymentMethodsCache {
  public:
    static constexpr std::string_view state_name = "PaymentMethodsCache";
    static constexpr std::chrono::seconds lifetime{3600};

    // The section's list while younger than an hour at `now`.
    std::optional<std::vector<market::PaymentMethod>> fresh(std::uint64_t node,
                                                            core::Clock::SteadyTime now) const;
    // Replaces the section's entry; an empty list is never kept.
    void remember(std::uint64_t node, std::vector<market::PaymentMethod> methods,
                  core::Clock::SteadyTime read_at);

  private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::pair<core::Clock::SteadyTime, std::vector<market::PaymentMethod>>>
        entries_;
};

// The program's cache, made on first use.
PaymentMethodsCache& payment_methods_cache(AppContext& app);

// The payment methods buyers of section `node` can use, from the first offer of the
// section's showcase that another seller than `user_id` has; empty (and not kept) when
// there is none.
Task<core::Result<std::vector<market::PaymentMethod>, market::MarketError>> load_payment_methods(
    AppContext& app, market::MarketClient client, std::uint64_t user_id, std::uint64_t node);

// `lots_methods`: [{name, price, unit, factors}].
Task<core::Result<std::vector<market::PaymentMethod>>> lots_methods(AppContext& app,
                                                                    std::uint64_t node);
// `lots_calc`: what a buyer pays per method for `price`, [{name, price, currency, pos}]
// by position.
Task<core::Result<std::vector<market::CalcMethod>>> lots_calc(AppContext& app, std::uint64_t node,
                                                              double price);

}  // namespace zl::app
