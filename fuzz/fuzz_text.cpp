// Small readers of outside text: addresses (the HTTP client's, the marketplace's and the
// link opener's), money, numbers, dates and rental periods, templates and the Unicode
// helpers under them. Normalised forms must be stable: reading what a reader wrote gives
// the same again.
#include <cmath>
#include <string>

#include "autopilot/rental_period.hpp"
#include "autopilot/template_syntax.hpp"
#include "core/http_curl.hpp"
#include "core/text.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "platform/url.hpp"
#include "zuvelo/label_key.hpp"
#include "zuvelo/market_url.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/page_read.hpp"
#include "zuvelo/reviews.hpp"

namespace {

using namespace zl;

// A fixed "now" (2023-11-14), so a date read from the same text is the same every run.
constexpr std::int64_t now = 1'700'000'000;

// The three parsers are tried separately, so one input may be an address for one and refused by
// another. Each accepted address is parsed again from its own normal form, which must be a fixed
// point: a second reading may change neither the text nor the host. The reference is used only for
// resolving.
void addresses(std::string_view text, std::string_view reference) {
    if (auto url = market::parse_url(text)) {
        auto again = market::parse_url(url->text);
        ZL_FUZZ_CHECK(again && again->text == url->text, "a marketplace address is stable");
        ZL_FUZZ_CHECK(again->host == url->host && again->port == url->port,
                      "the normal form keeps host and port");
        // A reference may be refused, which is no failure. Once it resolves, though, the result
        // must be a full address that parse_url accepts without changing its text.
        if (auto resolved = market::resolve_url(*url, reference); resolved.ok()) {
            auto reread = market::parse_url(resolved.value().text);
            ZL_FUZZ_CHECK(reread && reread->text == resolved.value().text,
                          "a resolved address reads back");
        }
    }
    if (auto url = platform::parse_url(text)) {
        auto again = platform::parse_url(url->text);
        ZL_FUZZ_CHECK(again && again->text == url->text, "an opener's address is stable");
        ZL_FUZZ_CHECK(again->host == url->host, "the opener sees the same host");
    }
    if (auto url = core::http_detail::parse_url(text)) {
        auto again = core::http_detail::parse_url(url->url);
        ZL_FUZZ_CHECK(again && again->url == url->url, "a client address is stable");
        ZL_FUZZ_CHECK(again->host == url->host, "the client sees the same host");
    }
    (void)core::http_detail::parse_url(reference, text);
}

// Results cast to void are not judged; those calls only have to return without a crash on
// arbitrary bytes.
void numbers(std::string_view text) {
    if (auto money = market::parse_money(text)) {
        ZL_FUZZ_CHECK(!std::isnan(money->amount), "an amount is a number");
        (void)market::format_price(money->amount);
    }
    (void)market::parse_number_text(text);
    (void)market::parse_factor_list(text);
    (void)market::find_hash_id(text);
    if (auto value = market::parse_u64(text)) {
        // Values are compared, not texts, because the input may spell a number differently from
        // std::to_string.
        ZL_FUZZ_CHECK(market::parse_u64(std::to_string(*value)) == value, "u64 round-trips");
    }
    (void)market::parse_u32(text);
    (void)market::parse_i64(text);
    // An infinite or NaN decimal may be read without failing the check, but it is kept away from
    // format_price.
    if (auto value = market::parse_decimal(text); value && std::isfinite(*value)) {
        (void)market::format_price(*value);
    }
    (void)market::split_white(text);
}

void dates(std::string_view text) {
    (void)market::parse_market_date(text, now);
    if (auto clock = market::parse_clock_time(text)) {
        // The upper bounds are exclusive: 23:59:59 is the last time allowed, and a leap second
        // such as 23:59:60 would fail.
        ZL_FUZZ_CHECK(clock->hours >= 0 && clock->hours < 24 && clock->minutes >= 0 &&
                          clock->minutes < 60 && clock->seconds >= 0 && clock->seconds < 60,
                      "a clock time lies within a day");
    }
    if (auto hours = autopilot::parse_rental_period(text)) {
        // An accepted period of zero would be a rental that ends as it starts, so the parser has
        // to refuse it instead.
        ZL_FUZZ_CHECK(*hours > 0, "a rental lasts");
    }
}

// Template and key functions get any bytes, valid UTF-8 or not. The core helpers further down are
// held to their promises only on valid text.
void texts(std::string_view text) {
    const auto parts = autopilot::parse_template(text);
    (void)autopilot::list_template_placeholders(text);
    for (const auto& part : parts) {
        if (part.kind == autopilot::TemplatePart::Kind::Placeholder) {
            // Columns are looked up by normalised key, so the template parser must hand out names
            // that normalize_key would leave alone.
            ZL_FUZZ_CHECK(autopilot::normalize_key(part.text) == part.text,
                          "placeholder names come normalised");
        }
    }
    const std::string key = autopilot::normalize_key(text);
    ZL_FUZZ_CHECK(autopilot::normalize_key(key) == key, "normalize_key is stable");
    (void)market::normalize_label(text);
    // Without this return, broken input could fail the checks below that demand valid UTF-8 from
    // the results.
    if (!core::is_valid_utf8(text)) return;
    const std::string lower = core::to_lower(text);
    ZL_FUZZ_CHECK(core::is_valid_utf8(lower) && core::is_valid_utf8(core::to_upper(text)),
                  "case mapping keeps UTF-8");
    const std::string collapsed = core::collapse_white_space(text);
    ZL_FUZZ_CHECK(core::collapse_white_space(collapsed) == collapsed, "collapsing is stable");
    ZL_FUZZ_CHECK(core::trim(core::trim(text)) == core::trim(text), "trimming is stable");
    const std::string excerpt = core::quote_excerpt(text);
    // The limit counts Unicode scalars, not bytes: 65 Cyrillic letters take 130 bytes in UTF-8 and
    // still pass.
    ZL_FUZZ_CHECK(core::is_valid_utf8(excerpt) && core::scalar_count(excerpt) <= 65,
                  "an excerpt is short and whole");
    (void)core::utf16_length(text);
    (void)core::upper_first(text);
}

}  // namespace

// Only the address checks use the two parts; the other readers get the whole input, separator
// included. Both parts are indexed without a test, so split_parts must return two even when the
// input has no separator.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto parts = fuzz::split_parts(text, 2);
    addresses(parts[0], parts[1]);
    numbers(text);
    dates(text);
    texts(text);
    return 0;
}
