/*
 * Turns the status structs and chat messages into JSON trees. Each single status becomes one
 * object, the promo list becomes an array of objects, and their absent optionals all go through
 * or_null. These use plain nlohmann::json, which sorts members by name, while chat messages use
 * ordered_json, which keeps the order of assignment. Nothing is kept between calls.
 */
#include "autopilot/automation_status.hpp"

#include "core/json_value.hpp"

#include <nlohmann/json.hpp>

namespace zl::autopilot {
namespace {

// Both branches name nlohmann::json because the conditional needs one common type. Only an empty
// optional gives null: a stored 0 or empty string is written as it is.
template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json online_status_to_value(const OnlineStatus& status) {
    nlohmann::json out = nlohmann::json::object();
    out["active"] = status.active;
    out["lastAt"] = or_null(status.last_at);
    out["note"] = or_null(status.note);
    return out;
}

nlohmann::json replies_status_to_value(const RepliesStatus& status) {
    nlohmann::json out = nlohmann::json::object();
    out["active"] = status.active;
    out["replied"] = status.replied;
    out["lastAt"] = or_null(status.last_at);
    out["note"] = or_null(status.note);
    return out;
}

nlohmann::json reviews_status_to_value(const ReviewsStatus& status) {
    nlohmann::json out = nlohmann::json::object();
    out["checkedAt"] = or_null(status.checked_at);
    out["replied"] = status.replied;
    out["note"] = or_null(status.note);
    return out;
}

nlohmann::json promo_status_to_value(const std::vector<PromoStatus>& entries) {
    // Starting from array() makes an empty list come out as [] and not as null.
    nlohmann::json out = nlohmann::json::array();
    for (const PromoStatus& entry : entries) {
        nlohmann::json item = nlohmann::json::object();
        item["gameId"] = entry.game_id;
        item["lastAt"] = or_null(entry.last_at);
        item["nextAt"] = or_null(entry.next_at);
        item["sent"] = entry.sent;
        item["note"] = or_null(entry.note);
        item["problem"] = entry.problem;
        out.push_back(std::move(item));
    }
    return out;
}

nlohmann::ordered_json chat_messages_to_value(const std::vector<ChatMessageView>& messages) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const ChatMessageView& message : messages) {
        // Members are written in the order assigned here, so moving a line changes the output.
        // Plain json would give author, id, mine, text.
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["id"] = message.id;
        item["author"] = message.author;
        item["text"] = message.text;
        item["mine"] = message.mine;
        out.push_back(std::move(item));
    }
    return out;
}

std::string write_chat_messages_compact(const std::vector<ChatMessageView>& messages) {
    return core::dump_json_compact(chat_messages_to_value(messages));
}

}  // namespace zl::autopilot
