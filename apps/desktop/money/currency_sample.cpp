/*
 * Collects the offer prices of the given sections, one section after another, into a map keyed by
 * offer id. The currency switch runs it before and after the change to compare the two results.
 */
#include "desktop/money/currency_sample.hpp"

#include <utility>

#include "desktop/journal/pacing.hpp"
#include "zuvelo/showcase.hpp"

namespace zl::app {

Task<autopilot::PriceMap> sample_section_prices(AppContext& app, market::MarketClient client,
                                                std::vector<std::uint64_t> sections) {
    autopilot::PriceMap prices;
    for (const std::uint64_t section : sections) {
        co_await pace_marketplace_request(app);
        auto page = co_await market::load_section_page(client, section);
        // The rate rests on the other sections.
        if (!page) continue;
        for (const market::ShowcaseOffer& offer : page->offers) {
            // An offer met in two sections keeps the price read last.
            if (offer.price > 0) prices[offer.id] = offer.price;
        }
    }
    co_return prices;
}

}  // namespace zl::app
