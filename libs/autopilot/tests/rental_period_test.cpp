/*
 * Checks how a rental length in hours is read from an offer title and how a single unit word is
 * turned into hours. The two tables are independent, and they differ on purpose-built words: "ч"
 * is a unit for the resolver, yet "аренда на 24 ч" gives no period.
 */
#include "autopilot/rental_period.hpp"

#include <gtest/gtest.h>

namespace zl::autopilot {
namespace {

// The title is searched without regard to case, and the first "аренда на" decides: when no period
// follows it, a later one is not tried. The count is multiplied by the unit, so 2 months give 2 *
// 720 = 1440, and a product beyond 64 bits gives nothing.
TEST(ParseRentalPeriod, Table) {
    const struct {
        const char* title;
        std::optional<std::int64_t> hours;
    } cases[] = {
        {"Аренда на 3 часа", 3},
        {"АРЕНДА НА 2 ДНЯ", 48},
        {"Rental for 2 months", 1440},
        {"rental for 1 week", 168},
        {"Аренда на сутки", 24},
        {"аренда на неделю", 168},
        {"аренда на месяц", 720},
        {"rental for day", 24},
        {"rental for a day", std::nullopt},
        {"аренда на суток", std::nullopt},
        {"аренда на часа", std::nullopt},
        {"rental for days", std::nullopt},
        {"аренда на 3", std::nullopt},
        {"аренда на 1,5 часа", std::nullopt},
        {"аренда на 0 часов", std::nullopt},
        {"аренда на 007 часов", 7},
        {"аренда на  3   часа", 3},
        {"аренда на \u00a03часа", 3},
        {"аренда на\u00a03 часа", std::nullopt},
        {"аренда  на 3 часа", std::nullopt},
        {"аренда на 2 дн", 48},
        {"аренда на 24 ч", std::nullopt},
        {"Аренда на 3 часа | аренда на 5 часов", 3},
        {"аренда на аренда на 3 часа", std::nullopt},
        {"аренда на аккаунт, аренда на 3 часа", std::nullopt},
        {"rental for 2 hours, аренда на что-то", std::nullopt},
        {"субаренда на 2 часа", 2},
        {"Steam на 3 часа", std::nullopt},
        {"аренда на 12345678901234567890 часов", std::nullopt},
        // The count fits in 64 bits, its product with the unit does not.
        {"аренда на 9223372036854775807 месяцев", std::nullopt},
        {"аренда на 9223372036854775807 часов", 9223372036854775807},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_rental_period(c.title), c.hours) << c.title;
}

// Some words match by their beginning, so "денег" counts as days and "weekend" as a week. Short
// forms must match whole: "дн" is accepted, "днк" is not. Capital letters are not folded, so
// callers need lowercase words.
TEST(ResolveDurationUnit, Table) {
    const struct {
        const char* word;
        std::optional<std::uint32_t> hours;
    } cases[] = {
        {"ч", 1},
        {"hrs", 1},
        {"часа", 1},
        {"hours", 1},
        {"d", 24},
        {"дн", 24},
        {"суток", 24},
        {"дней", 24},
        {"денег", 24},
        {"недель", 168},
        {"weekend", 168},
        {"мес", 720},
        {"месяца", 720},
        {"months", 720},
        {"Час", std::nullopt},
        {"мин", std::nullopt},
        {"год", std::nullopt},
        {"m", std::nullopt},
        {"", std::nullopt},
        {"hrss", std::nullopt},
        {"днк", std::nullopt},
        {"меся", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_duration_unit(c.word), c.hours) << c.word;
}

}  // namespace
}  // namespace zl::autopilot
