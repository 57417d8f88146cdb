/*
 * Turns a pasted link into an offer number, reads that offer's English page, downloads its images
 * and works out a seller's price. The two network readers are coroutines that answer trouble with
 * an empty optional, so a caller learns that nothing came back but not why. A page goes through
 * plain_client_for, classify_response and parse_offer_for_borrow in that order. An image uses the
 * client its caller hands in, and its link is compared with the static base before a request is
 * built. An override of that base is kept process-wide and wins over the environment.
 */
#include "zuvelo/borrow.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "core/http_async.hpp"
#include "core/text.hpp"
#include "zuvelo/classify.hpp"
#include "zuvelo/money.hpp"

namespace zl::market {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::mutex static_base_mutex;
std::optional<Url> static_base_override;

}  // namespace

// The override is looked up on each call, so one set after the first call still takes effect. The
// environment is read when a call first gets past that check, and the result is kept in a
// function-local static.
const Url& static_base_address() {
    {
        std::lock_guard lock(static_base_mutex);
        if (static_base_override) return *static_base_override;
    }
    static const Url base = [] {
        const char* address = std::getenv("ZUVELO_STATIC_URL");
        // A variable that is set but empty counts as unset and gives the default address.
        auto url = parse_url(address && *address ? address : "https://static.zuvelo.com/");
        if (!url || url->scheme != "https" || url->path != "/") {
            std::fputs("static url\n", stderr);
            std::abort();
        }
        return std::move(*url);
    }();
    return base;
}

void set_static_base_address(Url base) {
    std::lock_guard lock(static_base_mutex);
    static_base_override = std::move(base);
}

bool is_static_address(const Url& base, const Url& address) {
    // The path plays no part here, so a link to anything on that host and port passes.
    return address.scheme == "https" && address.host == base.host && address.port == base.port;
}

core::Result<std::uint64_t, OfferLinkFault> parse_offer_link(std::string_view link) {
    const std::string_view text = core::trim(link);
    // A bare number is accepted before any link rules apply, so "123" needs no "id=".
    if (const auto bare = parse_u64(text)) return *bare;
    const bool currency = text.find("/chips/") != std::string_view::npos;

    std::size_t start = 0;
    for (;;) {
        // Pieces are cut at "?" and "&". For "lots/offer?a=1&id=77#x" they are "lots/offer", "a=1"
        // and "id=77#x"; the digit run of the last one stops at "#" and gives 77.
        const auto end = text.find_first_of("?&", start);
        const auto piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (piece.starts_with("id=")) {
            auto digits = piece.substr(3);
            std::size_t run = 0;
            while (run < digits.size() && is_digit(digits[run])) ++run;
            const auto id = run ? parse_u64(digits.substr(0, run)) : std::nullopt;
            // The first "id=" piece decides: without leading digits, or with a number parse_u64
            // rejects, the result is Link and later pieces are not tried. This test stands before
            // the currency one, so a "/chips/" link without a usable number is also Link.
            if (!id) return OfferLinkFault::Link;
            if (currency) return OfferLinkFault::Currency;
            return *id;
        }
        if (end == std::string_view::npos) return OfferLinkFault::Link;
        start = end + 1;
    }
}

core::Result<core::HttpClient, MarketError> plain_client_for(const MarketClient& client) {
    // The process's own marketplace shares one client; another site (a test's fake) gets
    // its own, built the same way.
    const auto process_site = market_site();
    // Compares the pointers, not the site contents, so an equal site held in a different object
    // still gets its own client.
    if (client.site_ptr() == process_site) return plain_client();
    auto options =
        plain_client_options(client.site_ptr(), client.proxy() ? client.proxy() : outbound_proxy());
    if (!options) return std::move(options).error();
    auto http = core::HttpClient::build(std::move(*options));
    if (!http) return network_error(http.error());
    return std::move(http).value();
}

