/*
 * Checks how the rating block and the reviews of a profile page are read out of HTML, and how the
 * result is written as JSON. Small pages are glued together as strings, then parsed and handed to
 * read_rating_summary, or passed whole to read_reviews_page, and what comes back is compared with
 * tables of cases. Most tables pair an input that works with near misses, so they also fix what
 * counts as no rating, no stars or no token.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "core/json_record.hpp"
#include "html/document.hpp"
#include "zuvelo/reviews.hpp"

namespace zl::market {
namespace {

// A fixed moment handed to read_reviews_page, so the result does not hang on the day the test
// runs.
constexpr std::int64_t now = 1700000000;

// The star number is part of the class name and the style sits two divs deeper, where the share is
// looked up. The style is pasted in unescaped, so it must not contain a double quote.
std::string bar(int stars, std::string_view style) {
    return "<div class=\"rating-full-item" + std::to_string(stars) +
           "\"><div class=\"rating-progress\"><div style=\"" + std::string(style) +
           "\"></div></div></div>";
}

// Param items win over the header column. In the first case the item without a rating is skipped
// and the next gives 4.8 and 15, taken from mb5 and not the 99 beside it. In the second a
// five-star bar alone makes the item a block, so the count is 2, the stars stay empty and the
// header's 3,1 is not used as a fallback.
TEST(RatingSummary, BlockByTheFirstPairThenTheSecond) {
    struct Case {
        const char* name;
        std::string page;
        std::optional<double> stars;  // nullopt with count 0: no block at all
        std::uint32_t count;
    };
    // Holds a number in both count elements, 9 and 77, so reading the wrong one for a header block
    // shows up as 77.
    const std::string header =
        "<div class=\"profile-header-col-rating\"><div class=\"rating-value\"><span "
        "class=\"big\">3,1</span></div><div class=\"rating-full-count\">9 отзывов</div>"
        "<div class=\"mb5\">77</div></div>";
    const Case cases[] = {
        {"a param item without a rating is passed over",
         "<div class=\"param-item mb10\"><div class=\"mb5\">7 отзывов</div></div>"
         "<div class=\"param-item mb10\"><div class=\"rating-value\"><span "
         "class=\"big\">4,8</span></div><div class=\"rating-full-count\">99</div><div "
         "class=\"mb5\">15 отзывов</div></div>" +
             header,
         4.8, 15},
        {"the five-star bar marks a block too",
         "<div class=\"param-item mb10\">" + bar(5, "width: 50%") +
             "<div class=\"mb5\">2</div></div>" + header,
         std::nullopt, 2},
        {"the header's column, counted by its own element",
         "<div class=\"param-item mb10\"><div class=\"mb5\">7</div></div>" + header, 3.1, 9},
        {"neither", "<div class=\"param-item mb10\"></div><div class=\"rating-value\">5</div>",
         std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto rating = read_rating_summary(html::Document::parse(c.page));
        // Empty stars with a zero count stand for a missing block, so this table cannot describe a
        // block that was found with neither value.
        if (!c.stars && c.count == 0) {
            EXPECT_FALSE(rating) << c.name;
            continue;
        }
        ASSERT_TRUE(rating) << c.name;
        EXPECT_EQ(rating->stars, c.stars) << c.name;
        EXPECT_EQ(rating->count, c.count) << c.name;
    }
}

TEST(RatingSummary, StarsWithADecimalComma) {
    struct Case {
        const char* value;
        std::optional<double> stars;
    };
    // Comma and dot both work and blanks around the number are dropped, but a second comma spoils
    // the whole value: "4,8,1" gives nothing, not 4.8. A bad number or a span without the class
    // empties the stars alone; the block itself is still found.
    const Case cases[] = {
        {"<span class=\"big\">4,8</span>", 4.8},
        {"<span class=\"big\"> 4.75 </span>", 4.75},
        {"<span class=\"big\">нет</span>", std::nullopt},
        {"<span class=\"big\">4,8,1</span>", std::nullopt},
        {"<span>4,8</span>", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto rating = read_rating_summary(html::Document::parse(
            std::string("<div class=\"profile-header-col-rating\"><div class=\"rating-value\">") +
            c.value + "</div></div>"));
        ASSERT_TRUE(rating) << c.value;
        EXPECT_EQ(rating->stars, c.stars) << c.value;
    }
}

TEST(RatingSummary, CountSkipsGroupingSpaces) {
    struct Case {
        const char* text;
        std::uint32_t count;
    };
    // Reading starts at the first digit, passes over plain, no-break and narrow spaces, and stops
    // at the first other character, so "1 2x3" gives 12. A value above 32 bits becomes 0 and is
    // neither cut nor wrapped: 4294967295 is kept, while one more gives 0.
    const Case cases[] = {
        {"15 отзывов", 15},
        {"1\u00a0234 отзыва", 1234},
        {"всего 1\u202f234 567, из них", 1234567},
        {"1 2x3", 12},
        {"отзывов нет", 0},
        {"", 0},
        {"4294967295", 4294967295u},
        {"4 294 967 296", 0},
        {"99999999999999999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(read_rating_count(c.text), c.count) << c.text;

    // Through the page, where the element's text is read first.
    const auto rating = read_rating_summary(html::Document::parse(
        "<div class=\"profile-header-col-rating\"><div class=\"rating-full-count\">1&nbsp;234 "
        "отзыва</div></div>"));
    ASSERT_TRUE(rating);
    EXPECT_EQ(rating->count, 1234u);
}

TEST(RatingSummary, FiveSharesAlways) {
    // Shares are indexed by stars minus one, whatever the order of the bars: 85.5 for five stars
    // lands at index 4 and 40 for two at index 1. A width that is no number, a style without a
    // width and the four-star bar outside the block all leave 0.
    const auto rating = read_rating_summary(html::Document::parse(
        "<div class=\"profile-header-col-rating\">" + bar(5, "width: 85.5%;") +
        bar(2, "width: 40%; height: 4px") + bar(3, "width: много%") + bar(1, "height: 2px") +
        "</div>" + bar(4, "width: 60%")));
    ASSERT_TRUE(rating);
    EXPECT_EQ(rating->shares, (std::array<double, 5>{0, 40, 0, 0, 85.5}));
    EXPECT_FALSE(rating->stars);
    EXPECT_EQ(rating->count, 0u);
}

TEST(ReviewsPage, ReviewsTokenAndRatingOfAPage) {
    const std::string review =
        "<div class=\"review-item\"><div class=\"review-item-text\">Ок</div></div>";
    struct Case {
        const char* name;
        std::string page;
        std::size_t reviews;
        std::optional<std::string> next;
        bool rated;
    };
    // A token is trimmed, one made of blanks counts as none, and a text input with the right name
    // is ignored because it is not hidden. An empty rating column still counts as a rating.
    const Case cases[] = {
        {"token trimmed",
         review + review + "<input type=\"hidden\" name=\"continue\" value=\" rv42 \">", 2, "rv42",
         false},
        {"a token of blanks", review + "<input type=\"hidden\" name=\"continue\" value=\" \t \">",
         1, std::nullopt, false},
        {"a visible field is no token",
         "<input type=\"text\" name=\"continue\" value=\"x\"><div "
         "class=\"profile-header-col-rating\"></div>",
         0, std::nullopt, true},
    };
    for (const auto& c : cases) {
        const auto page = read_reviews_page(c.page, now);
        EXPECT_EQ(page.reviews.size(), c.reviews) << c.name;
        EXPECT_EQ(page.next, c.next) << c.name;
        EXPECT_EQ(page.rating.has_value(), c.rated) << c.name;
    }
}

TEST(ReviewsPage, JsonFormKeepsTheKeyOrderAndNulls) {
    ReviewsPage page;
    // The shares run from one star to five, so 1.5 belongs to three stars and 98.5 to five.
    page.rating = RatingSummary{4.8, 15, {0, 0, 1.5, 0, 98.5}};
    Review review;
    review.stars = 5;
    review.text = "Ок";
    page.reviews.push_back(review);
    EXPECT_EQ(
        core::write_record_compact(page),
        R"({"rating":{"stars":4.8,"count":15,"shares":[0.0,0.0,1.5,0.0,98.5]},"reviews":[{"orderId":null,"stars":5,"author":null,"authorId":null,"text":"Ок","detail":"","dateText":"","date":null,"reply":null}],"next":null})");
    // JSON has no way to write NaN, so it must come out as null while the count next to it stays
    // intact.
    page.rating->stars = std::nan("");
    EXPECT_NE(core::write_record_compact(page).find(R"("stars":null,"count":15)"),
              std::string::npos);
}

}  // namespace
}  // namespace zl::market
