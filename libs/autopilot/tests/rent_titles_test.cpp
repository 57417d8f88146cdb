#include "autopilot/rent_titles.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using Words = std::vector<std::string>;

TEST(RentalWords, Table) {
    const struct {
        const char* text;
        Words words;
    } cases[] = {
        {"Аренда GTA V на 3дня!", {"аренда", "gta", "5", "на", "3", "дня"}},
        {"witcher3", {"witcher", "3"}},
        {"Ведьмак III: ещё", {"ведьмак", "3", "еще"}},
        {"I II III IV V VI", {"1", "2", "3", "4", "5", "vi"}},
        // «²» is a numeral but no ASCII digit, so it stays in the letter word.
        {"x²0", {"x²", "0"}},
        {"  ...  ", {}},
        {"STRASSE-ẞ", {"strasse", "ß"}},
    };
    for (const auto& c : cases) EXPECT_EQ(rental_words(c.text), c.words) << c.text;
}

TEST(IsRentalOffer, AttributesDecideBeforeTheTitle) {
    const struct {
        std::map<std::string, std::string> attributes;
        const char* title;
        bool rental;
    } cases[] = {
        {{{"f-type", "Продажа"}}, "Аренда аккаунта", false},
        {{{"f-type", "АРЕНДА на время"}}, "Аккаунт GTA", true},
        // "аренд" anywhere wins over "продаж" anywhere, whatever the key order.
        {{{"a", "Продажа"}, {"b", "аренда"}}, "", true},
        {{{"online", "1"}}, "Rental GTA 5", true},
        {{}, "Сдам в аренду", true},
        {{}, "arenda gta", false},
        {{}, "Продам аккаунт", false},
    };
    for (const auto& c : cases) {
        market::ShowcaseOffer offer;
        offer.attributes = c.attributes;
        offer.description = c.title;
        EXPECT_EQ(is_rental_offer(offer), c.rental) << c.title;
    }
}

TEST(MatchRentalGame, RunThenGluedName) {
    const struct {
        const char* title;
        const char* game;
        std::optional<Words> rest;
    } cases[] = {
        {"Аренда аккаунта GTA V на 3 дня", "GTA 5", Words{"аренда", "аккаунта", "на", "3", "дня"}},
        {"witcher3 аренда на сутки", "Witcher 3", Words{"аренда", "на", "сутки"}},
        // The first run counts; a later one stays in the rest.
        {"gta gta 1 день", "gta", Words{"gta", "1", "день"}},
        {"Аренда thewitcher на день", "The Witcher", Words{"аренда", "thewitcher", "на", "день"}},
        {"Аренда lolaccount на день", "LoL", std::nullopt},
        {"Аренда lol на день", "LoL", Words{"аренда", "на", "день"}},
        // Four Cyrillic letters are eight bytes; the limit counts characters.
        {"аренда мегадота", "Дота", Words{"аренда", "мегадота"}},
        {"аренда мегагта", "ГТА", std::nullopt},
        {"gta", "GTA 5 Online", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto title = join_rental_words(rental_words(c.title));
        const auto game = join_rental_words(rental_words(c.game));
        EXPECT_EQ(match_rental_game(title, game), c.rest) << c.title << " / " << c.game;
    }
}

TEST(ReadRentalHours, FirstPeriodOfTheWords) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> hours;
    } cases[] = {
        {"3 дня", 72},
        {"на сутки", 24},
        {"12 ч", 12},
        {"7 days", 168},
        {"2 недели", 336},
        {"1 мес", 720},
        {"0 дней", std::nullopt},
        {"400 дней", std::nullopt},
        {"365 дней", 8760},
        {"9000 часов", std::nullopt},
        // A refused count's unit is skipped, and the walk goes on after it.
        {"400 дней неделя", 168},
        {"9000 часов на сутки", 24},
        {"на 1 день, продление 12 часов", 24},
        {"день 3 часа", 24},
        {"3 штуки", std::nullopt},
        {"4294967295 часов", std::nullopt},
        // Too long for a number: its next word is read on its own.
        {"99999999999 день", 24},
        {"5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_rental_hours(rental_words(c.text)), c.hours) << c.text;
}

}  // namespace
}  // namespace zl::autopilot
