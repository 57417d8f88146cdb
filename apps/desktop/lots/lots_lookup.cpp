/*
 * Two reads of the seller's own offers: one section through its own page, or the whole profile
 * joined with the catalogue. Both obtain a signed-in client first and pace each marketplace read
 * they issue here, and marketplace errors are converted to application errors on the way out. The
 * section read also writes its result into the account's lots cache through LotsState. The profile
 * read leaves that cache alone and only looks rows up by node id.
 */
#include "desktop/lots/lots_lookup.hpp"

#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <map>

#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/lots/lots_list.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/session/auth.hpp"
#include "zuvelo/page_cache.hpp"

namespace zl::app {

namespace {

using market::MarketError;

// Counts reads in total, not repeats: attempts 0, 1 and 2 may back off, and a rate limit on
// attempt 3 is returned as the error.
constexpr std::uint32_t section_reads = 4;

}  // namespace

void refresh_cached_section(market::LotsCache& cache, std::uint64_t node,
                            const std::vector<market::LotItem>& fresh) {
    // Old rows go before the fresh ones are appended; in the other order the erase would also take
    // fresh rows of this node.
    std::erase_if(cache.lots, [node](const market::LotItem& lot) { return lot.nodeId == node; });
    cache.lots.insert(cache.lots.end(), fresh.begin(), fresh.end());
    cache.marks.erase(node);
}

Task<core::Result<std::vector<market::LotItem>>> lots_section(AppContext& app, std::uint64_t node) {
    auto session = co_await require_marketplace_session(app);
    if (!session.ok()) co_return std::move(session).error();
    const market::MarketClient client = std::move(session).value();
    market::invalidate_pages(client, "users/");
    market::invalidate_pages(client, "lots/");
    std::vector<market::LotItem> lots;
    for (std::uint32_t attempt = 0;; ++attempt) {
        co_await pace_marketplace_request(app);
        auto read = co_await market::load_section_offers(client, node);
        if (read.ok()) {
            lots = std::move(read.value().lots);
            break;
        }
        if (read.error().kind == MarketError::Kind::RateLimited && attempt + 1 < section_reads) {
            co_await back_off_lots_requests(app, attempt);
            continue;
        }
        co_return market::convert_client_error(std::move(read).error());
    }
    // Updating the cache is a side step: with no state, no account key or no cache stored for that
    // account, the offers are still returned.
    if (auto state = app.states().get<LotsState>()) {
        if (const auto key = co_await lots_cache_key(app)) {
            state->update_lots_cache(
                *key, [&](market::LotsCache& cache) { refresh_cached_section(cache, node, lots); });
        }
    }
    co_return lots;
}

OwnLot own_lot(const market::ProfileLot& row, const market::CatalogSection* section) {
    OwnLot out{row.id, row.node_id, row.node_name, row.title};
    // A NaN or infinite price is not copied, so the output keeps its default price.
    if (std::isfinite(row.price)) out.price = row.price;
    out.currency = row.currency;
    if (section) {
        out.gameId = section->gameId;
        out.game = section->game;
        out.region = section->region;
        out.section = section->name;
    }
    return out;
}

Task<core::Result<std::vector<OwnLot>>> lots_mine(AppContext& app) {
    auto session = co_await require_marketplace_account(app);
    if (!session.ok()) co_return std::move(session).error();
    const market::MarketClient client = session.value().client;
    co_await pace_marketplace_request(app);
    auto rows = co_await market::load_profile_lots(client, session.value().user_id);
    if (!rows.ok()) co_return market::convert_client_error(std::move(rows).error());
    const auto catalog = co_await read_catalog(app, lots_catalog(app), client);
    // Holds pointers into `catalog`, which therefore has to stay alive and unchanged until the
    // loop below ends. If a node id occurs twice, try_emplace keeps the first section.
    std::map<std::uint64_t, const market::CatalogSection*> by_node;
    for (const auto& section : catalog) by_node.try_emplace(section.nodeId, &section);
    std::vector<OwnLot> out;
    out.reserve(rows.value().size());
    for (const auto& row : rows.value()) {
        const auto found = by_node.find(row.node_id);
        // A row whose node is not in the catalogue is still sent, just without the game, region
        // and section name.
        out.push_back(own_lot(row, found == by_node.end() ? nullptr : found->second));
    }
    co_return out;
}

}  // namespace zl::app
