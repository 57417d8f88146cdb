/*
 * Checks the readers of marketplace dates and of review markup. The current time is passed in as
 * an argument, so words like "yesterday" give fixed results. Dates are read as wall-clock time at
 * UTC+3 and returned as UTC seconds, which is why expected values subtract 10800. The review tests
 * parse small HTML pieces, pick one element with dates_first and hand it to the reader; parts that
 * are missing or odd become empty fields, not errors.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "html/document.hpp"
#include "html/selector.hpp"
#include "zuvelo/reviews.hpp"

namespace zl::market {
namespace {

constexpr std::int64_t now = 1700000000;  // 15 Nov 2023 01:13:20 at UTC+3

// One row of the date tables; an empty `expected` means the text must not be read as a date.
struct DateCase {
    const char* text;
    std::optional<std::int64_t> expected;
};

// Midnight of the current day at UTC+3 is 1699995600. "01:05" adds 3900 s, yesterday's 23:59 is 60
// s before it, and today's 7:00 adds 25200 s even though that is still ahead of `now`. A date
// without a year takes the current one, here 2023. Only the numeric form may lack a time and then
// means midnight; "12 января 2024" is refused. In "12:30:15:99" the fourth part is ignored.
TEST(MarketDates, ReadsEveryFormAtAFixedNow) {
    const DateCase cases[] = {
        {"01:05", 1699999500},
        {"  Вчера в 23:59 ", 1699995540},
        {"yesterday at 23:59", 1699995540},
        {"вчора о 23:59", 1699995540},
        {"today at 7:00", 1700020800},
        {"сьогодні о 7:00", 1700020800},
        {"Сегодня, 07:00", 1700020800},
        {"3 января, 12:00", 1672736400},
        {"3 ЯНВАРЯ в 12:00", 1672736400},
        {"3 січня 2024, 12:00", 1704272400},
        {"15.11.23", 1699995600},
        {"12:30:15:99", 1700040615},
        {"3 янв, 12:00", std::nullopt},
        {"вчера", std::nullopt},
        {"12 января 2024", std::nullopt},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"12:30:", std::nullopt},
        {"3 января x, 12:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_market_date(c.text, now), c.expected) << c.text;
    }
}

// The extreme values must be refused before any arithmetic overflows, since signed overflow is
// undefined. For the year 300000000000000 the count of days, about 1.1e17, still fits 64 bits, but
// the seconds, about 9.5e21, do not. In the numeric form a small year gets 2000 added, so 23 means
// 2023 and -4000 means -2000.
TEST(MarketDates, NumbersBeyondAnyDateGiveNone) {
    const DateCase cases[] = {
        {"1.1.9223372036854775807", std::nullopt},
        {"1.1.-9223372036854775808", std::nullopt},
        {"9223372036854775807.1.23", std::nullopt},
        {"1.-9223372036854775808.23", std::nullopt},
        {"1 января 9223372036854775807, 12:00", std::nullopt},
        {"-9223372036854775807 января 2024, 12:00", std::nullopt},
        {"1 января 300000000000000, 12:00", std::nullopt},  // past 64-bit seconds
        // Far, but still a count of seconds.
        {"1 января 1000000, 00:00", days_from_civil(1000000, 1, 1) * 86400 - 10800},
        {"1.1.-4000", days_from_civil(-2000, 1, 1) * 86400 - 10800},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_market_date(c.text, now), c.expected) << c.text;
    }
}

// Each month is tried in Russian, Ukrainian and English. Day 28 exists in every month, so a
// failure points at the name.
TEST(MarketDates, KnowsThirtySixMonthNames) {
    const std::array<std::array<const char*, 3>, 12> names{{
        {"января", "січня", "january"},
        {"февраля", "лютого", "february"},
        {"марта", "березня", "march"},
        {"апреля", "квітня", "april"},
        {"мая", "травня", "may"},
        {"июня", "червня", "june"},
        {"июля", "липня", "july"},
        {"августа", "серпня", "august"},
        {"сентября", "вересня", "september"},
        {"октября", "жовтня", "october"},
        {"ноября", "листопада", "november"},
        {"декабря", "грудня", "december"},
    }};
    for (unsigned month = 1; month <= 12; ++month) {
        for (const char* name : names[month - 1]) {
            // 1:00 is 3600 s into the day; less the 10800 s of UTC+3, the result falls at 22:00
            // UTC on the 27th.
            const auto expected = days_from_civil(2022, month, 28) * 86400 + 3600 - 10800;
            EXPECT_EQ(parse_market_date(std::string("28 ") + name + " 2022, 1:00", now), expected)
                << name;
            EXPECT_EQ(month_from_name(name), month);
        }
    }
    // Shortened names are refused, and so are capitals. parse_market_date does accept "ЯНВАРЯ", so
    // it has to lower the text before looking up the month.
    EXPECT_FALSE(month_from_name("янв"));
    EXPECT_FALSE(month_from_name("May"));
}

// Day 0 is 1 January 1970. The values reach back past 1 March of year 0 (-719468), where a
// 400-year cycle of the calendar begins, and forward to 31 December 9999 (2932896), so negative
// cycles are covered too.
TEST(MarketDates, CalendarRoundTripsAcrossEras) {
    for (const std::int64_t days : {-800000, -719468, -1, 0, 19676, 2932896}) {
        const auto civil = civil_from_days(days);
        EXPECT_EQ(days_from_civil(civil.year, civil.month, civil.day), days);
    }
    // Fixed dates are needed beside the round trip, which would also pass if both functions were
    // off by the same amount. Day 11017 is 10957 for 1 January 2000 plus 31 and 29, so it counts
    // the leap day of 2000.
    EXPECT_EQ(civil_from_days(-1), (CivilDate{1969, 12, 31}));
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
}

// The text ends at the next "/" or "#". An empty remainder gives none, just as a missing marker
// does.
TEST(MarketDates, TextAfterMarker) {
    EXPECT_EQ(text_after_marker("https://z/orders/AB12/?x", "/orders/"), "AB12");
    EXPECT_EQ(text_after_marker("/users/42#top", "/users/"), "42");
    EXPECT_EQ(text_after_marker("/users/", "/users/"), std::nullopt);
    EXPECT_EQ(text_after_marker("/chat/", "/users/"), std::nullopt);
}

html::Element dates_first(const html::Document& doc, const char* selector) {
    return html::select_first(doc, html::compile_selector(selector));
}

// The date has a second comma with an edit note after it, which must be dropped: the result equals
// that of "3 января, 12:00". Stars come from the class rating4, runs of spaces in the text shrink
// to one, and a missing detail is an empty string.
TEST(Reviews, ReadsAReviewItem) {
    const auto doc = html::Document::parse(R"(<div class="review-item">
      <div class="review-item-user"><div class="media-user-name"><a href="/users/555/">Покупатель</a></div></div>
      <div class="review-item-date">3 января, 12:00, изменён</div>
      <div class="review-item-order"><a href="/orders/ABCD/">#ABCD</a></div>
      <div class="review-item-rating"><div class="rating"><div class="rating rating4"></div></div></div>
      <div class="review-item-text"> Всё   отлично </div>
      <div class="review-compiled-reply"><div>Спасибо</div></div></div>)");
    const auto review = parse_reviews(dates_first(doc, "div.review-item"), now);
    EXPECT_EQ(review.author, "Покупатель");
    EXPECT_EQ(review.author_id, 555u);
    EXPECT_EQ(review.order_id, "ABCD");
    EXPECT_EQ(review.stars, 4);
    EXPECT_EQ(review.text, "Всё отлично");
    EXPECT_EQ(review.detail, "");
    EXPECT_EQ(review.date, 1672736400);
    EXPECT_EQ(review.reply, "Спасибо");
}

// The first class with a number after "rating" decides: in "rating9 rating3" the 9 is out of range
// and rating3 is not tried, while "ratingx" has no number and is passed over, so "rating+5" gives
// 5. A date without a time gives no date. A reply div that has a class, or is empty, counts as no
// reply.
TEST(Reviews, OddRatingsDatesAndReplies) {
    struct Case {
        const char* rating_classes;
        const char* date;
        const char* reply;
        std::optional<std::uint8_t> stars;
        bool dated;
        bool replied;
    };
    const Case cases[] = {
        {"rating rating0", "3 января", "<div class=\"x\">Нет</div>", std::nullopt, false, false},
        {"rating9 rating3", "01:05", "<div>Да</div>", std::nullopt, true, true},
        {"rating ratingx rating+5", "вчера, 10:00", "<div></div>", 5, true, false},
    };
    for (const auto& c : cases) {
        const auto doc = html::Document::parse(
            std::string("<div class=\"review-item\"><div class=\"review-item-rating\"><div "
                        "class=\"rating\"><div class=\"") +
            c.rating_classes + "\"></div></div></div><div class=\"review-item-date\">" + c.date +
            "</div><div class=\"review-compiled-reply\">" + c.reply + "</div></div>");
        const auto review = parse_reviews(dates_first(doc, "div.review-item"), now);
        EXPECT_EQ(review.stars, c.stars) << c.rating_classes;
        EXPECT_EQ(review.date.has_value(), c.dated) << c.date;
        EXPECT_EQ(review.reply.has_value(), c.replied) << c.reply;
        EXPECT_FALSE(review.author);
    }
}

// Bars are found by their star number. A style without a width and a missing bar both read as 0,
// so the result cannot tell them apart.
TEST(Reviews, StyleWidthOfRatingBars) {
    const auto doc = html::Document::parse(R"(<div class="rating-block">
      <div class="rating-full-item5"><div class="rating-progress"><div style="width: 85.5%;"></div></div></div>
      <div class="rating-full-item4"><div class="rating-progress"><div style="width:100%"></div></div></div>
      <div class="rating-full-item3"><div class="rating-progress"><div style="color: red"></div></div></div></div>)");
    const auto block = dates_first(doc, "div.rating-block");
    EXPECT_DOUBLE_EQ(read_style_width(block, 5), 85.5);
    EXPECT_DOUBLE_EQ(read_style_width(block, 4), 100);
    EXPECT_DOUBLE_EQ(read_style_width(block, 3), 0);
    EXPECT_DOUBLE_EQ(read_style_width(block, 1), 0);
}

}  // namespace
}  // namespace zl::market
