#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/lots/lots_answers.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/lots_records.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/profile.hpp"

namespace zl::app {

class AppContext;

// `lots_section`: the seller's own offers of one section, read fresh (at most four times
// while the marketplace asks to wait), and the section brought up to date in the account's
// lots cache.
Task<core::Result<std::vector<market::LotItem>>> lots_section(AppContext& app, std::uint64_t node);

// The section's lots in the cache replaced by `fresh` (appended after the other sections'
// lots) and its mark dropped, so the next listing reads it again.
void refresh_cached_section(market::LotsCache& cache, std::uint64_t node,
                            const std::vector<market::LotItem>& fresh);

// `lots_mine`: every offer of the seller's profile with its section's game, region and
// name from the catalogue.
Task<core::Result<std::vector<OwnLot>>> lots_mine(AppContext& app);

// One profile row as `lots_mine` sends it; the catalogue keys are null without `section`.
OwnLot own_lot(const market::ProfileLot& row, const market::CatalogSection* section);

}  // namespace zl::app
