/*
 * Turns rental wording into hours in two independent ways. parse_rental_period takes a whole
 * title, lower-cases it, finds a fixed marker and reads the count and unit behind it.
 * resolve_duration_unit takes one word, already lower-cased, and gives the hours of its unit;
 * read_rental_hours uses it for the word after a number. Each has its own unit table, so a new
 * unit name may have to go into both. A month counts as 30 days, or 720 hours.
 */
#include "autopilot/rental_period.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace zl::autopilot {
namespace {

struct UnitPrefix {
    std::string_view prefix;
    std::int64_t hours;
};

// No two of these beginnings can match the same text.
constexpr std::array<UnitPrefix, 9> title_units = {{
    {"час", 1},
    {"hour", 1},
    {"д", 24},
    {"сут", 24},
    {"day", 24},
    {"недел", 168},
    {"week", 168},
    {"месяц", 720},
    {"month", 720},
}};

// Words that stand for one unit without a number, matched whole.
constexpr std::array<std::string_view, 11> bare_units = {
    "час", "день", "дня", "сутки", "неделю", "неделя", "месяц", "hour", "day", "week", "month",
};

std::string_view skip_white_space(std::string_view text) {
    return core::trim_start(text);
}

std::size_t leading_digits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    return n;
}

// Gives a length in bytes, not letters. `pos` moves only after a scalar proves to be a letter, so
// the cut never falls inside a character.
std::size_t leading_letters(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!core::is_alphabetic(core::next_scalar(text, next))) break;
        pos = next;
    }
    return pos;
}

std::optional<std::int64_t> read_count(std::string_view digits) {
    std::int64_t value = 0;
    for (const char c : digits) {
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, c - '0', &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// `unit` may carry the rest of the title, as in "часа | выдача", so only its beginning is
// compared.
std::optional<std::int64_t> title_unit_hours(std::string_view unit) {
    for (const auto& entry : title_units) {
        if (unit.starts_with(entry.prefix)) return entry.hours;
    }
    return std::nullopt;
}

// The text after the first marker, up to its next occurrence.
std::optional<std::string_view> period_text(std::string_view lower, std::string_view marker) {
    const auto at = lower.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + marker.size();
    const auto next = lower.find(marker, start);
    // For "аренда на 3 часа, аренда на 6 часов" this yields "3 часа, ", so the second period plays
    // no part.
    return lower.substr(start, next == std::string_view::npos ? next : next - start);
}

}  // namespace

std::optional<std::int64_t> parse_rental_period(std::string_view title) {
    // The views below point into this string, so it must outlive them.
    const std::string lower = core::to_lower(title);
    auto period = period_text(lower, "аренда на ");
    // The English marker is tried only when the Russian one is absent; a Russian period that can't
    // be read does not fall back to it.
    if (!period) period = period_text(lower, "rental for ");
    if (!period) return std::nullopt;

    const auto text = skip_white_space(*period);
    std::int64_t count = 1;
    std::string_view unit = text;
    if (const auto digits = leading_digits(text); digits > 0) {
        const auto read = read_count(text.substr(0, digits));
        if (!read) return std::nullopt;
        count = *read;
        unit = skip_white_space(text.substr(digits));
    } else {
        const auto word = text.substr(0, leading_letters(text));
        // Without a number the whole word must be known. The short beginning "д" would otherwise
        // turn "аренда на двоих" into a day.
        if (std::find(bare_units.begin(), bare_units.end(), word) == bare_units.end()) {
            return std::nullopt;
        }
    }
    const auto hours = title_unit_hours(unit);
    // A count of zero is refused, so a returned period is at least one hour: "3 дня" gives 3 * 24
    // = 72.
    if (!hours || count == 0) return std::nullopt;
    std::int64_t total = 0;
    // A count too large for the product names no period anyone rents.
    if (__builtin_mul_overflow(count, *hours, &total)) return std::nullopt;
    return total;
}

std::optional<std::uint32_t> resolve_duration_unit(std::string_view word) {
    struct Unit {
        std::uint32_t hours;
        std::array<std::string_view, 5> prefixes;
        std::array<std::string_view, 4> whole;
    };
    // Short forms sit in `whole` because as beginnings they would catch other words: "ч" would
    // match "чат" and "мес" would match "место".
    static constexpr std::array<Unit, 4> units = {{
        {1, {"час", "hour"}, {"ч", "h", "hr", "hrs"}},
        {24, {"сут", "ден", "дня", "дне", "day"}, {"д", "дн", "d"}},
        {168, {"недел", "week"}, {}},
        {720, {"месяц", "month"}, {"мес"}},
    }};
    if (word.empty()) return std::nullopt;
    for (const auto& unit : units) {
        for (const auto prefix : unit.prefixes) {
            // Unused array slots are empty views, and every word starts with an empty string, so
            // without this test any word would pass as an hour.
            if (!prefix.empty() && word.starts_with(prefix)) return unit.hours;
        }
        for (const auto whole : unit.whole) {
            if (!whole.empty() && word == whole) return unit.hours;
        }
    }
    return std::nullopt;
}

}  // namespace zl::autopilot
