/*
 * Works out how many units an offer title sells and turns offer prices into prices per 1000 units.
 * offer_pack_size normalizes the title, lets a per-piece phrase decide first, then scans for the
 * first number that count_of accepts. compute_price_per_thousand divides by that size and moves a
 * cursor owned by the caller, which prices_per_thousand drives to the end.
 */
#include "autopilot/smm_pack.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "autopilot/automation_helpers.hpp"
#include "core/text.hpp"

namespace zl::autopilot {

namespace {

// Two of these end in a space, tested against the title with one space appended.
constexpr std::array<std::string_view, 9> per_one_phrases = {
    "за 1 шт", "за 1шт",     "за 1 ед",  "за штуку", "per 1 ",
    "per 1)",  "цена за 1 ", "1 шт = 1", "1шт=1",
};

// Holds both the Cyrillic and the Latin letter, which look alike but differ in bytes and in
// length.
constexpr std::array<std::string_view, 3> thousand_words = {"тыс", "к", "k"};

// Mostly stems, matched as prefixes, so "подпис" covers every ending of the word.
constexpr std::array<std::string_view, 15> unit_words = {
    "шт",     "прослуш", "подпис", "просмотр", "реакц",     "лайк", "коммент", "репост",
    "зрител", "голос",   "views",  "likes",    "followers", "subs", "pcs",
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_group_separator(char c) {
    return c == ' ' || c == ',' || c == '.';
}

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return text.starts_with(prefix); });
}

// A separator belongs to the number only before a group of exactly three digits.
bool joins_group(std::string_view text, std::size_t separator) {
    // Keeps the three reads below inside the text.
    if (separator + 3 >= text.size()) return false;
    for (std::size_t i = 1; i <= 3; ++i) {
        if (!is_digit(text[separator + i])) return false;
    }
    // A fourth digit rules the group out: in "1 2345" the space ends the number.
    return separator + 4 >= text.size() || !is_digit(text[separator + 4]);
}

std::string_view skip_blanks_and_stops(std::string_view text) {
    for (;;) {
        const auto trimmed = core::trim_start(text);
        if (!trimmed.starts_with('.')) return trimmed;
        text = trimmed.substr(1);
    }
}

// The count the digits give with the unit text after them; nothing for no count.
std::optional<std::uint64_t> count_of(std::string_view digits, std::string_view after) {
    std::string_view rest = core::trim_start(after);
    std::uint64_t multiplier = 1;
    // Units are tried before thousand words because "коммент" itself starts with "к"; otherwise
    // "100 комментариев" would lose that letter and match no unit.
    if (!starts_with_any(rest, unit_words)) {
        for (const auto word : thousand_words) {
            if (rest.starts_with(word)) {
                rest.remove_prefix(word.size());
                multiplier = 1000;
                break;
            }
        }
    }
    // A number counts only with a unit behind it. For "10 тыс. подписчиков" the multiplier is
    // 1000, the stop is skipped here and the result is 10000.
    if (!starts_with_any(skip_blanks_and_stops(rest), unit_words)) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        // Digits too long for 64 bits give no count, whereas an overflow from the multiplier below
        // gives largest_pack.
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    if (value == 0) return std::nullopt;
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(value, multiplier, &product)) return largest_pack;
    return std::min(product, largest_pack);
}

}  // namespace

std::uint64_t offer_pack_size(std::string_view title) {
    const std::string text = replace_yo_with_e(core::to_lower(title));
    const std::string padded = text + " ";
    // A per-piece phrase outranks any count: "1000 лайков, цена за 1 шт" gives 1.
    for (const auto phrase : per_one_phrases) {
        if (padded.find(phrase) != std::string::npos) return 1;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!is_digit(text[pos])) {
            ++pos;
            continue;
        }
        // Collects digits without their separators, so "1 000" becomes "1000".
        std::string digits;
        while (pos < text.size()) {
            if (is_digit(text[pos])) {
                digits += text[pos++];
            } else if (is_group_separator(text[pos]) && joins_group(text, pos)) {
                ++pos;
            } else {
                break;
            }
        }
        // A rejected number does not end the scan: "top 10: 500 лайков" passes over 10 and returns
        // 500.
        if (const auto count = count_of(digits, std::string_view(text).substr(pos))) return *count;
    }
    return 1;
}

std::optional<double> compute_price_per_thousand(
    std::span<const market::ShowcaseOffer* const> offers, std::size_t& next) {
    while (next < offers.size()) {
        // The cursor moves before the price is checked, so a rejected offer is not visited again.
        // The pointers are dereferenced unchecked and must not be null.
        const market::ShowcaseOffer& offer = *offers[next++];
        const auto pack = static_cast<double>(offer_pack_size(offer.description));
        // The pack is at least 1, so this never divides by zero. A price of 50 for a pack of 500
        // gives 100.
        const double value = offer.price / pack * 1000;
        if (std::isfinite(value) && value > 0) return value;
    }
    return std::nullopt;
}

std::vector<double> prices_per_thousand(std::span<const market::ShowcaseOffer* const> offers) {
    std::vector<double> out;
    std::size_t next = 0;
    while (const auto value = compute_price_per_thousand(offers, next)) out.push_back(*value);
    return out;
}

}  // namespace zl::autopilot
