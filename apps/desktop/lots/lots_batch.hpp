#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/lots/lots_answers.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/lots_records.hpp"

namespace zl::app {

class AppContext;
class LotsState;

// The ids of the seller's offers in the section before new ones are made there; nothing
// when two reads failed.
Task<std::optional<std::set<std::uint64_t>>> reread_section_offers(AppContext& app,
                                                                   market::MarketClient client,
                                                                   std::uint64_t node);

// The offer ids of lots just created in `node`, by title, in the order of `titles`; up to
// three fresh reads of the section until every title has one.
Task<std::vector<std::optional<std::uint64_t>>> find_created_offer_ids(
    AppContext& app, market::MarketClient client, std::vector<std::string> titles,
    std::uint64_t node, std::optional<std::set<std::uint64_t>> known);

// "раз" or "раза" after a count.
std::string_view times_word(std::uint64_t count);

// `lots_create`: makes the lots one after another through the section's editor (reused
// for ten minutes), reports each as "lots-create-item", then finds their offer numbers.
Task<core::Result<CreateAnswer>> lots_create(AppContext& app, LotsState& state, std::uint64_t node,
                                             std::vector<market::NewLot> lots);

// lots_create and lots_bulk.
void register_lots_batch_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
