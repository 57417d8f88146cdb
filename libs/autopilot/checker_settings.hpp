/*
 * Holds the checker's settings: a list of rules, plus the switch, budget, limit and currency kept
 * once for the whole list. The member initialisers are the defaults, because
 * build_default_checker_settings and the CheckRule record both start from a value-initialised
 * object. Changing an initialiser therefore changes what those defaults give.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

// JsonEnum lists the JSON names in this same order, so the two must change together.
enum class CheckAction : std::uint8_t { Notify, Buy };

struct CheckRule {
    std::uint64_t id = 0;
    std::string name;
    bool enabled = true;
    std::uint64_t node_id = 0;
    std::string game;
    std::string section;
    std::map<std::string, std::string> filters;
    // Comma-separated, like exclude; with no keywords in it, no title is refused for lacking one.
    std::string include;
    std::string exclude;
    double min_price = 0;
    // 0 sets no upper limit.
    double max_price = 0;
    // Whole percent below the market price; 0 asks for no discount.
    std::uint32_t min_discount = 0;
    std::uint32_t min_reviews = 0;
    std::uint8_t min_stars = 0;
    std::uint32_t min_seller_days = 0;
    bool online_only = false;
    bool auto_only = false;
    bool skip_risky = true;
    bool only_new = true;
    std::uint32_t quantity = 1;
    std::map<std::string, std::string> buyer;
    CheckAction action = CheckAction::Notify;
    std::uint32_t interval_secs = 20;
    bool resale = false;
    double resale_markup = 30;
    bool resale_active = true;

    bool operator==(const CheckRule&) const = default;
};

struct Checker {
    bool enabled = false;
    std::vector<CheckRule> rules;
    double daily_budget = 0;
    std::uint32_t daily_limit = 5;
    bool seller_once = true;
    std::string currency;  // the account's currency sign, empty until known

    bool operator==(const Checker&) const = default;
};

Checker build_default_checker_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_checker_settings_key(std::string_view key);
std::optional<std::size_t> match_check_rule_key(std::string_view key);

}  // namespace zl::autopilot
