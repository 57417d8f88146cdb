/*
 * Answers two questions about a marketplace section, which offers it shows and how far the
 * showcase price stands above the seller's, from memory while an earlier answer is young enough.
 * MarketState only stores and looks up: callers hand it the time, so it reads no clock itself. The
 * two coroutines look in the cache first, then go to the marketplace and store what they got under
 * the time the answer came in. Both repeat a request only after a rate-limit error; other errors
 * end the call at once. Prices pass through round_to_cents and then cents_key, so prices that
 * round to the same cent share one commission entry.
 */
#include "desktop/market/market_state.hpp"

#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <limits>

#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/lots/lots_pricing.hpp"
#include "zuvelo/save.hpp"

namespace zl::app {

namespace {

using market::MarketError;

// Back-offs one call may make after the marketplace asked to wait.
constexpr std::uint32_t max_back_offs = 3;

// Works for both caches, since each entry is a pair with its time first. An entry exactly 180 s
// old is already stale for a 180 s lifetime, because 180 < 180 is false.
template <class Entry>
bool is_fresh(const Entry& entry, core::Clock::SteadyTime now, std::chrono::seconds lifetime) {
    // Whole seconds: an entry 179.9 s old still serves for 180 s.
    return std::chrono::duration_cast<std::chrono::seconds>(now - entry.first) < lifetime;
}

bool is_rate_limited(const MarketError& error) {
    return error.kind == MarketError::Kind::RateLimited;
}

// The calculator's price for the first of the seller's methods (with two factors or more)
// that it names with the same unit, as a factor of `rounded`.
std::optional<double> match_factor(const std::vector<market::PaymentMethod>& methods,
                                   const std::vector<market::CalcMethod>& quoted, double rounded) {
    // The seller's order decides, not the calculator's, and the first pair to match ends the
    // search even if the caller then rejects its factor.
    for (const auto& method : methods) {
        if (method.factors.size() < 2) continue;
        for (const auto& calc : quoted) {
            if (calc.name != method.name || calc.unit != method.unit) continue;
            // The first factor is left out and the others are divided away. With factors {f,
            // 1.05}, a quote of 126 and a rounded price of 100, the result is 126 / 1.05 / 100 =
            // 1.2. A product of zero gives infinity or NaN, which the caller's range check turns
            // down.
            double product = 1;
            for (std::size_t i = 1; i < method.factors.size(); ++i) product *= method.factors[i];
            return calc.price / product / rounded;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<market::ShowcaseOffer>> MarketState::showcase(
    std::uint64_t node, core::Clock::SteadyTime now) const {
    std::lock_guard lock(showcase_mutex_);
    const auto found = showcases_.find(node);
    if (found == showcases_.end() || !is_fresh(found->second, now, showcase_lifetime)) {
        return std::nullopt;
    }
    // The offers are copied while the lock is held, so the caller keeps no reference into a map
    // another thread may change.
    return found->second.second;
}

void MarketState::remember_showcase(std::uint64_t node, std::vector<market::ShowcaseOffer> offers,
                                    core::Clock::SteadyTime read_at) {
    std::lock_guard lock(showcase_mutex_);
    // A lookup leaves an expired entry in place, so a plain insert would keep the old offers; this
    // has to overwrite.
    showcases_.insert_or_assign(node, std::make_pair(read_at, std::move(offers)));
}

std::optional<double> MarketState::commission(std::uint64_t node, std::uint64_t cents,
                                              core::Clock::SteadyTime now) const {
    std::lock_guard lock(commission_mutex_);
    const auto found = commissions_.find({node, cents});
    if (found == commissions_.end() || !is_fresh(found->second, now, commission_lifetime)) {
        return std::nullopt;
    }
    return found->second.second;
}

void MarketState::remember_commission(std::uint64_t node, std::uint64_t cents, double factor,
                                      core::Clock::SteadyTime measured_at) {
    std::lock_guard lock(commission_mutex_);
    commissions_.insert_or_assign(std::make_pair(node, cents), std::make_pair(measured_at, factor));
}

std::optional<double> round_to_cents(double price) {
    // 12.346 becomes 1234.6, then 1235, then 12.35. Infinity passes through unchanged; only NaN
    // yields no price.
    const double rounded = std::round(price * 100) / 100;
    if (std::isnan(rounded)) return std::nullopt;
    return rounded;
}

std::uint64_t cents_key(double rounded) {
    // Rounded once more because the product can fall just under a whole number: 0.29 * 100 is
    // 28.999999999999996, which the cast alone would cut to 28.
    const double cents = std::round(rounded * 100);
    constexpr double limit = 18446744073709551616.0;  // 2^64
    // Written as a negation so that NaN lands here too, along with zero and negatives.
    if (!(cents > 0)) return 0;
    // Converting a double of 2^64 or more to this type is undefined, so the bound is tested before
    // the cast.
    if (cents >= limit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(cents);
}

Task<core::Result<std::vector<market::ShowcaseOffer>, MarketError>> load_market_offers(
    AppContext& app, MarketState& state, market::MarketClient client, std::uint64_t node,
    bool refresh) {
    if (!refresh) {
        if (auto cached = state.showcase(node, app.clock().steady_now())) {
            co_return std::move(*cached);
        }
    }
    // Counts waits, not requests: with a limit of three, the fourth rate-limited answer is
    // returned as the error.
    for (std::uint32_t back_offs = 0;; ++back_offs) {
        co_await pace_marketplace_request(app);
        auto page = co_await market::load_section_page(client, node);
        if (page.ok()) {
            auto offers = std::move(page).value().offers;
            // Stored after a forced refresh too, so later callers get the newer page. The lifetime
            // starts when the page has arrived, not when the request was queued.
            state.remember_showcase(node, offers, app.clock().steady_now());
            co_return offers;
        }
        if (!is_rate_limited(page.error()) || back_offs >= max_back_offs) {
            co_return std::move(page).error();
        }
        co_await back_off_lots_requests(app, back_offs);
    }
}

Task<std::optional<double>> measure_commission_factor(AppContext& app, MarketState& state,
                                                      market::MarketClient client,
                                                      std::uint64_t user_id, std::uint64_t node,
                                                      double price) {
    const auto rounded = round_to_cents(price);
    // Prices that round to zero stop here, which also keeps match_factor from dividing by zero:
    // 0.004 rounds to 0 and is refused.
    if (!rounded || !(*rounded >= 0.01)) co_return std::nullopt;
    const std::uint64_t key = cents_key(*rounded);
    if (auto cached = state.commission(node, key, app.clock().steady_now())) co_return cached;

    // A rate limit in either step restarts both, and the two steps draw on the same three waits.
    for (std::uint32_t back_offs = 0;; ++back_offs) {
        std::optional<MarketError> failure;
        auto methods = co_await load_payment_methods(app, client, user_id, node);
        if (methods.ok()) {
            co_await pace_marketplace_request(app);
            auto quote = co_await market::calc_offer_price(client, node, *rounded);
            if (quote.ok()) {
                const auto factor = match_factor(methods.value(), quote.value().methods, *rounded);
                // A missing or out-of-range factor is not stored, so the next call measures again.
                // The comparison is false for NaN as well.
                if (!factor || !(*factor >= 1.0 && *factor < 2.5)) co_return std::nullopt;
                state.remember_commission(node, key, *factor, app.clock().steady_now());
                co_return factor;
            }
            failure = std::move(quote).error();
        } else {
            failure = std::move(methods).error();
        }
        if (!is_rate_limited(*failure) || back_offs >= max_back_offs) co_return std::nullopt;
        co_await back_off_lots_requests(app, back_offs);
    }
}

}  // namespace zl::app
