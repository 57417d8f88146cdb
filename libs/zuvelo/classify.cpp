/*
 * Decides what an HTTP answer or a transport failure means to the marketplace client. answer_error
 * tests from the most specific sign to the least: a relay's own refusal, the blocked-account page,
 * redirects, and then bare status codes. classify_response wraps it to hand back either the answer
 * or the error. The two label functions are separate from that decision and reduce an outcome to a
 * short word.
 */
#include "zuvelo/classify.hpp"

#include "zuvelo/market_url.hpp"

namespace zl::market {

namespace {

// Goes through unsigned char because plain char may be signed, which would make bytes above 0x7f
// negative. Empty text passes.
bool is_visible_ascii(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

bool is_error_status(std::uint16_t status) {
    return status == 429 || (status >= 500 && status <= 599);
}

// A cf-ray header settles the word before the Server header is looked at. Otherwise the trimmed
// value is cut to 24 bytes, which cannot split a character because the text is known to be ASCII
// by then.
std::string server_word(const core::HttpResponse& answer) {
    if (answer.header("cf-ray")) return "cloudflare";
    const auto server = answer.header("server");
    if (!server || !is_visible_ascii(*server)) return "no-server";
    std::string_view value = *server;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return "no-server";
    return ascii_lower(value.substr(0, 24));
}

}  // namespace

std::optional<MarketError> answer_error(const core::HttpResponse& answer) {
    const std::uint16_t status = answer.status;
    // Has to come before the other checks: a 401 from the relay itself means a revoked token,
    // while the same status from the marketplace means a lost login.
    if (answer.header("x-relay-error")) {
        switch (status) {
            case 401:
                return MarketError::revoked();
            case 403:
                return MarketError::other("Это действие доступно только владельцу аккаунта");
            case 409:
                return MarketError::other("Владелец ещё не подключил аккаунт к серверу");
            case 423:
                return MarketError::banned();
            case 429:
                return MarketError::rate_limited();
            default:
                return MarketError::http_status(status);
        }
    }
    // Parsed only when the text could hold it: this runs for every answer.
    if (contains(answer.url, "account/blocked")) {
        // The quick search also hits a query such as "?next=account/blocked", so the path alone
        // decides. Standing before the success check, this also catches a blocked page that was
        // answered with 200.
        const auto final_url = parse_url(answer.url);
        if (final_url && contains(final_url->path, "account/blocked")) return MarketError::banned();
    }
    if (status >= 300 && status <= 399) {
        const auto location = answer.header("location");
        if (location && is_visible_ascii(*location)) {
            if (auto base = parse_url(answer.url)) {
                // Resolving against the answer's own address lets a relative Location work. A
                // location that is missing, not plain ASCII or not resolvable falls through to the
                // bare status.
                if (auto target = resolve_url(*base, *location)) {
                    if (contains(target->path, "account/blocked")) return MarketError::banned();
                    if (is_login_path(*target)) return MarketError::unauthorized();
                    return MarketError::redirect(target->text);
                }
            }
        }
        return MarketError::http_status(status);
    }
    if (status == 401) return MarketError::unauthorized();
    if (status == 429) return MarketError::rate_limited();
    if (status == 403) {
        // With cf-mitigated the 403 is kept as a plain status, so it is not mistaken for a lost
        // login.
        if (answer.header("cf-mitigated")) return MarketError::http_status(403);
        return MarketError::unauthorized();
    }
    if (status >= 200 && status <= 299) return std::nullopt;
    return MarketError::http_status(status);
}

core::Result<core::HttpResponse, MarketError> classify_response(core::HttpResponse answer) {
    if (auto error = answer_error(answer)) return std::move(*error);
    return answer;
}

// Statuses other than 429 and 500 to 599 count as "ok" here, so a 404 is "ok" although
// answer_error reports it.
std::string response_label(const core::HttpResponse& answer) {
    if (!is_error_status(answer.status)) return "ok";
    return "http" + std::to_string(answer.status) + "/" + server_word(answer);
}

std::string transport_label(const core::HttpError& error) {
    const std::string text = ascii_lower(error.describe());
    // Tested first, so a tunnel failure that is also a timeout or a connect error is still
    // labelled "tunnel".
    if (contains(text, "tunnel")) return "tunnel";
    if (error.is_timeout()) return "timeout";
    if (contains(text, "timed out")) return "timeout";
    if (error.is_connect()) return "connect";
    return "other";
}

}  // namespace zl::market
