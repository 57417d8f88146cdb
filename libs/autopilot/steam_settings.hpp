#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

struct SteamSection {
    std::uint64_t node_id = 0;
    std::uint64_t game_id = 0;
    std::string game;
    std::string name;
    std::string title_ru;
    std::string title_en;
    double price = 0;
    std::map<std::string, std::string> fields;

    bool operator==(const SteamSection&) const = default;
};

struct Steam {
    bool enabled = false;
    std::string delivery;
    std::string payment_ru;
    std::string payment_en;
    bool deactivate_after_sale = true;
    bool skip_known = true;
    std::string currency;  // the account's currency sign, empty until known
    std::vector<SteamSection> sections;

    bool operator==(const Steam&) const = default;
};

Steam build_default_steam_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_steam_settings_key(std::string_view key);
std::optional<std::size_t> match_steam_section_key(std::string_view key);

}  // namespace zl::autopilot
