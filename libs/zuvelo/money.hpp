#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::market {

// An amount read from a marketplace page; `currency` is the sign "₽", "$" or "€".
struct Money {
    double amount = 0;
    std::string currency;

    friend bool operator==(const Money&, const Money&) = default;
};

// One payment method of the price calculator's answer.
struct CalcMethod {
    std::string name;
    double price = 0;
    std::string currency;  // "₽", "$", "€" or the entry's own unit text
    std::int64_t position = 0;
    std::string unit;  // the entry's unit text, trimmed ("₽ за шт.")

    friend bool operator==(const CalcMethod&, const CalcMethod&) = default;
};

// «1 234,56 ₽», «$12.5», «−300 ₽»: currency by sign, minus by U+2212 anywhere or a
// leading hyphen, amount from all ASCII digits, commas and points of the text run together.
std::optional<Money> parse_money(std::string_view text);

// The amount part of parse_money alone: no currency needed, no sign.
std::optional<double> parse_number_text(std::string_view text);

// The ASCII digits of the text, in order.
std::string digits_of(std::string_view text);

// The positive finite numbers of a comma-separated list, in order; others skipped.
std::vector<double> parse_factor_list(std::string_view text);

// One entry of the calculator's "methods" array; nothing when "price", "unit" or "name"
// is missing or of the wrong type.
std::optional<CalcMethod> parse_calc_method(const nlohmann::json& entry);

// Floors to whole cents (no tolerance: 19.99 gives "19.98") and drops trailing zeros and
// a trailing point: 100 gives "100", 10.5 gives "10.5".
std::string format_price(double x);

// Money as the interface writes it for ru-RU («1 500,50 ₽», «−89,60 ₽», «1 000 ₽»):
// no-break spaces between groups of three, a decimal comma, two decimals unless the
// amount is whole once rounded to cents, a true minus, the unit after a no-break space.
std::string format_money_ru(double amount, std::string_view unit);

// The run of ASCII letters and digits right after the first "#", when not empty.
std::optional<std::string> find_hash_id(std::string_view text);

// The ordinary decimal grammar: optional sign, digits with an optional fraction (".5" and
// "5." included), optional exponent, or inf / infinity / nan in any case. The whole text
// must match; no white space is skipped.
std::optional<double> parse_decimal(std::string_view text);

// An optional leading "+", then ASCII digits only, within range.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace zl::market
