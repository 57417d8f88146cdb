#pragma once

#include <string>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "steam/steam_error.hpp"

namespace zl::steam {

inline constexpr std::string_view closed_inventory_text =
    "Инвентарь Steam закрыт. Его владелец может открыть его в настройках приватности Steam";
inline constexpr std::string_view rate_limited_text =
    "Steam ограничил запросы инвентаря, попробуйте через минуту";

// The answer's status as a Steam page: none for 2xx, else the error 401/403, 429 and any
// other status give.
std::optional<SteamError> check_steam_status(std::uint16_t status);

// Sends one Steam page request; the body of a 2xx answer decoded by its declared charset
// (UTF-8 when none), or the page's error. Transport failures go through
// describe_request_error, so a time-out reads the same everywhere.
core::Task<core::Result<std::string, SteamError>> fetch_steam_page(core::Runtime& runtime,
                                                                   core::HttpClient client,
                                                                   core::HttpRequest request);

}  // namespace zl::steam
