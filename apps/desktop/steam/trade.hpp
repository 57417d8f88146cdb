#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "steam/client.hpp"
#include "steam/steam_error.hpp"

namespace zl::app {

class AppContext;

inline constexpr std::size_t max_item_image_bytes = 5'242'880;
inline constexpr std::string_view image_elsewhere_text = "Картинка лежит не в Steam";
inline constexpr std::string_view not_an_image_text = "Steam вернул не картинку";
inline constexpr std::string_view image_too_large_text = "Картинка из Steam слишком большая";

// The address when it is https on port 443 at one of Steam's image hosts, byte for byte
// after the parser's normalising, without any login it holds; else "Картинка лежит не в
// Steam".
core::Result<std::string, steam::SteamError> check_item_image_address(std::string_view url);
// Direct, the browser's user agent, no redirects, 25 s for the whole exchange and no other
// limit, the body capped at 5 MiB while it is read.
core::Result<core::HttpClient, steam::SteamError> build_item_image_client(
    const steam::SteamTransport& transport);
// "data:<type>;base64,<standard Base64 without line breaks>".
std::string image_data_url(std::string_view type, std::string_view bytes);
// The picture as a data URL; a refused status or type ends the transfer before the body.
Task<core::Result<std::string, steam::SteamError>> fetch_item_image(core::Runtime& runtime,
                                                                    core::HttpClient client,
                                                                    std::string url);

// `trade_image`: the address checked, then the picture fetched anew.
Task<core::Result<std::string>> trade_image(AppContext& app, std::string url);

// The trade commands of this folder: trade_image, trade_connect and trade_forget (the other
// trade commands are rows of the forwarding table).
void register_trade_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