// The client is taken by value so that the coroutine frame owns it across the suspension at
// send_async.
core::Task<std::optional<BorrowedOffer>> read_offer_in_english(MarketClient client,
                                                               std::uint64_t offer_id) {
    auto http = plain_client_for(client);
    if (!http.ok()) co_return std::nullopt;
    auto url = build_market_url(client.site(), "en/lots/offer?id=" + std::to_string(offer_id));
    if (!url.ok()) co_return std::nullopt;
    auto request = core::HttpRequest::get(std::move(url).value());
    request.header("accept-language", "en-US,en;q=0.9");
    auto answer =
        co_await core::send_async(client.runtime(), std::move(http).value(), std::move(request));
    if (!answer.ok()) co_return std::nullopt;
    auto checked = classify_response(std::move(answer).value());
    if (!checked.ok()) co_return std::nullopt;
    auto offer = parse_offer_for_borrow(checked.value().text());
    if (!offer.ok()) co_return std::nullopt;
    co_return std::move(offer).value();
}

std::string image_type_of(std::optional<std::string_view> header) {
    if (!header) return {};
    for (const char c : *header) {
        const auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 0x20 && u < 0x7F))) return {};
    }
    // With no ";" find gives npos and the whole value is kept. " Image/PNG; q=1" is cut to "
    // Image/PNG", trimmed and lower-cased to "image/png". The character check above covers the
    // parameters too, so a bad byte after the ";" also empties the result.
    std::string_view value = header->substr(0, header->find(';'));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string type(value);
    for (auto& c : type) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return type;
}

core::Task<std::optional<FetchedImage>> fetch_offer_image(core::Runtime& runtime,
                                                          core::HttpClient http,
                                                          const Url& static_base,
                                                          std::string link) {
    const auto url = parse_url(link);
    if (!url || !is_static_address(static_base, *url)) co_return std::nullopt;

    // Collected here, so an announced oversize stops the transfer before any byte is kept.
    struct Collected {
        std::string bytes;
        bool refused = false;
    };
    // Shared between this coroutine and the callback, so the state lives as long as either still
    // holds it.
    auto collected = std::make_shared<Collected>();
    auto request = core::HttpRequest::get(url->text);
    // One above the accepted size, so a body of exactly 20,971,520 bytes stays under this cap and
    // the callback's own check decides about larger ones.
    request.max_body_bytes = max_offer_image_bytes + 1;
    request.on_body = [collected](std::uint16_t status, const core::HttpHeaders& headers,
                                  std::string_view piece) {
        // A redirect's own body is not the image.
        if (status >= 300 && status <= 399) return true;
        // Judged by the answer's head: an error page or a non-image is not read at all.
        if (status < 200 || status > 299 ||
            !image_type_of(core::find_header(headers, "Content-Type")).starts_with("image/")) {
            collected->refused = true;
            return false;
        }
        // The announced length is examined while nothing has been stored yet. A missing or
        // unreadable length is no refusal; the running total below then enforces the limit.
        if (collected->bytes.empty()) {
            const auto announced = core::find_header(headers, "Content-Length");
            if (announced) {
                const auto size = parse_u64(core::trim(*announced));
                if (size && *size > max_offer_image_bytes) {
                    collected->refused = true;
                    return false;
                }
            }
        }
        if (collected->bytes.size() + piece.size() > max_offer_image_bytes) {
            collected->refused = true;
            return false;
        }
        collected->bytes.append(piece);
        return true;
    };
    auto answer = co_await core::send_async(runtime, std::move(http), std::move(request));
    // The flag is tested besides the result, so a refused body is dropped however the send reports
    // the early stop.
    if (!answer.ok() || collected->refused) co_return std::nullopt;
    const auto& response = answer.value();
    // Status and type are judged again on the final answer, because the callback lets a 3xx piece
    // pass without keeping it and judges nothing when no piece arrives.
    if (response.status < 200 || response.status > 299) co_return std::nullopt;
    auto type = image_type_of(response.header("Content-Type"));
    if (!type.starts_with("image/")) co_return std::nullopt;
    co_return FetchedImage{std::move(collected->bytes), std::move(type)};
}

std::string seller_price_text(double amount, double lowest) {
    // For amount 500 and lowest 1150 this is 500 * 1000 / 1150 * 100 = 43478.26, rounded to 43478
    // and written as "434.78". For 250 and 1000 the text is "250.00"; stripping zeros stops at the
    // point, so the zero of 250 survives and the point goes next.
    const double cents = std::round(amount * 1000.0 / lowest * 100.0);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", cents / 100.0);
    std::string text(buffer);
    while (!text.empty() && text.back() == '0') text.pop_back();
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace zl::market
