#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

struct ReplyRule {
    std::uint64_t id = 0;
    bool enabled = true;
    std::string name;
    std::string triggers;  // comma-separated phrases, one text
    bool whole_word = false;
    std::string text;
    std::uint32_t cooldown_minutes = 60;

    bool operator==(const ReplyRule&) const = default;
};

struct OrderVariant {
    std::uint64_t id = 0;
    std::string keywords;
    std::string text;

    bool operator==(const OrderVariant&) const = default;
};

struct AutoReply {
    bool enabled = false;
    bool greeting_enabled = true;
    std::string greeting;
    bool away_enabled = false;
    std::string away_from;
    std::string away_to;
    std::string away;
    std::vector<ReplyRule> rules;
    bool paid_enabled = false;
    std::string paid;
    std::vector<OrderVariant> paid_variants;
    bool confirmed_enabled = false;
    std::string confirmed;

    bool operator==(const AutoReply&) const = default;
};

// A disabled rule with a 60-minute cooldown.
ReplyRule make_reply_rule(std::uint64_t id, std::string_view name, std::string_view triggers,
                          std::string_view text);
AutoReply default_autoreply_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_autoreply_settings_key(std::string_view key);
std::optional<std::size_t> match_reply_rule_key(std::string_view key);
std::optional<std::size_t> match_order_variant_key(std::string_view key);

}  // namespace zl::autopilot
