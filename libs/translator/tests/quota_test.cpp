/*
 * Checks the translator's daily usage record from text to decision. One test reads and writes its
 * JSON form, one covers the allowance, the saturating counter and the displayed status, and one
 * turns time points into day names. The tests share no state, and the tables stream the offending
 * input so that a failing row can be recognised.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "translator/quota.hpp"

namespace zl::translator {
namespace {

TEST(UsageFile, StrictReader) {
    struct Case {
        const char* text;
        std::optional<Usage> expected;
    };
    // Absent fields fall back to an empty day, 0 and false, and unknown keys are skipped. A wrong
    // type, a repeated key or text after the value rejects the whole record instead of yielding
    // half of it.
    const Case cases[] = {
        {R"({"day":"2025-01-02","used":40,"exhausted":true})", Usage{"2025-01-02", 40, true}},
        {R"(["2025-01-02",40,false])", Usage{"2025-01-02", 40, false}},
        {R"({"day":"2025-01-02"})", Usage{"2025-01-02", 0, false}},
        {R"({"other":[1,{"x":null}],"used":7})", Usage{"", 7, false}},
        {"not json", std::nullopt},
        {R"({"day":"2025-01-02","used":"40"})", std::nullopt},
        {R"({"day":"2025-01-02","day":"2025-01-03"})", std::nullopt},
        {R"({"used":-1})", std::nullopt},
        {R"({"used":1.5})", std::nullopt},
        {R"({"exhausted":null})", std::nullopt},
        {R"({"used":1} x)", std::nullopt},
        {R"(["2025-01-02",1,false,4])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_usage(c.text), c.expected) << c.text;
    EXPECT_EQ(write_usage(Usage{"2025-01-02", 40, true}),
              R"({"day":"2025-01-02","used":40,"exhausted":true})");
}

TEST(Quota, AllowanceAndStatus) {
    // With 4990 used, 10 more lands exactly on the limit of 5000 and passes, while 11 would make
    // 5001.
    const Usage near{"d", 4990, false};
    EXPECT_TRUE(quota_allows(near, 10));
    EXPECT_FALSE(quota_allows(near, 11));
    EXPECT_FALSE(quota_allows(Usage{"d", 0, true}, 1));
    // A huge count from a file must not wrap into an allowance.
    constexpr auto huge = std::numeric_limits<std::uint64_t>::max();
    EXPECT_FALSE(quota_allows(Usage{"d", huge - 5, false}, 10));
    EXPECT_FALSE(quota_allows(Usage{"d", 0, false}, huge));
    // Counting saturates: a plain 64-bit sum of huge - 3 and 10 would wrap round to 6 and make the
    // quota look fresh.
    Usage counted{"d", huge - 3, false};
    count_translated(counted, 10);
    EXPECT_EQ(counted.used, huge);

    struct Case {
        Usage usage;
        QuotaStatus expected;
    };
    // The percentage rounds down, so 49 of 5000 (0.98) shows 0 and 4999 shows 99. Used is capped
    // at the limit, and the exhausted flag forces 100 percent even at 10 used.
    const Case cases[] = {
        {{"d", 0, false}, {0, 5000, 0, false}},
        {{"d", 49, false}, {49, 5000, 0, false}},
        {{"d", 50, false}, {50, 5000, 1, false}},
        {{"d", 4999, false}, {4999, 5000, 99, false}},
        {{"d", 5000, false}, {5000, 5000, 100, true}},
        {{"d", 7000, false}, {5000, 5000, 100, true}},
        {{"d", huge, false}, {5000, 5000, 100, true}},
        {{"d", 10, true}, {10, 5000, 100, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(quota_status(c.usage), c.expected) << c.usage.used;
}

TEST(Quota, UtcDay) {
    using namespace std::chrono;
    // Midnight UTC, so adding 24 hours must already give the next day's name.
    const sys_days day = year{2025} / March / 9;
    EXPECT_EQ(utc_day(day + hours(23) + minutes(59)), "2025-03-09");
    EXPECT_EQ(utc_day(day + hours(24)), "2025-03-10");
}

}  // namespace
}  // namespace zl::translator
