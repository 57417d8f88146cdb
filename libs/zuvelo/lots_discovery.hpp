#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Finding the offer numbers of lots just created in a section: the save answer carries
// none, so they are matched by title against the section's own-offers page.
namespace zl::market {

// Lower-cased, "ё" as "е", letters and digits only.
std::string title_match_key(std::string_view title);

// One row of the section page: offer id and title as shown.
using SectionRow = std::pair<std::uint64_t, std::string>;

// The ids of `titles`, in order, from one read of the section. With `known` (the ids the
// section held before), every other row is a candidate: exact key first (largest id),
// then the shortest key that starts with the title's, and leftovers paired in order when
// their count equals the unmatched titles'. Without it only a single exact match counts.
std::vector<std::optional<std::uint64_t>> match_created_offers(
    const std::vector<std::string>& titles, const std::vector<SectionRow>& rows,
    const std::optional<std::set<std::uint64_t>>& known);

}  // namespace zl::market
