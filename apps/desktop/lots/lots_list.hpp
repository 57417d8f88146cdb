#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/lots_records.hpp"

namespace zl::app {

class AppContext;
class EventSink;
class LotsState;

// "lots-progress": {"done","total","stage"}.
void emit_lots_progress(EventSink& events, std::uint64_t done, std::uint64_t total,
                        std::string_view stage);

// The catalogue the lots commands read through: the lots state's, else the process's.
market::CatalogCache& lots_catalog(AppContext& app);

// The marketplace's catalogue through `cache`, paced at the program's one pacer. Never
// fails; empty when no catalogue could be had.
Task<std::vector<market::CatalogSection>> read_catalog(AppContext& app, market::CatalogCache& cache,
                                                       market::MarketClient client);

// `lots_list`: reads the seller's profile, reads again the sections that may have changed
// (all of them with `full`) at most three at a time, merges them with the cached ones and
// stores the result for the account. Announces its steps as "lots-progress",
// "lots-partial", "lots-section" and "lots-wait".
Task<core::Result<market::LotsView>> list_lots(AppContext& app, LotsState& state, bool full);

}  // namespace zl::app
