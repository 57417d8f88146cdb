#pragma once

#include "desktop/bridge/command_table.hpp"

namespace zl::app {

// `automation_journal` and `automation_status`: the journal's local record joined with the
// server link's last overview.
void register_automation_commands(CommandTable& table);

}  // namespace zl::app
