#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "html/document.hpp"

// Marketplace dates (always read at UTC+3) and the reviews of a profile page.
namespace zl::market {

inline constexpr std::int64_t market_utc_offset = 10800;

struct CivilDate {
    std::int64_t year = 0;
    unsigned month = 1;
    unsigned day = 1;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Proleptic Gregorian calendar; any year.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
CivilDate civil_from_days(std::int64_t days);

struct ClockTime {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

// "h:m" or "h:m:s" (more pieces ignored), each piece trimmed, within a day.
std::optional<ClockTime> parse_clock_time(std::string_view text);
// One of the 36 genitive month names (ru, uk, en), lower case, whole word.
std::optional<unsigned> month_from_name(std::string_view lower_name);
// A printed marketplace date as Unix seconds; `now` decides "today" and the current year.
// Numbers too large for a date (beyond what 64-bit seconds hold) give none.
std::optional<std::int64_t> parse_market_date(std::string_view text, std::int64_t now);

// The piece after the first `marker`, up to the next marker, "/", "?" or "#", trimmed.
std::optional<std::string> text_after_marker(std::string_view text, std::string_view marker);

struct Review {
    std::optional<std::string> order_id;
    std::optional<std::uint8_t> stars;
    std::optional<std::string> author;
    std::optional<std::uint64_t> author_id;
    std::optional<std::int64_t> date;
    std::string date_text;
    std::string text;
    std::string detail;
    std::optional<std::string> reply;
    friend bool operator==(const Review&, const Review&) = default;
};

// One "div.review-item".
Review parse_reviews(html::Element item, std::int64_t now);

// Width percentage of the n-star bar of a rating block; 0 when it cannot be read.
double read_style_width(html::Element block, unsigned stars);

}  // namespace zl::market
