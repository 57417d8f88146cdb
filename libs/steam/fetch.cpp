/*
 * Runs one request and turns its outcome into either page text or a SteamError. A transport
 * failure ends the coroutine before the status is looked at, and the body is decoded only after
 * the status check has let it pass.
 */
#include "steam/fetch.hpp"

#include "core/http_async.hpp"
#include "steam/client.hpp"

namespace zl::steam {

// Empty means the answer may be read, so a caller tests for a refusal: 204 gives nothing, 302
// gives a network error reading "HTTP 302".
std::optional<SteamError> check_steam_status(std::uint16_t status) {
    if (status >= 200 && status <= 299) return std::nullopt;
    if (status == 401 || status == 403) {
        return SteamError::rejected(std::string(closed_inventory_text));
    }
    if (status == 429) return SteamError::rejected(std::string(rate_limited_text));
    return SteamError::network("HTTP " + std::to_string(status));
}

core::Task<core::Result<std::string, SteamError>> fetch_steam_page(core::Runtime& runtime,
                                                                   core::HttpClient client,
                                                                   core::HttpRequest request) {
    auto answer = co_await core::send_async(runtime, std::move(client), std::move(request));
    if (!answer) co_return describe_request_error(answer.error());
    if (auto refused = check_steam_status(answer->status)) co_return std::move(*refused);
    co_return answer->text();
}

}  // namespace zl::steam
