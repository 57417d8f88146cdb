#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

// Switches that concern the program and the account as a whole.
struct General {
    bool autostart = false;
    bool start_minimized = true;
    bool notify_withdraw = true;
    bool notify_dump = false;
    bool notify_raise = false;
    bool notify_orders = true;
    bool notify_messages = true;
    bool keep_online = false;
    bool auto_translate = false;
    bool dock_auto_hide = false;

    bool operator==(const General&) const = default;
};

// Lot restoring and support requests for unconfirmed orders, run by the server.
struct Orders {
    bool restore = false;
    bool ticket = false;
    std::uint32_t ticket_hours = 24;
    std::string ticket_text;

    bool operator==(const Orders&) const = default;
};

struct Raise {
    bool enabled = false;
    std::vector<std::uint64_t> excluded_nodes;

    bool operator==(const Raise&) const = default;
};

General build_default_general_settings();
Orders build_default_orders_settings();
Raise build_default_raise_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_general_settings_key(std::string_view key);
std::optional<std::size_t> match_orders_settings_key(std::string_view key);
std::optional<std::size_t> match_raise_settings_key(std::string_view key);

}  // namespace zl::autopilot
