/*
 * Reads amounts, numbers and ids out of marketplace text and writes amounts back for display.
 * There are two ways of reading: a lenient one that picks digits out of surrounding text, behind
 * parse_money and parse_number_text, and strict grammars that must match the whole text, behind
 * parse_decimal and parse_u64. Both decimal readers end in read_checked_decimal, which does not
 * depend on the process locale. parse_calc_method applies the lenient readers to a JSON entry.
 * Failed parses come back as nothing.
 */
#include "zuvelo/money.hpp"

#include "core/text.hpp"

#include <nlohmann/json.hpp>

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zl::market {

namespace {

constexpr std::string_view kRouble = "\u20BD";
constexpr std::string_view kCurrencySign = "\u00A4";
constexpr std::string_view kEuro = "\u20AC";
constexpr std::string_view kMinus = "\u2212";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool money_contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Reads an unsigned decimal text already checked against the grammar. from_chars reports
// overflow and underflow without a value; strtod in the C locale gives inf or 0 there.
double read_checked_decimal(std::string_view digits) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Both conditions matter: from_chars can succeed on a prefix, and only a value covering the
    // whole text is accepted.
    if (ec == std::errc() && ptr == digits.data() + digits.size()) return value;
    // Created on first need and kept for the life of the process. With the process locale instead,
    // strtod could expect a decimal comma and stop at the point.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(digits);
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

// Steps shared by parse_money and parse_number_text: keep digits, "," and "."; commas
// become points; at most one point and at least one digit.
std::optional<double> read_number_chars(std::string_view text) {
    std::string kept;
    bool point = false;
    bool digit = false;
    // Other bytes are skipped, including spaces and the bytes of currency signs: "1 234,56 ₽" is
    // kept as "1234.56".
    for (const char c : text) {
        if (is_digit(c)) {
            kept += c;
            digit = true;
        } else if (c == '.' || c == ',') {
            // A second separator of either kind refuses the text, so "1.234,56" gives nothing
            // instead of a guess at grouping.
            if (point) return std::nullopt;
            point = true;
            kept += '.';
        }
    }
    if (!digit) return std::nullopt;
    return read_checked_decimal(kept);
}

std::optional<std::string> currency_of(std::string_view text) {
    // The order of the tests decides when a text holds several signs, not their position. The
    // generic currency sign is reported as the rouble.
    if (money_contains(text, kRouble) || money_contains(text, kCurrencySign))
        return std::string(kRouble);
    if (money_contains(text, "$")) return std::string("$");
    if (money_contains(text, kEuro)) return std::string(kEuro);
    return std::nullopt;
}

}  // namespace

std::optional<Money> parse_money(std::string_view text) {
    auto currency = currency_of(text);
    if (!currency) return std::nullopt;
    // The sign is taken from the whole text because read_number_chars drops it: "−300 ₽" reads as
    // 300 and is negated below.
    const bool negative = money_contains(text, kMinus) || core::trim(text).starts_with('-');
    const auto amount = read_number_chars(text);
    if (!amount) return std::nullopt;
    return Money{negative ? -*amount : *amount, std::move(*currency)};
}

std::optional<double> parse_number_text(std::string_view text) {
    return read_number_chars(text);
}

std::string digits_of(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (is_digit(c)) out += c;
    }
    return out;
}

std::vector<double> parse_factor_list(std::string_view text) {
    std::vector<double> out;
    while (true) {
        const auto cut = text.find(',');
        // Without a comma, cut is npos and substr takes the rest, so the last item is read before
        // the loop ends. Empty or unreadable items are skipped: "1.5,,x,2" gives 1.5 and 2.
        const auto value = parse_decimal(core::trim(text.substr(0, cut)));
        // parse_decimal accepts inf and nan, so both have to be filtered out here.
        if (value && *value > 0 && std::isfinite(*value)) out.push_back(*value);
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return out;
}

std::optional<CalcMethod> parse_calc_method(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    CalcMethod method;

    const auto price = entry.find("price");
    if (price == entry.end()) return std::nullopt;
    if (price->is_string()) {
        const auto value = parse_number_text(price->get_ref<const std::string&>());
        if (!value) return std::nullopt;
        method.price = *value;
    } else if (price->is_number()) {
        method.price = price->get<double>();
    } else {
        return std::nullopt;
    }

    const auto unit = entry.find("unit");
    if (unit == entry.end() || !unit->is_string()) return std::nullopt;
    const std::string unit_text(core::trim(unit->get_ref<const std::string&>()));

    const auto name = entry.find("name");
    if (name == entry.end() || !name->is_string()) return std::nullopt;
    method.name = name->get<std::string>();

    // parse_money needs at least one digit, so "0 " is put in front to reuse its sign lookup: "₽
    // за шт." gives "₽". When that finds nothing, the whole unit text serves as the currency.
    if (auto money = parse_money("0 " + unit_text)) {
        method.currency = std::move(money->currency);
    } else {
        method.currency = unit_text;
    }
    method.unit = unit_text;

    auto pos = entry.find("pos");
    // "sort" is consulted only when "pos" is absent, not when "pos" has an unusable type.
    if (pos == entry.end()) pos = entry.find("sort");
    if (pos != entry.end()) {
        // Must come before the integer test, which is true for unsigned values as well. A value
        // above the int64 maximum leaves the position at 0.
        if (pos->is_number_unsigned()) {
            const auto v = pos->get<std::uint64_t>();
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                method.position = static_cast<std::int64_t>(v);
            }
        } else if (pos->is_number_integer()) {
            method.position = pos->get<std::int64_t>();
        }
    }
    return method;
}

