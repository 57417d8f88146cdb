/*
 * Breaks offer titles into normalized words and works out from them whether an offer is a rental,
 * whether it names a given game, and for how many hours it rents. rental_words comes first,
 * because the later steps compare against its lower-cased output; a game name has to pass through
 * it too. join_rental_words then adds the glued form that match_rental_game needs. The words that
 * function returns can go to read_rental_hours, so that numbers in a game's name are not taken for
 * a period.
 */
#include "autopilot/rent_titles.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "autopilot/automation_helpers.hpp"
#include "autopilot/rental_period.hpp"
#include "core/text.hpp"

namespace zl::autopilot {

namespace {

enum class CharClass { Separator, Digit, Letter };

// ASCII digits are tested first, since the numeric test below would otherwise turn them into
// letters. Spaces, hyphens and other punctuation end up as separators.
CharClass classify(char32_t c) {
    if (c >= U'0' && c <= U'9') return CharClass::Digit;
    // Non-ASCII numerals such as «²» read as letters, so they never join a number.
    if (core::is_alphabetic(c) || core::is_numeric(c)) return CharClass::Letter;
    return CharClass::Separator;
}

// Only a whole word is converted: "iv" becomes "4", but "vi" stays. The result may point into
// `word`, so the caller has to copy it before changing that buffer.
std::string_view roman_digit(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> numerals = {{
        {"i", "1"},
        {"ii", "2"},
        {"iii", "3"},
        {"iv", "4"},
        {"v", "5"},
    }};
    for (const auto& [roman, digit] : numerals) {
        if (word == roman) return digit;
    }
    return word;
}

std::string fold(std::string_view text) {
    return replace_yo_with_e(core::to_lower(text));
}

// Nothing is returned for an empty word, a non-digit or a value above 4294967295, so a long digit
// run cannot wrap into a small number.
std::optional<std::uint32_t> read_number(std::string_view word) {
    if (word.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint32_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// Words that mean one unit on their own («на сутки»).
std::optional<std::uint32_t> single_unit_hours(std::string_view word) {
    // Matched whole, so a plural such as "часов" or "days" without a number announces nothing.
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 10> words = {{
        {"hour", 1},
        {"час", 1},
        {"day", 24},
        {"день", 24},
        {"сутки", 24},
        {"week", 168},
        {"неделя", 168},
        {"неделю", 168},
        {"month", 720},
        {"месяц", 720},
    }};
    for (const auto& [name, hours] : words) {
        if (word == name) return hours;
    }
    return std::nullopt;
}

// A year of 365 days in hours, 365 * 24.
constexpr std::uint32_t longest_period = 8760;

}  // namespace

std::vector<std::string> rental_words(std::string_view text) {
    const std::string folded = fold(text);
    std::vector<std::string> words;
    std::string current;
    CharClass current_class = CharClass::Separator;
    auto finish = [&] {
        if (!current.empty()) words.emplace_back(roman_digit(current));
        current.clear();
    };
    for (std::size_t pos = 0; pos < folded.size();) {
        const std::size_t start = pos;
        const CharClass kind = classify(core::next_scalar(folded, pos));
        // A change of class ends the word even without a space: in "3дня" the step from digit to
        // letter stores "3" and starts "дня".
        if (kind != current_class) finish();
        current_class = kind;
        if (kind != CharClass::Separator) current.append(folded, start, pos - start);
    }
    // The last word has no class change after it, so it is stored here.
    finish();
    return words;
}

RentalWords join_rental_words(std::vector<std::string> words) {
    RentalWords out{.words = std::move(words)};
    for (const auto& word : out.words) out.joined += word;
    // Counted in scalars because a two-letter Cyrillic name already takes four bytes and would
    // pass the length limit in match_rental_game.
    out.joined_chars = core::scalar_count(out.joined);
    return out;
}

bool is_rental_offer(const market::ShowcaseOffer& offer) {
    return is_rental_offer(offer, rental_words(offer.description));
}

bool is_rental_offer(const market::ShowcaseOffer& offer,
                     const std::vector<std::string>& title_words) {
    std::vector<std::string> values;
    values.reserve(offer.attributes.size());
    for (const auto& [key, value] : offer.attributes) values.push_back(fold(value));
    auto any_holds = [&](std::string_view part) {
        return std::any_of(values.begin(), values.end(), [&](const std::string& value) {
            return value.find(part) != std::string::npos;
        });
    };
    if (any_holds("аренд")) return true;
    if (any_holds("продаж")) return false;
    // Testing the start of each word accepts "rental" but not "parent" or "current".
    return std::any_of(title_words.begin(), title_words.end(), [](const std::string& word) {
        return word.starts_with("аренд") || word.starts_with("rent");
    });
}

// Cutting the name out keeps its numbers from being read as a period: for "7 Days to Die на 3 дня"
// the rest is "на 3 дня", which gives 72 hours, while the whole title would give 7 * 24 = 168.
std::optional<std::vector<std::string>> match_rental_game(const RentalWords& title,
                                                          const RentalWords& game) {
    const auto& t = title.words;
    const auto& g = game.words;
    // A name with more words than the title can still match glued: "counter strike 2" is found in
    // "counterstrike 2".
    if (g.size() <= t.size()) {
        const auto run = std::search(t.begin(), t.end(), g.begin(), g.end());
        if (run != t.end() || g.empty()) {
            std::vector<std::string> rest(t.begin(), run);
            rest.insert(rest.end(), run + static_cast<std::ptrdiff_t>(g.size()), t.end());
            return rest;
        }
    }
    // Three letters turn up inside too many unrelated glued words.
    // memmem: the glued title is searched once per game of the query.
    if (game.joined_chars >= 4 && ::memmem(title.joined.data(), title.joined.size(),
                                           game.joined.data(), game.joined.size()) != nullptr) {
        // The match may begin or end inside a word, so there is no run of words to cut out.
        return t;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> read_rental_hours(const std::vector<std::string>& words) {
    bool after_number = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (const auto count = read_number(words[i])) {
            after_number = true;
            // A number at the end has no unit, and reading the next word would run past the list.
            if (i + 1 == words.size()) continue;
            const auto unit = resolve_duration_unit(words[i + 1]);
            std::uint32_t hours = 0;
            // Overflow is tested before the range, as `hours` then holds a wrapped value. For "500
            // дней" the product 12000 is above the limit, and the scan goes on to later words.
            if (unit && !__builtin_mul_overflow(*count, *unit, &hours) && hours >= 1 &&
                hours <= longest_period) {
                return hours;
            }
            continue;
        }
        // The unit of the number before, taken or refused, is no period of its own.
        if (std::exchange(after_number, false)) continue;
        if (const auto hours = single_unit_hours(words[i])) return hours;
    }
    return std::nullopt;
}

}  // namespace zl::autopilot
