#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "autopilot/automation_status.hpp"
#include "core/json_record.hpp"
#include "core/json_shape.hpp"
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

// `promo_peek`: reads the chat "game-<id>" once, at the shared pace; signed out or refused
// by the session guard: "unauthorized" before any request.
Task<core::Result<PromoPeek>> promo_peek(AppContext& app, std::uint64_t game_id);

}  // namespace zl::app

namespace zl::app {

// The messages as the automation status writes them: id, author, text, mine.
struct PromoMessagesCodec {
    using Messages = std::vector<zl::autopilot::ChatMessageView>;
    static void write_text(zl::core::JsonTextWriter& w, const Messages& messages) {
        w.begin_array();
        for (const auto& message : messages) {
            w.begin_object();
            w.key("id");
            w.number(message.id);
            w.key("author");
            w.string(message.author);
            w.key("text");
            w.string(message.text);
            w.key("mine");
            w.boolean(message.mine);
            w.end_object();
        }
        w.end_array();
    }
    static nlohmann::ordered_json shape() {
        nlohmann::ordered_json keys = nlohmann::ordered_json::object();
        keys["id"] = "number";
        keys["author"] = "string";
        keys["text"] = "string";
        keys["mine"] = "boolean";
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        record["record"] = std::move(keys);
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        out["list"] = std::move(record);
        return out;
    }
};

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::PromoPeek> {
    using R = zl::app::PromoPeek;
    static constexpr std::string_view expecting = "struct PromoPeek";
    static constexpr auto fields = std::tuple{
        field("exists", &R::exists),
        field("total", &R::total),
        field("hidden", &R::hidden),
        field("mineVisible", &R::mine_visible),
        field("mineHidden", &R::mine_hidden),
        field<zl::app::PromoMessagesCodec>("messages", &R::messages),
    };
    static R defaults() { return {}; }
};
