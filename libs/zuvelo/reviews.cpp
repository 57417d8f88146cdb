/*
 * Reads review pages: the reviews themselves, the rating summary and the token for the next page.
 * read_reviews_page parses the HTML once and hands the document or its elements to the smaller
 * readers. The date code here also serves order rows: it turns the site's Russian, Ukrainian and
 * English dates into Unix seconds, using the market's fixed UTC offset and a `now` from the
 * caller. Missing or unreadable parts mostly become empty optionals or zeros, so a review survives
 * a bad field. The codec at the end keeps the star shares a JSON array of exactly five numbers.
 */
#include "zuvelo/reviews.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/text.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/page_read.hpp"

namespace zl::market {

namespace {

constexpr std::int64_t day_seconds = 86400;

// C++ division rounds toward zero, but days and eras before the epoch need rounding down: -1 /
// 86400 is 0, while this gives -1. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Continuing after the inserted text keeps a replacement that contains `from` from being
        // replaced again. `from` must not be empty, or the loop would not end.
        pos += to.size();
    }
    return text;
}

// Keeps empty pieces and returns at least one, even for empty text, so callers may use the first
// without a check. The pieces are views into `text`.
std::vector<std::string_view> split_on(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto at = text.find(sep);
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return out;
}

// Calendar numbers beyond this are no date a page means; below it days_from_civil stays well
// inside 64 bits.
constexpr std::int64_t calendar_limit = 1'000'000'000'000'000;

bool calendar_fits(std::int64_t value) {
    return value >= -calendar_limit && value <= calendar_limit;
}

// Unix seconds of a day and a clock time at UTC+3; none when they leave 64 bits.
std::optional<std::int64_t> stamp(std::int64_t days, const ClockTime& t) {
    std::int64_t seconds = 0;
    // The calendar limit alone is not enough: a year near 10^15 is about 3.65 * 10^17 days, which
    // fits, but the same span in seconds does not.
    if (__builtin_mul_overflow(days, day_seconds, &seconds)) return std::nullopt;
    // The clock time is local to the market, so the offset is subtracted to reach UTC.
    const std::int64_t clock = t.hours * 3600 + t.minutes * 60 + t.seconds - market_utc_offset;
    if (__builtin_add_overflow(seconds, clock, &seconds)) return std::nullopt;
    return seconds;
}

std::optional<std::int64_t> stamp_date(std::int64_t year, std::int64_t month, std::int64_t day,
                                       const ClockTime& t) {
    // Has to run before days_from_civil, whose arithmetic has no overflow checks.
    if (!calendar_fits(year) || !calendar_fits(month) || !calendar_fits(day)) return std::nullopt;
    return stamp(days_from_civil(year, month, day), t);
}

// Russian and Ukrainian months are in the form used after a day number ("12 января"). Names are
// lower case and must match whole, so abbreviations are not found.
constexpr std::array<std::pair<std::string_view, unsigned>, 36> month_names{{
    {"января", 1},    {"февраля", 2},  {"марта", 3},      {"апреля", 4},   {"мая", 5},
    {"июня", 6},      {"июля", 7},     {"августа", 8},    {"сентября", 9}, {"октября", 10},
    {"ноября", 11},   {"декабря", 12}, {"січня", 1},      {"лютого", 2},   {"березня", 3},
    {"квітня", 4},    {"травня", 5},   {"червня", 6},     {"липня", 7},    {"серпня", 8},
    {"вересня", 9},   {"жовтня", 10},  {"листопада", 11}, {"грудня", 12},  {"january", 1},
    {"february", 2},  {"march", 3},    {"april", 4},      {"may", 5},      {"june", 6},
    {"july", 7},      {"august", 8},   {"september", 9},  {"october", 10}, {"november", 11},
    {"december", 12},
}};

const html::StaticSelector review_author_link{"div.review-item-user div.media-user-name a"};
const html::StaticSelector review_date{"div.review-item-date"};
const html::StaticSelector review_order_link{"div.review-item-order a[href]"};
const html::StaticSelector review_rating{"div.review-item-rating div.rating > div"};
const html::StaticSelector review_text{"div.review-item-text"};
const html::StaticSelector review_detail{"div.review-item-detail"};
const html::StaticSelector review_reply{"div.review-compiled-reply > div:not([class])"};
const html::StaticSelector review_item{"div.review-item"};
const html::StaticSelector continue_field{"input[type=hidden][name=continue]"};

