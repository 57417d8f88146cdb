#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

struct PromoChat {
    std::uint64_t id = 0;
    bool enabled = false;
    std::uint64_t game_id = 0;
    std::string game;
    std::vector<std::string> texts;
    std::uint32_t interval_minutes = 60;

    bool operator==(const PromoChat&) const = default;
};

struct Promo {
    bool enabled = false;
    std::vector<PromoChat> chats;

    bool operator==(const Promo&) const = default;
};

Promo build_default_promo_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_promo_settings_key(std::string_view key);
std::optional<std::size_t> match_promo_chat_key(std::string_view key);

}  // namespace zl::autopilot
