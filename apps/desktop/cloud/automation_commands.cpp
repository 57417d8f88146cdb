/*
 * Registers two read-only commands that answer from the local automation state combined with the
 * server link's last overview. Each handler fetches both on every call, so an answer reflects the
 * moment it was asked for.
 */
#include "desktop/cloud/automation_commands.hpp"

#include <optional>

#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/cloud/commands.hpp"
#include "desktop/journal/journal.hpp"

namespace zl::app {

namespace {

using Json = nlohmann::ordered_json;

// The server link's last overview, when it has one.
std::optional<Json> current_overview(const CommandContext& context) {
    // A link that was never set up and a link without an overview yet both come out as none.
    auto cloud = context.try_state<CloudState>();
    return cloud ? cloud->overview() : std::nullopt;
}

}  // namespace

void register_automation_commands(CommandTable& table) {
    table.add(decl::automation_journal,
              [](CommandContext& context) -> core::Result<std::vector<JournalEntry>> {
                  const Automation& state = context.state<Automation>();
                  const auto overview = current_overview(context);
                  // The pointer refers to this handler's own copy and is valid just for the call;
                  // null means no overview.
                  return automation_journal(state, overview ? &*overview : nullptr);
              });
    table.add(decl::automation_status,
              [](CommandContext& context) -> core::Result<AutomationStatusAnswer> {
                  const Automation& state = context.state<Automation>();
                  const auto overview = current_overview(context);
                  return automation_status(state, overview ? &*overview : nullptr);
              });
}

}  // namespace zl::app