// The rating block: a "param-item" that holds a rating, else the header's rating column,
// each with its own count element.
const html::StaticSelector param_block{"div.param-item.mb10"};
const html::StaticSelector rating_marker{"div.rating-value, div.rating-full-item5"};
const html::StaticSelector param_count{"div.mb5"};
const html::StaticSelector header_block{"div.profile-header-col-rating"};
const html::StaticSelector header_count{"div.rating-full-count"};
const html::StaticSelector rating_value{"div.rating-value span.big"};

// The stars are encoded in a class name: the token "rating4" gives 4. Tokens without a number
// after "rating", or with one above 255, are skipped; a number from 0 to 255 outside 1 to 5 ends
// the search with no rating.
std::optional<std::uint8_t> stars_of(html::Element item) {
    for (const auto star : html::select(item, review_rating)) {
        const auto classes = star.attr("class");
        if (!classes) continue;
        for (const auto token : split_white(*classes)) {
            if (!token.starts_with("rating")) continue;
            const auto number = parse_u64(token.substr(6));
            if (!number || *number > 255) continue;
            if (*number >= 1 && *number <= 5) return static_cast<std::uint8_t>(*number);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

// Counts days from 1970-01-01 in the Gregorian calendar. Years start in March here, which puts the
// leap day last, and are grouped into eras of 400 years or 146097 days. For 1970-01-01 the year
// becomes 1969, era 4, year of era 369, day of year 306; 584388 + 135080 - 719468 gives 0.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = m > 2 ? m - 3 : m + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, with the same March years and eras. Day 0 becomes 719468: era 4,
// day of era 135080, year of era 369, day of year 306, which leads back to 1 January 1970.
CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // The corrections take out leap days before dividing by 365, so the last day of a leap year
    // does not spill into the next year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return {y, static_cast<unsigned>(m), static_cast<unsigned>(d)};
}

// Takes "14:30" or "14:30:05"; missing seconds are 0. Text without a colon gives nothing, and so
// does an hour above 23 or a minute or second above 59.
std::optional<ClockTime> parse_clock_time(std::string_view text) {
    const auto pieces = split_on(text, ':');
    if (pieces.size() < 2) return std::nullopt;
    std::array<std::int64_t, 3> parts{0, 0, 0};
    for (std::size_t i = 0; i < pieces.size() && i < 3; ++i) {
        const auto value = parse_i64(core::trim(pieces[i]));
        if (!value) return std::nullopt;
        parts[i] = *value;
    }
    if (parts[0] < 0 || parts[0] > 23 || parts[1] < 0 || parts[1] > 59 || parts[2] < 0 ||
        parts[2] > 59) {
        return std::nullopt;
    }
    return ClockTime{parts[0], parts[1], parts[2]};
}

std::optional<unsigned> month_from_name(std::string_view lower_name) {
    for (const auto& [name, month] : month_names) {
        if (name == lower_name) return month;
    }
    return std::nullopt;
}

// Tries three forms in turn: a bare time meaning today, a dotted day.month.year, and a day
// followed by a comma and a time. Anything else gives nothing.
std::optional<std::int64_t> parse_market_date(std::string_view raw, std::int64_t now) {
    std::string text = core::to_lower(core::trim(raw));
    // The offset is added before dividing so that the day changes at the market's midnight, not at
    // UTC midnight.
    const std::int64_t today = floor_div(now + market_utc_offset, day_seconds);
    const CivilDate current = civil_from_days(today);
    // Joining words become commas, so "12 января в 14:30" and "12 января, 14:30" take the same
    // path below. The surrounding spaces keep letters inside words untouched.
    text = replace_all(std::move(text), " в ", ", ");
    text = replace_all(std::move(text), " at ", ", ");
    text = replace_all(std::move(text), " о ", ", ");

    if (const auto time = parse_clock_time(text)) return stamp(today, *time);

    if (const auto pieces = split_on(text, '.'); pieces.size() == 3) {
        const auto d = parse_i64(pieces[0]);
        const auto mo = parse_i64(pieces[1]);
        const auto y = parse_i64(pieces[2]);
        // Absurd numbers read, but name no date.
        if (d && mo && y) {
            // Checked before 2000 is added so that the addition can't overflow. "05.03.24" then
            // means 5 March 2024 at 00:00 market time.
            if (!calendar_fits(*y)) return std::nullopt;
            return stamp_date(*y + 2000, *mo, *d, ClockTime{});
        }
    }

    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto after = split_white(std::string_view(text).substr(comma + 1));
    if (after.empty()) return std::nullopt;
    const auto time = parse_clock_time(after.front());
    if (!time) return std::nullopt;
    const auto day_part = core::trim(std::string_view(text).substr(0, comma));
    // Relative days count from the market's today, not from the UTC day.
    if (day_part == "сегодня" || day_part == "сьогодні" || day_part == "today") {
        return stamp(today, *time);
    }
    if (day_part == "вчера" || day_part == "вчора" || day_part == "yesterday") {
        return stamp(today - 1, *time);
    }
    const auto words = split_white(day_part);
    if (words.size() < 2) return std::nullopt;
    const auto day = parse_i64(words[0]);
    const auto month = month_from_name(words[1]);
    if (!day || !month) return std::nullopt;
    // A date without a year takes the current year in market time; a third word, if there is one,
    // must be a number and replaces it.
    std::int64_t year = current.year;
    if (words.size() >= 3) {
        const auto written = parse_i64(words[2]);
        if (!written) return std::nullopt;
        year = *written;
    }
    return stamp_date(year, *month, *day, *time);
}

// Cuts an id out of a link: with the marker "/orders/", "/orders/ABC123/?a=1" gives "ABC123". The
// result is never empty, so callers need not test for that.
std::optional<std::string> text_after_marker(std::string_view text, std::string_view marker) {
    if (marker.empty()) return std::nullopt;
    const auto at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    text.remove_prefix(at + marker.size());
    text = text.substr(0, text.find(marker));
    text = text.substr(0, text.find_first_of("/?#"));
    text = core::trim(text);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// Reads a single review item. Fields that are not found keep their empty values, and the item
// itself is never rejected.
Review parse_reviews(html::Element item, std::int64_t now) {
    Review review;
    if (const auto link = html::select_first(item, review_author_link)) {
        auto name = html::element_text(link);
        if (!name.empty()) review.author = std::move(name);
        if (const auto href = link.attr("href")) {
            if (const auto piece = text_after_marker(*href, "/users/")) {
                review.author_id = parse_u64(*piece);
            }
        }
    }
    review.date_text = first_text(item, review_date);
    if (const auto link = html::select_first(item, review_order_link)) {
        review.order_id = text_after_marker(link.attr("href").value_or(""), "/orders/");
    }
    review.stars = stars_of(item);
    review.text = first_text(item, review_text);
    review.detail = first_text(item, review_detail);

    // «12 января, 14:30, изменён»: keep the day and the time only.
    const auto pieces = split_on(review.date_text, ',');
    std::string date_string(pieces[0]);
    // A second piece is kept only when it looks like a time. In "12 января в 14:30, изменён" the
    // time is already in the first piece, so the remark is dropped and parse_market_date handles "
    // в ".
    if (pieces.size() >= 2 && pieces[1].find(':') != std::string_view::npos) {
        date_string += ',';
        date_string += pieces[1];
    }
    review.date = parse_market_date(date_string, now);
    review.reply = first_text_opt(item, review_reply);
    return review;
}

// The share of one star level, read from the width of its progress bar. The number is a
// percentage, so "width: 40%" gives 40, and anything missing or unreadable gives 0.
double read_style_width(html::Element block, unsigned stars) {
    // The class name contains the star number, so this selector is built at run time, unlike the
    // static ones above.
    const auto selector = html::Selector::parse("div.rating-full-item" + std::to_string(stars) +
                                                " div.rating-progress > div[style]");
    if (!selector) return 0;
    const auto bar = html::select_first(block, *selector);
    if (!bar) return 0;
    const auto style = bar.attr("style");
    if (!style) return 0;
    std::string_view piece = *style;
    const auto at = piece.find("width:");
    if (at == std::string_view::npos) return 0;
    piece.remove_prefix(at + 6);
    // The width need not be the last declaration: "width: 40%; height: 4px".
    piece = piece.substr(0, piece.find(';'));
    piece = piece.substr(0, piece.find('%'));
    return parse_decimal(core::trim(piece)).value_or(0);
}

// Digits may be grouped by white space: "1 234 отзыва" gives 1234. Any other character ends the
// number, so "128 отзывов за 2 года" gives 128. Text without digits gives 0.
std::uint32_t read_rating_count(std::string_view text) {
    const auto first = text.find_first_of("0123456789");
    if (first == std::string_view::npos) return 0;
    std::uint64_t value = 0;
    std::size_t pos = first;
    while (pos < text.size()) {
        const std::size_t at = pos;
        // Read by whole characters rather than bytes, so that a multi-byte space between digit
        // groups can be recognized.
        const char32_t c = core::next_scalar(text, pos);
        if (c >= U'0' && c <= U'9') {
            value = value * 10 + (c - U'0');
            // Testing after each digit also keeps the 64-bit value itself from overflowing on a
            // long run of digits.
            if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
        } else if (!core::is_white_space(c)) {
            pos = at;
            break;
        }
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<RatingSummary> read_rating_summary(const html::Document& doc) {
    html::Element block;
    // Must match the block chosen below, since the two layouts keep the count in different
    // elements. It points at static selectors, which outlive the call.
    const html::Selector* count_selector = &param_count.get();
    for (const auto candidate : html::select(doc, param_block)) {
        // Other blocks can share the param-item classes, so the one that actually holds a rating
        // is searched for.
        if (html::select_first(candidate, rating_marker)) {
            block = candidate;
            break;
        }
    }
    if (!block) {
        block = html::select_first(doc, header_block);
        count_selector = &header_count.get();
    }
    if (!block) return std::nullopt;

    RatingSummary rating;
    if (const auto value = html::select_first(block, rating_value)) {
        std::string text = html::element_text(value);
        // A decimal comma becomes a point for parsing: "4,9" reads as 4.9.
        std::replace(text.begin(), text.end(), ',', '.');
        rating.stars = parse_decimal(text);
    }
    if (const auto count = html::select_first(block, *count_selector)) {
        rating.count = read_rating_count(html::element_text(count));
    }
    for (unsigned n = 1; n <= rating.shares.size(); ++n) {
        // Index 0 holds the one-star share and the last index the highest.
        rating.shares[n - 1] = read_style_width(block, n);
    }
    return rating;
}

// A missing field, one without a value and a blank value all mean the same: no token to continue
// with.
std::optional<std::string> read_continue_token(const html::Document& doc) {
    const auto input = html::select_first(doc, continue_field);
    const auto value = input ? input.attr("value") : std::nullopt;
    if (!value) return std::nullopt;
    const auto token = core::trim(*value);
    if (token.empty()) return std::nullopt;
    return std::string(token);
}

ReviewsPage read_reviews_page(std::string_view body, std::int64_t now) {
    const auto doc = html::Document::parse(body);
    ReviewsPage page;
    for (const auto item : html::select(doc, review_item)) {
        page.reviews.push_back(parse_reviews(item, now));
    }
    page.next = read_continue_token(doc);
    page.rating = read_rating_summary(doc);
    return page;
}

namespace {

// Writes `fault` only when the size is wrong, so callers may move it into their error on that
// path.
bool five_shares(std::size_t size, std::string& fault) {
    if (size == 5) return true;
    fault = "invalid length " + std::to_string(size) + ", expected an array of length 5";
    return false;
}

}  // namespace

bool RatingSharesCodec::read_text(core::JsonReader& r, Shares& out) {
    // Reading into a list first allows any length to be parsed and then checked, and leaves `out`
    // untouched on failure.
    std::vector<double> list;
    if (!core::JsonCodec<std::vector<double>>::read_text(r, list)) return false;
    std::string fault;
    if (!five_shares(list.size(), fault)) return r.fail(std::move(fault));
    std::copy(list.begin(), list.end(), out.begin());
    return true;
}

// The same rule for JSON that is already parsed, so both ways of reading accept the same arrays.
bool RatingSharesCodec::read_value(core::JsonValueReader& cx, const nlohmann::json& v,
                                   Shares& out) {
    std::vector<double> list;
    if (!core::JsonCodec<std::vector<double>>::read_value(cx, v, list)) return false;
    std::string fault;
    if (!five_shares(list.size(), fault)) return cx.fail(std::move(fault));
    std::copy(list.begin(), list.end(), out.begin());
    return true;
}

// Written as an ordinary list of numbers, which read_text takes back.
void RatingSharesCodec::write_text(core::JsonTextWriter& w, const Shares& shares) {
    core::JsonCodec<std::vector<double>>::write_text(w, {shares.begin(), shares.end()});
}

nlohmann::json RatingSharesCodec::to_value(const Shares& shares) {
    return core::JsonCodec<std::vector<double>>::to_value({shares.begin(), shares.end()});
}

}  // namespace zl::market
