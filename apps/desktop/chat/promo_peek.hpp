#pragma once

#include <cstdint>
#include <vector>

#include "autopilot/automation_status.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "zuvelo/chats.hpp"

namespace zl::app {

class AppContext;

// One game's general chat as the signed-in account sees it.
struct PromoPeek {
    bool exists = false;
    std::uint64_t total = 0;
    std::uint64_t hidden = 0;   // blocked messages
    bool mine_visible = false;  // an own unblocked message among the ten newest
    bool mine_hidden = false;   // any own blocked message
    // The newest unblocked messages, at most eight, oldest first, texts cut to 280
    // characters.
    std::vector<autopilot::ChatMessageView> messages;

    bool operator==(const PromoPeek&) const = default;
};

// The peek of an existing chat, its messages in ascending id order.
PromoPeek summarize_game_chat(const std::vector<market::ChatMessage>& messages,
                              std::uint64_t user_id);
JsonValue promo_peek_json(const PromoPeek& peek);

// `promo_peek`: reads the chat "game-<id>" once, at the shared pace; signed out or refused
// by the session guard: "unauthorized" before any request.
Task<CommandResult> promo_peek(AppContext& app, std::uint64_t game_id);

}  // namespace zl::app
