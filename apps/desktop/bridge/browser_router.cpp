/*
 * Decides what each browser-mode request gets, without touching a socket. The caller first gives
 * the request's head to route_of, which returns a route or the status of a refusal. Once the body
 * is read, answer turns a File or TestNotice route into a finished response and a Command route
 * into a Call, which reply later pairs with the dispatcher's outcome. answer does not repeat the
 * Host, Origin and token checks, so it must get only a route that route_of returned for the same
 * request.
 */
#include "desktop/bridge/browser_router.hpp"

#include <openssl/crypto.h>

#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "core/app_error.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/embedded_ui.hpp"
#include "desktop/context/events.hpp"

namespace zl::app {

namespace http = boost::beast::http;
using namespace browser_http;

namespace {

const char* const placeholder_page = R"(<!doctype html>
<html lang="ru">
<head><meta charset="utf-8"><title>Zuvelo Launcher</title></head>
<body><p>Zuvelo Launcher</p></body>
</html>
)";

constexpr std::string_view ipc_prefix = "/ipc/";

// CRYPTO_memcmp takes the same time wherever the first difference lies, which == does not promise.
// It reads given.size() bytes from both sides, so the lengths must be found equal first.
bool same_secret(std::string_view given, std::string_view expected) {
    return given.size() == expected.size() &&
           CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// The first pair with the key wins, and its value is a view into query with no percent-decoding.
// For "a=1&token=ab" and "token", the first pass drops "a=1&" and the second returns "ab". A bare
// "token" gives an empty view, a missing key nullopt.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// With replace, invalid UTF-8 in a string becomes U+FFFD; the default handler would throw instead
// and leave the request without an answer.
std::string dump_reply(const JsonValue& value) {
    return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

std::string_view target_of(const Head& head) {
    return std::string_view(head.target().data(), head.target().size());
}

}  // namespace

std::optional<ServedFile> placeholder_interface_file(std::string_view path) {
    if (path == "/" || path == "/index.html") {
        return ServedFile{"text/html; charset=utf-8", placeholder_page};
    }
    return std::nullopt;
}

std::optional<ServedFile> embedded_interface_file(std::string_view path) {
    const AssetTable& table = embedded_asset_table();
    auto served = serve_interface_file(
        path, [&table](std::string_view file) { return read_embedded_file(table, file); }, "");
    if (!served) return std::nullopt;
    return ServedFile{std::move(served->content_type), std::move(served->body)};
}

namespace browser_http {

// Counting repeats lets callers refuse a header sent twice instead of trusting the first. An
// absent header gives count 0 and an empty value. The value points into head and must not outlive
// it.
Field field_of(const Head& head, http::field name) {
    Field field;
    for (auto [it, last] = head.equal_range(name); it != last; ++it) {
        if (field.count++ == 0)
            field.value = std::string_view(it->value().data(), it->value().size());
    }
    return field;
}

Response make_response(unsigned version, bool keep_alive, http::status status,
                       std::string content_type, std::string body) {
    Response response{status, version};
    response.set(http::field::server, "Zuvelo Launcher");
    response.set(http::field::content_type, std::move(content_type));
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(keep_alive);
    response.body() = std::move(body);
    // Sets Content-Length from the body, so it has to follow the body's assignment; a caller may
    // still add headers afterwards, but not change the body.
    response.prepare_payload();
    return response;
}

Response refusal(unsigned version, bool keep_alive, http::status status) {
    return make_response(version, keep_alive, status, "application/json",
                         dump_reply(JsonValue(std::string(http::obsolete_reason(status)))));
}

}  // namespace browser_http

bool BrowserRouter::host_ok(const Head& head) const {
    const Field host = field_of(head, http::field::host);
    if (host.count != 1) return false;
    const std::string port_suffix = ":" + std::to_string(routes_.port);
    if (!host.value.ends_with(port_suffix)) return false;
    const std::string_view name = host.value.substr(0, host.value.size() - port_suffix.size());
    return name == "127.0.0.1" || boost::beast::iequals(name, "localhost");
}

// The page's Origin, when it sent one, must be ours; two are never accepted.
bool BrowserRouter::origin_ok(const Head& head) const {
    const Field given = field_of(head, http::field::origin);
    return given.count == 0 || (given.count == 1 && given.value == routes_.origin);
}

// The scheme must match exactly, case and single space included, and everything after it is
// compared as the token.
bool BrowserRouter::bearer_ok(const Head& head) const {
    const Field given = field_of(head, http::field::authorization);
    if (given.count != 1) return false;
    constexpr std::string_view scheme = "Bearer ";
    if (!given.value.starts_with(scheme)) return false;
    return same_secret(given.value.substr(scheme.size()), routes_.token);
}

std::variant<BrowserRouter::Route, http::status> BrowserRouter::route_of(const Head& head) const {
    if (!host_ok(head) || !origin_ok(head)) return http::status::forbidden;
    const std::string_view target = target_of(head);
    const auto question = target.find('?');
    const std::string_view path = target.substr(0, question);
    // True only for a GET of HTTP/1.1 or later with the WebSocket upgrade headers, so a plain GET
    // of /events with the right token ends as 400.
    const bool upgrade = boost::beast::websocket::is_upgrade(head);
    if (path.starts_with(ipc_prefix)) {
        // The token is checked before the method: a GET here gets 403 without the token and 405
        // with it.
        if (!bearer_ok(head)) return http::status::forbidden;
        if (head.method() != http::verb::post || upgrade) {
            return http::status::method_not_allowed;
        }
        return Route::Command;
    }
    if (path == "/events") {
        const std::string_view query =
            question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
        // A browser's WebSocket constructor cannot set an Authorization header, so the token
        // travels in the query.
        const auto given = query_value(query, "token");
        if (!given || !same_secret(*given, routes_.token)) return http::status::forbidden;
        if (!upgrade) return http::status::bad_request;
        return Route::Events;
    }
    if (upgrade) return http::status::not_found;
    // Without the hook this path falls through to the file rules: a POST gets 405 and a GET is
    // looked up as a file.
    if (routes_.test_notice && path == "/test/notice") {
        if (!bearer_ok(head)) return http::status::forbidden;
        if (head.method() != http::verb::post) return http::status::method_not_allowed;
        return Route::TestNotice;
    }
    // Files need no token, because the page must load before its script can send one. HEAD is
    // refused like any other method but GET.
    if (head.method() != http::verb::get) return http::status::method_not_allowed;
    return Route::File;
}

// Only images come as bytes: one too large for the bridge gets the upload's own refusal,
// which the page shows as it shows the command's.
Response BrowserRouter::oversized(const Head& head) const {
    const Field type = field_of(head, http::field::content_type);
    const std::string_view media = type.value.substr(0, type.value.find(';'));
    if (type.count != 1 || !boost::beast::iequals(core::trim(media), "application/octet-stream")) {
        // The connection must close: the body is still unread, and its bytes would be parsed as
        // the next request.
        return refusal(head.version(), false, http::status::payload_too_large);
    }
    // The same words as the upload's own check of the bytes it gets.
    return make_response(
        head.version(), false, http::status::payload_too_large, "application/json",
        core::ipc_error_serialize(
            core::make_app_error_from_str(core::ErrorKind::Invalid, image_over_limit_text))
            .dump());
}

std::variant<Response, BrowserRouter::Call> BrowserRouter::answer(Route route,
                                                                  Request request) const {
    const unsigned version = request.version();
    const bool keep_alive = request.keep_alive();
    const std::string_view target = target_of(request.base());
    const std::string_view path = target.substr(0, target.find('?'));
    if (route == Route::Command) {
        Call call{.version = version, .keep_alive = keep_alive};
        call.call.command = std::string(path.substr(ipc_prefix.size()));
        // Repeated headers stay separate entries, in the order the request holds them.
        for (const auto& field : request) {
            call.call.headers.push_back(
                IpcHeader{std::string(field.name_string()), std::string(field.value())});
        }
        // Moving the body leaves the header fields in place, so path, a view into the target,
        // stays valid.
        call.call.body = std::move(request.body());
        call.call.window = std::string(main_window_label);
        call.call.webview = std::string(main_window_label);
        // Filled in even when the request sent no Origin; route_of has already refused a different
        // one.
        call.call.origin = routes_.origin;
        return call;
    }
    if (route == Route::TestNotice) {
        // The hook is tested first because calling an empty std::function throws.
        if (!routes_.test_notice || !routes_.test_notice(request.body())) {
            return refusal(version, keep_alive, http::status::bad_request);
        }
        return make_response(version, keep_alive, http::status::ok, "application/json", "null");
    }
    // An Events route passed here by mistake, or an empty files function, ends as 404.
    auto file = route == Route::File && routes_.files ? routes_.files(path) : std::nullopt;
    if (!file) return refusal(version, keep_alive, http::status::not_found);
    // Must be read before the content type is moved into the response below.
    const bool page = std::string_view(file->content_type).starts_with("text/html");
    Response response = make_response(version, keep_alive, http::status::ok,
                                      std::move(file->content_type), std::move(file->body));
    response.set("X-Content-Type-Options", "nosniff");
    if (page) response.set("Content-Security-Policy", routes_.csp);
    return response;
}

Response BrowserRouter::reply(const Call& call, bool resolved, const JsonValue& value) {
    return make_response(call.version, call.keep_alive,
                         resolved ? http::status::ok : http::status::bad_request,
                         "application/json", dump_reply(value));
}

}  // namespace zl::app
