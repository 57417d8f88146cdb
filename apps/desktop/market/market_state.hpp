#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/showcase.hpp"

namespace zl::app {

class AppContext;

// The market commands' process-wide caches: section showcases for three minutes and
// measured commission factors for an hour. Each has its own lock, held for a lookup or a
// store only, never across a request.
class MarketState {
  public:
    static constexpr std::string_view state_name = "MarketState";
    static constexpr std::chrono::seconds showcase_lifetime{180};
    static constexpr std::chrono::seconds commission_lifetime{3600};

    std::optional<std::vector<market::ShowcaseOffer>> showcase(std::uint64_t node,
                                                               core::Clock::SteadyTime now) const;
    void remember_showcase(std::uint64_t node, std::vector<market::ShowcaseOffer> offers,
                           core::Clock::SteadyTime read_at);

    std::optional<double> commission(std::uint64_t node, std::uint64_t cents,
                                     core::Clock::SteadyTime now) const;
    void remember_commission(std::uint64_t node, std::uint64_t cents, double factor,
                             core::Clock::SteadyTime measured_at);

  private:
    mutable std::mutex showcase_mutex_;
    std::map<std::uint64_t, std::pair<core::Clock::SteadyTime, std::vector<market::ShowcaseOffer>>>
        showcases_;
    mutable std::mutex commission_mutex_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<core::Clock::SteadyTime, double>>
        commissions_;
};

// A price in whole cents, halves away from zero, computed on the double so that an absurd
// price never meets an undefined integer conversion; none when not a number.
std::optional<double> round_to_cents(double price);
// The cents of a rounded price as a cache key, saturating at the largest key.
std::uint64_t cents_key(double rounded);

// The section's showcase offers in page order: the cached copy unless `refresh`, else a
// paced read that waits out up to three "please wait" answers.
Task<core::Result<std::vector<market::ShowcaseOffer>, market::MarketError>> load_market_offers(
    AppContext& app, MarketState& state, market::MarketClient client, std::uint64_t node,
    bool refresh);

// The showcase price ÷ seller's price of the section at `price`, measured with the price
// calculator against another seller's payment methods; none on any failure and for a
// factor outside [1.0, 2.5).
Task<std::optional<double>> measure_commission_factor(AppContext& app, MarketState& state,
                                                      market::MarketClient client,
                                                      std::uint64_t user_id, std::uint64_t node,
                                                      double price);

}  // namespace zl::app
