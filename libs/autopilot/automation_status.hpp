#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {

// Status parts of automations that run on the program's server. The desktop program
// only holds them at their initial values and writes them; it never reads them back.
struct OnlineStatus {
    bool active = false;
    std::optional<std::int64_t> last_at;
    std::optional<std::string> note;

    bool operator==(const OnlineStatus&) const = default;
};

struct RepliesStatus {
    bool active = false;
    std::uint32_t replied = 0;
    std::optional<std::int64_t> last_at;
    std::optional<std::string> note;

    bool operator==(const RepliesStatus&) const = default;
};

struct ReviewsStatus {
    std::optional<std::int64_t> checked_at;
    std::uint32_t replied = 0;
    std::optional<std::string> note;

    bool operator==(const ReviewsStatus&) const = default;
};

// One promoted game in the local status.
struct PromoStatus {
    std::uint64_t game_id = 0;
    std::optional<std::int64_t> last_at;
    std::optional<std::int64_t> next_at;
    std::uint32_t sent = 0;
    std::optional<std::string> note;
    bool problem = false;

    bool operator==(const PromoStatus&) const = default;
};

// One message of a game chat as the chat preview returns it.
struct ChatMessageView {
    std::uint64_t id = 0;
    std::string author;
    std::string text;
    bool mine = false;

    bool operator==(const ChatMessageView&) const = default;
};

// Absent values are written as null, never left out.
nlohmann::json online_status_to_value(const OnlineStatus& status);
nlohmann::json replies_status_to_value(const RepliesStatus& status);
nlohmann::json reviews_status_to_value(const ReviewsStatus& status);
nlohmann::json promo_status_to_value(const std::vector<PromoStatus>& entries);
// The "messages" member of the chat preview, members in declaration order.
nlohmann::ordered_json chat_messages_to_value(const std::vector<ChatMessageView>& messages);
std::string write_chat_messages_compact(const std::vector<ChatMessageView>& messages);

}  // namespace zl::autopilot