std::string format_price(double x) {
    // floor goes towards minus infinity, so -0.125 becomes -0.13.
    const double y = std::floor(x * 100.0) / 100.0;
    // The largest double has 309 digits before the point, so sign, point and two decimals fit
    // easily.
    char buf[512];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, y, std::chars_format::fixed, 2);
    // Zeros and points are stripped in two separate passes: "100.00" becomes "100." and then
    // "100". A single pass over both characters would go on to "1".
    std::string out = ec == std::errc() ? std::string(buf, end) : std::string();
    while (!out.empty() && out.back() == '0') out.pop_back();
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

std::string format_money_ru(double amount, std::string_view unit) {
    constexpr std::string_view no_break_space = "\u00A0";
    // Whole cents, half away from zero; beyond 2^53 cents a double holds no cents anyway.
    const double cents = std::round(std::fabs(amount) * 100.0);
    std::string digits;
    std::uint64_t fraction = 0;
    // The bound lies just below 2^53, so the conversion to an integer is exact: 1500.5 gives
    // 150050 cents, split into "1500" and 50. Larger amounts are written as whole units.
    if (std::isfinite(cents) && cents < 9e15) {
        const auto whole_cents = static_cast<std::uint64_t>(cents);
        digits = std::to_string(whole_cents / 100);
        fraction = whole_cents % 100;
    } else {
        char buf[512];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::round(std::fabs(amount)),
                                             std::chars_format::fixed, 0);
        digits = ec == std::errc() ? std::string(buf, end) : std::string("0");
    }
    std::string out;
    // The minus is written only when something other than zero is left after rounding, so -0.001
    // comes out as "0".
    if (amount < 0 && (digits != "0" || fraction != 0)) out = std::string(kMinus);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A group starts where the digits still to come are a multiple of three: in "1500" the
        // space goes before the 5.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += no_break_space;
        out += digits[i];
    }
    if (fraction != 0) {
        out += ',';
        // Both digits are written, so 5 cents reads ",05".
        out += static_cast<char>('0' + fraction / 10);
        out += static_cast<char>('0' + fraction % 10);
    }
    if (!unit.empty()) {
        out += no_break_space;
        out += unit;
    }
    return out;
}

std::optional<std::string> find_hash_id(std::string_view text) {
    // Only the first "#" is looked at; if no letter or digit follows it, a later one is not tried.
    const auto hash = text.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    std::size_t end = hash + 1;
    while (end < text.size()) {
        const char c = text[end];
        if (!(is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
        ++end;
    }
    if (end == hash + 1) return std::nullopt;
    return std::string(text.substr(hash + 1, end - hash - 1));
}

// Checks the grammar by hand and converts afterwards. The sign is taken off first and put back at
// the end, because read_checked_decimal expects unsigned text.
std::optional<double> parse_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    double value = 0;
    if (ascii_iequals(text, "inf") || ascii_iequals(text, "infinity")) {
        value = std::numeric_limits<double>::infinity();
    } else if (ascii_iequals(text, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else {
        std::size_t i = 0;
        std::size_t digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
        if (i < text.size() && text[i] == '.') {
            ++i;
            while (i < text.size() && is_digit(text[i])) ++i, ++digits;
        }
        // Digits on both sides of the point are counted together, so ".5" and "5." pass while "."
        // does not.
        if (digits == 0) return std::nullopt;
        if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
            ++i;
            if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
            const std::size_t exp_start = i;
            while (i < text.size() && is_digit(text[i])) ++i;
            // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
            if (i == exp_start) return std::nullopt;
        }
        if (i != text.size()) return std::nullopt;
        // A well-formed number can still overflow: "1e999" gives infinity, so callers that need a
        // finite value must test for it.
        value = read_checked_decimal(text);
    }
    return negative ? -value : value;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With only digits left, what can still fail is the range: 18446744073709551616 gives nothing.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    const auto value = parse_u64(text);
    // Goes through the 64-bit reader so that 4294967296 is refused here instead of wrapping to 0.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}  // namespace zl::market
