#pragma once

#include "autopilot/replies.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::app {

class AppContext;

// {"text": string or null, "labels": [...]}
JsonValue reply_preview_json(const autopilot::ReplyPreview& preview);

// autoreply_preview and promo_peek; both run here, neither goes to the server.
void register_chat_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
