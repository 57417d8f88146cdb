#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "steam/steam_error.hpp"

namespace zl::steam {

// The SteamID64 of account number 0; a valid SteamID64 is greater.
inline constexpr std::uint64_t steam_id64_base = 76561197960265728ull;
inline constexpr std::size_t profile_link_max_chars = 300;
inline constexpr std::string_view profile_link_error =
    "Вставьте ссылку на профиль Steam, его инвентарь, ссылку на обмен или SteamID";

struct CustomName {
    std::string name;
    bool operator==(const CustomName&) const = default;
};
// What a pasted text names: a SteamID64 or a custom profile name.
using ProfileRef = std::variant<std::uint64_t, CustomName>;

// An optional '+', then decimal digits only, fitting 64 bits and above the base.
std::optional<std::uint64_t> parse_steam_id64(std::string_view text);
// The run of ASCII digits starting at `pos` (empty when none, or past the end).
std::string_view digits_after(std::string_view text, std::size_t pos);
// 2 to 32 bytes of ASCII letters, digits, '-' and '_'.
bool check_custom_name(std::string_view text);
// A profile link, inventory link, trade-offer link, custom name or bare SteamID64.
core::Result<ProfileRef, SteamError> parse_profile_link(std::string_view pasted);

// "<community>/profiles/<id>/" or "<community>/id/<name>/".
std::string profile_page_url(std::string_view community, const ProfileRef& ref);

// The trimmed content of the first "<tag>" ... "</tag>", a CDATA wrapper removed; empty
// when either is missing. Plain text matching, not an XML parse.
std::string read_profile_xml(std::string_view xml, std::string_view tag);
// The trimmed text between the first "<steamID64>" and the next "</steamID64>" when it is a
// valid SteamID64.
std::optional<std::uint64_t> read_profile_steam_id(std::string_view xml);

}  // namespace zl::steam
