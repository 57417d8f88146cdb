#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "autopilot/settings.hpp"

// The exchange rate of an account currency switch, learned from the marketplace's own
// showcase: the same offers read before and after the switch.
namespace zl::autopilot {

// Offer id -> showcase price, in the account currency of the moment of reading.
using PriceMap = std::map<std::uint64_t, double>;

// At most this many sections are read on each side of a switch.
inline constexpr std::size_t sample_section_limit = 3;

// The smallest non-zero section ids of the checker rules, the undercut lots and the rental
// lots, ascending, at most three. Steam sections are never read.
std::vector<std::uint64_t> pick_sample_sections(const Settings& settings);

// Units of the new currency one unit of the old one is worth: the median ratio of the
// offers found on both sides, or none when fewer than five offers (priced at least 1
// before) agree within 3 % of it.
std::optional<double> estimate_rate(const PriceMap& before, const PriceMap& after);

}  // namespace zl::autopilot
