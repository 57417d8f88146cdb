/*
 * Answers two pricing questions about a section: which payment methods its buyers have, and what a
 * given price becomes per method. The methods come from two paced page reads, the section's
 * showcase and then one offer of another seller, and are kept in a process-wide cache guarded by a
 * mutex. A fresh cache entry skips both reads. The price calculation is asked of the marketplace
 * on each call and is not cached here.
 */
#include "desktop/lots/lots_pricing.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/session/auth.hpp"
#include "html/document.hpp"
#include "zuvelo/pipeline.hpp"
#include "zuvelo/save.hpp"
#include "zuvelo/showcase.hpp"

namespace zl::app {

namespace {

using market::MarketError;
using market::PaymentMethod;

}  // namespace

std::optional<std::vector<PaymentMethod>> PaymentMethodsCache::fresh(
    std::uint64_t node, core::Clock::SteadyTime now) const {
    // The lock covers the copy of the list too, so the caller gets its own vector and a concurrent
    // remember cannot change it.
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(node);
    if (found == entries_.end()) return std::nullopt;
    // Whole seconds: an entry read 3599.9 s ago still serves.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - found->second.first);
    // An entry exactly 3600 s old is already stale. It stays in the map until a later remember for
    // the same node replaces it.
    if (age >= lifetime) return std::nullopt;
    return found->second.second;
}

void PaymentMethodsCache::remember(std::uint64_t node, std::vector<PaymentMethod> methods,
                                   core::Clock::SteadyTime read_at) {
    // An earlier entry for the node is left as it was, and the next lookup without a fresh entry
    // reads the pages again.
    if (methods.empty()) return;
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(node, std::make_pair(read_at, std::move(methods)));
}

PaymentMethodsCache& payment_methods_cache(AppContext& app) {
    return *app.states().get_or_manage<PaymentMethodsCache>(
        [] { return std::make_shared<PaymentMethodsCache>(); });
}

Task<core::Result<std::vector<PaymentMethod>, MarketError>> load_payment_methods(
    AppContext& app, market::MarketClient client, std::uint64_t user_id, std::uint64_t node) {
    PaymentMethodsCache& cache = payment_methods_cache(app);
    // A hit returns before any pacing, so it costs neither a wait nor a request. The lookup goes
    // by node alone; `user_id` matters only for the reads below.
    if (auto cached = cache.fresh(node, app.clock().steady_now())) co_return std::move(*cached);
    co_await pace_marketplace_request(app);
    auto showcase = co_await market::load_section_page(client, node);
    if (!showcase.ok()) co_return std::move(showcase).error();
    // Points into `showcase`, which lives until the coroutine ends, so the pointer stays valid
    // across the awaits below.
    const market::ShowcaseOffer* other = nullptr;
    for (const auto& offer : showcase.value().offers) {
        // With sellers 7, 7, 9 and `user_id` 7, the third offer is taken and the search stops
        // there.
        if (offer.sellerId != user_id) {
            other = &offer;
            break;
        }
    }
    if (!other) co_return std::vector<PaymentMethod>{};
    co_await pace_marketplace_request(app);
    auto page = co_await market::get_page(client, "lots/offer?id=" + std::to_string(other->id));
    if (!page.ok()) co_return std::move(page).error();
    auto methods = market::parse_offer_payment_methods(html::Document::parse(page.value()));
    // Stamped after the page was read, so the hour runs from then. The list is passed as a copy
    // because it is also the return value.
    cache.remember(node, methods, app.clock().steady_now());
    co_return methods;
}

Task<core::Result<std::vector<PaymentMethod>>> lots_methods(AppContext& app, std::uint64_t node) {
    auto session = co_await require_marketplace_account(app);
    if (!session.ok()) co_return std::move(session).error();
    // This step keeps the marketplace's own error type; conversion to an application error happens
    // only here, at the command's edge.
    auto methods =
        co_await load_payment_methods(app, session.value().client, session.value().user_id, node);
    if (!methods.ok()) co_return market::convert_client_error(std::move(methods).error());
    co_return std::move(methods).value();
}

Task<core::Result<std::vector<market::CalcMethod>>> lots_calc(AppContext& app, std::uint64_t node,
                                                              double price) {
    auto session = co_await require_marketplace_session(app);
    if (!session.ok()) co_return std::move(session).error();
    co_await pace_marketplace_request(app);
    auto quote = co_await market::calc_offer_price(std::move(session).value(), node, price);
    if (!quote.ok()) co_return market::convert_client_error(std::move(quote).error());
    co_return std::move(quote.value().methods);
}

}  // namespace zl::app
