#pragma once

#include <string_view>

#include "autopilot/replies.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::app {

class AppContext;

// The automatic replies' state, managed from the start; it holds nothing of its own.
struct RepliesState {
    static constexpr std::string_view state_name = "RepliesState";
};

// {"text": string or null, "labels": [...]}
JsonValue reply_preview_json(const autopilot::ReplyPreview& preview);

// autoreply_preview and promo_peek; both run here, neither goes to the server.
void register_chat_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
