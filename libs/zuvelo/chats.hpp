#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

struct ChatMessage {
    std::uint64_t id = 0;
    std::uint64_t author = 0;
    std::optional<std::string> author_name;
    std::string text;
    bool blocked = false;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// The "chat/history" answer of a node ("users-1-2", "game-41"), kept 20 s in the client's
// page cache under "chat:" + node.
core::Task<core::Result<nlohmann::json, MarketError>> get_chat_history(MarketClient client,
                                                                       std::string node);

// The messages by number (stable); entries without a usable id, html or message element
// are left out.
core::Result<std::vector<ChatMessage>, MarketError> parse_chat(const nlohmann::json& answer);

}  // namespace zl::market
