#pragma once

#include <string_view>
#include <tuple>

#include "autopilot/replies.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::app {

class AppContext;

// The automatic replies' state, managed from the start; it holds nothing of its own.
struct RepliesState {
    static constexpr std::string_view state_name = "RepliesState";
};

// autoreply_preview and promo_peek; both run here, neither goes to the server.
void register_chat_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app

// `autoreply_preview`'s answer.
template <>
struct zl::core::JsonRecord<zl::autopilot::ReplyPreview> {
    using R = zl::autopilot::ReplyPreview;
    static constexpr std::string_view expecting = "struct ReplyPreview";
    static constexpr auto fields = std::tuple{
        field("text", &R::text),
        field("labels", &R::labels),
    };
    static R defaults() { return {}; }
};
