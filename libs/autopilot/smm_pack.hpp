#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zuvelo/showcase.hpp"

// SMM offers sell packs of different sizes; prices compare per 1000 units.
namespace zl::autopilot {

inline constexpr std::uint64_t largest_pack = 1'000'000;

// The pack size a title states (1 to 1,000,000); 1 when it states none or says the price
// is for one piece.
std::uint64_t offer_pack_size(std::string_view title);

// One step over `offers` from `next`: the price per 1000 units of the first offer that
// gives a finite value above 0, leaving `next` after that offer; nothing at the end.
std::optional<double> compute_price_per_thousand(
    std::span<const market::ShowcaseOffer* const> offers, std::size_t& next);

// Every usable offer's price per 1000 units, in offer order.
std::vector<double> prices_per_thousand(std::span<const market::ShowcaseOffer* const> offers);

}  // namespace zl::autopilot
