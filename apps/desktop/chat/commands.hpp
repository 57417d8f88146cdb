/*
 * Declares the name, arguments and result type of each chat command, apart from the handlers that
 * register_chat_commands attaches to them.
 */
#pragma once

#include "desktop/bridge/command_table.hpp"
#include "desktop/chat/chat_commands.hpp"
#include "desktop/chat/promo_peek.hpp"
#include "desktop/chat/translate.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

// Handlers fetch arguments by these same names, so rename them in both places.
inline constexpr auto autoreply_preview = light<autopilot::ReplyPreview>(
    "autoreply_preview", {json("reply"), text("text"), boolean("firstContact"), boolean("away")});
inline constexpr auto promo_peek = task<PromoPeek>("promo_peek", {u64("gameId")});
inline constexpr auto translate_text =
    task<std::string>("translate_text", {text("text")}).needs<TranslateState>();
inline constexpr auto translator_status =
    light<translator::QuotaStatus>("translator_status").needs<TranslateState>();

// A new declaration above must be listed here as well to belong to the folder.
inline constexpr auto chat_commands =
    folder(autoreply_preview, promo_peek, translate_text, translator_status);

}  // namespace zl::app::decl
