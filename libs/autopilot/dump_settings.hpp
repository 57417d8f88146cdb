#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

// One undercut rule for one of the seller's lots; the member defaults are the
// values a missing key takes.
struct DumpLot {
    std::uint64_t lot_id = 0;
    std::uint64_t node_id = 0;
    std::string title;
    bool enabled = false;
    double min = 0;
    double max = 0;
    double step = 1;
    double round = 0;
    std::uint32_t interval_secs = 120;
    std::string keywords;
    bool ignore_offline = true;
    bool ignore_no_reviews = false;
    std::uint8_t min_stars = 1;
    bool ignore_friends = false;
    bool only_targets = false;
    bool ignore_below_min = true;
    bool raise_to_max = false;
    double cost = 0;

    bool operator==(const DumpLot&) const = default;
};

struct Dump {
    std::vector<std::string> friends;
    std::vector<std::string> targets;
    std::vector<DumpLot> lots;
    std::string currency;  // the account's currency sign, empty until known

    bool operator==(const Dump&) const = default;
};

Dump build_default_dump_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_dump_settings_key(std::string_view key);
std::optional<std::size_t> match_dump_lot_key(std::string_view key);

}  // namespace zl::autopilot
