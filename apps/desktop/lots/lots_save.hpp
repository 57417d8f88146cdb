#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "zuvelo/form_fields.hpp"
#include "zuvelo/save.hpp"

namespace zl::app {

class AppContext;
class CommandContext;
class LotsState;

// The form under `key` as [name, value] pairs of two strings; anything else refuses the
// call as a bad argument.
market::FormFields read_form_argument(const CommandContext& ctx, std::string_view key);

// `lots_save`: posts the edited form of a section's lot. A confirmed save joins the known
// sections, is journalled and, for an existing lot switched on, asks the server to look at
// the lot again; an unconfirmed one resolves with the marketplace's errors.
Task<core::Result<market::SaveAnswer>> lots_save(AppContext& app, LotsState& state,
                                                 market::FormFields form);

// `lots_delete`: posts the offer's own form marked deleted; a confirmed deletion is
// journalled and the lot is unbound from the automations.
Task<core::Result<market::SaveAnswer>> lots_delete(AppContext& app, std::uint64_t offer_id);

// Asks the program's server, in the background, to look at these lots again; whatever
// comes back is dropped. Nothing for no ids.
void request_lots_recheck(AppContext& app, std::vector<std::uint64_t> ids);

// Removes deleted lots from every automation's bindings in the settings, as one
// replacement of the settings (validated, written, announced). Journals when a binding
// went; a refused or unwritable change leaves the settings as they were, silently.
Task<void> unlink_deleted_lots(AppContext& app, std::vector<std::uint64_t> ids);

}  // namespace zl::app
