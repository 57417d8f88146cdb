/*
 * Sends the client's requests to the marketplace and turns the answers into results. A request
 * passes the ban and proxy gates while it is built, then send_checked sends it and
 * check_market_response counts and classifies the answer; get_page and post_form add the reading
 * of text or JSON. State is kept on the client: a Banned answer sets the flag that the gates test
 * for later requests, and a fetched page may refresh the header balance. ping_marketplace takes no
 * client and bypasses gates and counters.
 */
#include "zuvelo/pipeline.hpp"

#include <atomic>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "core/http_async.hpp"
#include "core/http_text.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "zuvelo/classify.hpp"

namespace zl::market {

namespace {

// Failures that come after the answer's head: the body could not be read.
bool is_body_failure(const core::HttpError& error) {
    return error.kind == core::HttpErrorKind::BodyTooLarge ||
           error.kind == core::HttpErrorKind::Decode;
}

core::Result<core::HttpRequest, MarketError> start_request(const MarketClient& client,
                                                           core::HttpMethod method,
                                                           std::string_view address) {
    // The gates are tested here and not again in send_checked, so a request passed to it should
    // come from start_get_request or start_post_request.
    if (auto gate = check_client_gates(client); !gate) return std::move(gate).error();
    core::HttpRequest request;
    request.method = method;
    request.url = to_relay_address(client.relay(), client.site(), address);
    return request;
}

// Every step can be undone modulo 2^64, so different inputs give different outputs. It only
// spreads bits for random_tag.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

core::Result<std::string, MarketError> build_market_url(const MarketClient& client,
                                                        std::string_view path) {
    return build_market_url(client.site(), path);
}

core::Result<void, MarketError> check_client_gates(const MarketClient& client) {
    // The ban is tested first, so a banned client with a paused proxy reports Banned.
    if (client.banned()) return MarketError::banned();
    if (client.proxy_paused()) {
        return MarketError::network("облако на паузе, прокси аккаунта не прошёл проверку");
    }
    return {};
}

core::Result<core::HttpRequest, MarketError> start_get_request(const MarketClient& client,
                                                               std::string_view address) {
    return start_request(client, core::HttpMethod::Get, address);
}

core::Result<core::HttpRequest, MarketError> start_post_request(const MarketClient& client,
                                                                std::string_view address) {
    return start_request(client, core::HttpMethod::Post, address);
}

// `client` is taken by value, so the coroutine frame keeps it alive while the send is awaited.
core::Task<core::Result<core::HttpResponse, core::HttpError>> send_request(
    MarketClient client, core::HttpRequest request) {
    auto sending = core::send_async(client.runtime(), client.http(), std::move(request));
    co_return co_await std::move(sending);
}

MarketError network_error(const core::HttpError& error) {
    return MarketError::network(core::http_failure_text(error));
}

MarketError map_transport_error(const MarketClient& client, const core::HttpError& error) {
    // The answer came, only its body failed: that is no transport failure to count.
    if (!is_body_failure(error)) client.count_response(transport_label(error));
    return network_error(error);
}

core::Result<core::HttpResponse, MarketError> check_market_response(const MarketClient& client,
                                                                    core::HttpResponse answer) {
    // Labelled before the next line moves the answer into classify_response.
    client.count_response(response_label(answer));
    auto classified = classify_response(std::move(answer));
    if (classified) {
        client.stamp_success();
    } else if (classified.error().kind == MarketError::Kind::Banned) {
        // From here on check_client_gates refuses new requests of this client. Other errors change
        // neither the flag nor the success stamp.
        client.set_banned(true);
    }
    return classified;
}

core::Task<core::Result<core::HttpResponse, MarketError>> send_checked(MarketClient client,
                                                                       core::HttpRequest request) {
    auto sending = send_request(client, std::move(request));
    auto answer = co_await std::move(sending);
    if (!answer) co_return map_transport_error(client, answer.error());
    co_return check_market_response(client, std::move(answer).value());
}

core::Task<core::Result<core::HttpResponse, MarketError>> send_get(
    MarketClient client, std::string path, std::optional<std::size_t> max_body) {
    auto address = build_market_url(client, path);
    if (!address) co_return std::move(address).error();
    auto request = start_get_request(client, *address);
    if (!request) co_return std::move(request).error();
    // Without `max_body` the request keeps its own default limit.
    if (max_body) request->max_body_bytes = max_body;
    co_return co_await send_checked(client, std::move(*request));
}

core::Task<core::Result<std::string, MarketError>> get_page(MarketClient client, std::string path) {
    auto sending = send_get(client, std::move(path));
    auto answer = co_await std::move(sending);
    if (!answer) co_return std::move(answer).error();
    std::string text = core::take_text(std::move(*answer));
    // Reached only with an answer that passed the check, so an error leaves the balance cell as it
    // was.
    update_header_balance(client.header_balance(), text);
    co_return text;
}

std::optional<std::string> scan_header_balance(std::string_view page) {
    const auto item_start = page.find("menu-item-balance");
    if (item_start == std::string_view::npos) return std::nullopt;
    // The search ends at the item's closing link tag, so the badge of another menu item is not
    // taken for the balance.
    const auto item_end = page.find("</a>", item_start);
    if (item_end == std::string_view::npos) return std::nullopt;
    const std::string_view item = page.substr(item_start, item_end - item_start);
    const auto badge = item.find("badge");
    // An item without a badge means "0", whereas markup cut off before the badge's text ends gives
    // none, and update_header_balance then keeps the earlier text.
    if (badge == std::string_view::npos) return std::string("0");
    const auto open = item.find('>', badge);
    if (open == std::string_view::npos) return std::nullopt;
    // The text runs to the next tag and is then collapsed: "  12   ₽ " gives "12 ₽".
    const auto close = item.find('<', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string text = core::collapse_white_space(item.substr(open + 1, close - open - 1));
    if (text.empty()) text = "0";
    return text;
}

void update_header_balance(SharedText& cell, std::string_view page) {
    if (auto text = scan_header_balance(page)) cell.set(std::move(*text));
}

core::Task<core::Result<nlohmann::json, MarketError>> post_form(MarketClient client,
                                                                std::string path, FormPairs form) {
    auto address = build_market_url(client, path);
    if (!address) co_return std::move(address).error();
    auto request = start_post_request(client, *address);
    if (!request) co_return std::move(request).error();
    request->header("X-Requested-With", "XMLHttpRequest");
    request->form(form);
    auto checked = co_await send_checked(client, std::move(*request));
    if (!checked) co_return std::move(checked).error();
    // An answer that passed the check but is not valid JSON becomes a Parse error naming the path,
    // so `path` must not be moved from earlier.
    auto value = core::parse_json_strict(checked->text());
    if (!value) co_return MarketError::parse(path + " ответил не JSON");
    co_return std::move(value).value();
}

// `runtime` is held by reference and must outlive the task; `site` is kept alive by its shared
// pointer.
core::Task<core::Result<std::uint32_t, MarketError>> ping_marketplace(
    core::Runtime& runtime, core::HttpClient http, std::shared_ptr<const MarketSite> site) {
    const auto start = runtime.clock().steady_now();
    auto sending =
        core::send_async(runtime, std::move(http), core::HttpRequest::head(site->base.text));
    auto answer = co_await std::move(sending);
    if (!answer) co_return network_error(answer.error());
    // Only a 5xx status is an error here; a 404 that arrives after 35 ms still gives 35.
    if (answer->status >= 500 && answer->status <= 599) {
        co_return MarketError::http_status(answer->status);
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(runtime.clock().steady_now() - start);
    constexpr auto top = std::numeric_limits<std::uint32_t>::max();
    // Zero and negative values are handled first, so the cast to unsigned below sees a positive
    // count; values beyond the uint32 maximum saturate instead of wrapping.
    if (elapsed.count() <= 0) co_return std::uint32_t{0};
    if (static_cast<std::uint64_t>(elapsed.count()) >= top) co_return top;
    co_return static_cast<std::uint32_t>(elapsed.count());
}

std::string random_tag() {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The counter is shared by all threads and separates calls that read the same clock value; the
    // key below is drawn once per thread, from two draws of the random device.
    static std::atomic<std::uint64_t> counter{0};
    thread_local const std::uint64_t key = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    const auto now =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::uint64_t n = mix(key ^ mix(counter.fetch_add(1) ^ mix(now)));
    std::string tag;
    tag.reserve(10);
    for (int i = 0; i < 10; ++i) {
        // Takes the base-36 digits of `n`, lowest first: 38 gives "c" (38 % 36 = 2), then "b" (1),
        // then eight times "a". Ten digits need less than 2^52, so a 64-bit `n` covers every tag.
        tag.push_back(alphabet[n % alphabet.size()]);
        n /= alphabet.size();
    }
    return tag;
}

}  // namespace zl::market
