/*
 * Declares the name, arguments and result type of each skins and trade command as compile-time
 * constants. A handler is registered under one of these constants, as register_skins_commands does
 * for the skins commands, and steam_commands gathers them into one list.
 */
#pragma once

#include <string>

#include "desktop/bridge/command_table.hpp"
#include "steam/valuation.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto skins_inventory =
    task<steam::InventoryValue>("skins_inventory", {text("link")});
inline constexpr auto skins_key = task("skins_key");
inline constexpr auto skins_key_forget = task("skins_key_forget");
inline constexpr auto skins_key_save = task("skins_key_save", {text("key")});
// The handler of this light command returns core::Result<void> directly, without a coroutine;
// success reaches the caller as JSON null.
inline constexpr auto skins_open = light<void>("skins_open", {text("name")});
inline constexpr auto skins_quote = task("skins_quote", {text("name")});
inline constexpr auto skins_search = task("skins_search", {text("query")});
inline constexpr auto trade_connect = task("trade_connect", {json("connection")});
inline constexpr auto trade_forget = task("trade_forget");
inline constexpr auto trade_image = task<std::string>("trade_image", {text("url")});

inline constexpr auto steam_commands =
    folder(skins_inventory, skins_key, skins_key_forget, skins_key_save, skins_open, skins_quote,
           skins_search, trade_connect, trade_forget, trade_image);

}  // namespace zl::app::decl
