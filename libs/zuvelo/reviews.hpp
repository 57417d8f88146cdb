#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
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

// The rating block of a profile page.
struct RatingSummary {
    std::optional<double> stars;
    std::uint32_t count = 0;
    std::array<double, 5> shares{};  // bar widths in percent, one star first
    friend bool operator==(const RatingSummary&, const RatingSummary&) = default;
};

// The number of a count text: from its first ASCII digit, the digits with any white space
// between them, up to the first other character. 0 without a digit or beyond 32 bits.
std::uint32_t read_rating_count(std::string_view text);

// The first "div.param-item.mb10" that holds a rating, else the profile header's rating
// column; none when the page has neither.
std::optional<RatingSummary> read_rating_summary(const html::Document& doc);

// The trimmed value of the page's first hidden "continue" field; none when absent or blank.
std::optional<std::string> read_continue_token(const html::Document& doc);

// What the seller's profile page shows of the reviews.
struct ReviewsPage {
    std::optional<RatingSummary> rating;
    std::vector<Review> reviews;
    std::optional<std::string> next;  // the page's token for further reviews
    friend bool operator==(const ReviewsPage&, const ReviewsPage&) = default;
};
ReviewsPage read_reviews_page(std::string_view body, std::int64_t now);

// The five shares as a JSON list.
struct RatingSharesCodec {
    using Shares = std::array<double, 5>;
    static bool read_text(core::JsonReader& r, Shares& out);
    static bool read_value(core::JsonValueReader& cx, const nlohmann::json& v, Shares& out);
    static void write_text(core::JsonTextWriter& w, const Shares& shares);
    static nlohmann::json to_value(const Shares& shares);
};

}  // namespace zl::market

template <>
struct zl::core::JsonRecord<zl::market::Review> {
    using Review = zl::market::Review;
    static constexpr std::string_view expecting = "struct ReviewItem";
    static constexpr auto fields = std::tuple{
        field("orderId", &Review::order_id),   field("stars", &Review::stars),
        field("author", &Review::author),      field("authorId", &Review::author_id),
        field("text", &Review::text),          field("detail", &Review::detail),
        field("dateText", &Review::date_text), field("date", &Review::date),
        field("reply", &Review::reply),
    };
    static Review defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::RatingSummary> {
    using RatingSummary = zl::market::RatingSummary;
    static constexpr std::string_view expecting = "struct RatingSummary";
    static constexpr auto fields = std::tuple{
        field("stars", &RatingSummary::stars),
        field("count", &RatingSummary::count),
        field<zl::market::RatingSharesCodec>("shares", &RatingSummary::shares),
    };
    static RatingSummary defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::ReviewsPage> {
    using ReviewsPage = zl::market::ReviewsPage;
    static constexpr std::string_view expecting = "struct ReviewsPage";
    static constexpr auto fields = std::tuple{
        field("rating", &ReviewsPage::rating),
        field("reviews", &ReviewsPage::reviews),
        field("next", &ReviewsPage::next),
    };
    static ReviewsPage defaults() { return {}; }
};
