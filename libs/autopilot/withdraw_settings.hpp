#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zl::autopilot {

struct Withdraw {
    bool enabled = false;
    std::string currency;
    std::string channel;
    std::string wallet;
    std::optional<std::string> bank;
    double threshold = 0;
    double reserve = 0;
    std::uint32_t interval_minutes = 15;
    double fee_percent = 3;

    bool operator==(const Withdraw&) const = default;
};

Withdraw build_default_withdraw_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_withdraw_settings_key(std::string_view key);

}  // namespace zl::autopilot
