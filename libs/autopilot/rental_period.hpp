#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Rental lengths written in free text.
namespace zl::autopilot {

// The period a lot title announces after "аренда на " (or, only when that phrase is
// absent, "rental for "), in hours: «Аренда на 3 часа» gives 3, «rental for 1 week» 168.
// Nothing when the title names none, names 0, or the product does not fit in 64 bits.
std::optional<std::int64_t> parse_rental_period(std::string_view title);

// The hours of one unit word (1, 24, 168 or 720); the word is compared as given, so
// callers lower-case it first.
std::optional<std::uint32_t> resolve_duration_unit(std::string_view word);

}  // namespace zl::autopilot
