/*
 * Fetches one picture from Steam's image hosts and hands it to the interface as a data URL.
 * trade_image checks the address, builds a client from the shared Steam transport, downloads the
 * picture and turns a SteamError from any of these steps into an AppError. The address that goes
 * out is the rebuilt one, not the text received. While a download runs, the body callback and the
 * waiting coroutine share one ImageReading. register_trade_commands also binds the two account
 * commands.
 */
#include "desktop/steam/trade.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/http_async.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/steam/commands.hpp"
#include "desktop/steam/steam.hpp"
#include "desktop/steam/trade_account.hpp"
#include "steam/inventory.hpp"
#include "zuvelo/borrow.hpp"
#include "zuvelo/market_url.hpp"

namespace zl::app {

using steam::SteamError;

core::Result<std::string, SteamError> check_item_image_address(std::string_view url) {
    const auto parsed = market::parse_url(url);
    // parsed is tested first because the other terms dereference it. The host has to equal a whole
    // entry, so a subdomain of an image host is refused.
    const bool allowed = parsed && parsed->scheme == "https" && parsed->port == 443 &&
                         std::find(steam::steam_image_hosts.begin(), steam::steam_image_hosts.end(),
                                   parsed->host) != steam::steam_image_hosts.end();
    if (!allowed) return SteamError::invalid(std::string(image_elsewhere_text));
    // Rebuilt from its parts: a login written into the address would go out as an
    // Authorization header, which no Steam picture needs.
    std::string sent = "https://" + parsed->host + parsed->path;
    if (parsed->query) sent += "?" + *parsed->query;
    return sent;
}

core::Result<core::HttpClient, SteamError> build_item_image_client(
    const steam::SteamTransport& transport) {
    auto options = steam::route_steam_proxy(transport);
    options.user_agent = std::string(steam::steam_user_agent);
    // A redirect comes back as an ordinary 3xx status, which fetch_item_image refuses. Following
    // it would lead to an address that check_item_image_address never saw.
    options.redirect_policy = nullptr;
    options.timeout = steam::steam_request_limit;
    options.max_body_bytes = max_item_image_bytes;
    auto built = core::HttpClient::build(std::move(options));
    if (!built) return SteamError::network(core::http_failure_text(built.error()));
    return std::move(*built);
}

std::string image_data_url(std::string_view type, std::string_view bytes) {
    std::string url = "data:" + std::string(type) + ";base64,";
    const std::size_t head = url.size();
    // Four characters for every started three bytes, and the closing NUL.
    url.resize(head + (bytes.size() + 2) / 3 * 4 + 1);
    // EVP_EncodeBlock ends its text with a NUL but does not count it in the length returned, so
    // the resize below cuts it off. Four bytes need (4 + 2) / 3 * 4 + 1 = 9 places, and 8 remain.
    // The length is passed as an int, which the 5 MiB cap on a picture keeps in range.
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(url.data() + head),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    url.resize(head + static_cast<std::size_t>(written));
    return url;
}

namespace {

// The head as the body callback first saw it: a refused head stops the transfer before the
// body is read, and a stopped transfer hands back no answer.
struct ImageReading {
    bool looked = false;
    std::uint16_t status = 0;
    std::string type;
    std::string body;

    void look(std::uint16_t answer_status, std::optional<std::string_view> content_type) {
        looked = true;
        status = answer_status;
        type = market::image_type_of(content_type);
        // An empty type is the mark for a head that is not a picture's; wanted and the last check
        // in fetch_item_image rely on it.
        if (type.size() < 6 || !type.starts_with("image/")) type.clear();
    }
    bool success() const { return status >= 200 && status <= 299; }
    bool wanted() const { return success() && !type.empty(); }
};

}  // namespace

Task<core::Result<std::string, SteamError>> fetch_item_image(core::Runtime& runtime,
                                                             core::HttpClient client,
                                                             std::string url) {
    // Shared because the callback leaves with the request while this coroutine still reads the
    // result after the wait.
    auto reading = std::make_shared<ImageReading>();
    auto request = core::HttpRequest::get(std::move(url));
    request.on_body = [reading](std::uint16_t status, const core::HttpHeaders& headers,
                                std::string_view piece) {
        if (!reading->looked) reading->look(status, core::find_header(headers, "Content-Type"));
        if (!reading->wanted()) return false;
        reading->body.append(piece);
        return true;
    };
    auto answer = co_await core::send_async(runtime, std::move(client), std::move(request));
    if (!answer) {
        // The cap counts decoded bytes as they arrive, so a packed bomb stops early too.
        if (answer.error().kind == core::HttpErrorKind::BodyTooLarge) {
            co_return SteamError::rejected(std::string(image_too_large_text));
        }
        // A head that was seen and refused means the callback stopped the transfer itself, so that
        // error is passed over and the checks below name the cause: a 404 with a body ends as HTTP
        // 404. With no head, or with a picture cut off midway, the failure is real and is
        // reported.
        if (!reading->looked || reading->wanted()) {
            co_return steam::describe_request_error(answer.error());
        }
    } else if (!reading->looked) {
        // An answer without a body: its head only comes with the answer.
        reading->look(answer->status, answer->header("Content-Type"));
    }
    if (!reading->success()) {
        co_return SteamError::network("Steam не отдал картинку: HTTP " +
                                      std::to_string(reading->status));
    }
    if (reading->type.empty()) co_return SteamError::rejected(std::string(not_an_image_text));
    co_return image_data_url(reading->type, reading->body);
}

Task<core::Result<std::string>> trade_image(AppContext& app, std::string url) {
    auto checked = check_item_image_address(url);
    if (!checked) co_return steam::describe_steam_error(std::move(checked).error());
    if (!app.runtime()) co_return core::make_internal_error_from_str("Runtime is not running");
    auto client = build_item_image_client(steam_link(app)->transport);
    if (!client) co_return steam::describe_steam_error(std::move(client).error());
    auto image = co_await fetch_item_image(*app.runtime(), std::move(*client), std::move(*checked));
    if (!image) co_return steam::describe_steam_error(std::move(image).error());
    co_return std::move(*image);
}

void register_trade_commands(CommandTable& table, AppContext& app) {
    // trade_image takes the text by value, so its coroutine owns the address after this handler
    // has returned. app is held by reference and has to outlive the table's calls.
    table.add(decl::trade_image, [&app](CommandContext& ctx) -> Task<core::Result<std::string>> {
        return trade_image(app, ctx.text("url"));
    });
    table.add(decl::trade_connect, [&app](CommandContext& ctx) -> CommandTask {
        auto connection = read_trade_connection(ctx.record("connection"));
        if (!connection) ctx.refuse_arg("connection", connection.error());
        return trade_connect(app, std::move(*connection));
    });
    table.add(decl::trade_forget,
              [&app](CommandContext&) -> CommandTask { return trade_forget(app); });
}

}  // namespace zl::app
