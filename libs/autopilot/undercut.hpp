#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autopilot/dump_settings.hpp"
#include "zuvelo/showcase.hpp"

// Which showcase offers an undercut rule competes with, and the price it aims for.
namespace zl::autopilot {

// Each group a non-empty list of lower-cased terms; a title passes when it holds every
// term of some group.
using KeywordGroups = std::vector<std::vector<std::string>>;

struct DumpTarget {
    std::optional<double> target;  // in cents
    std::optional<market::ShowcaseOffer> competitor;
    std::size_t competitors = 0;
};

// Groups split at "|" and line feeds, terms at "+"; blank terms and empty groups dropped.
KeywordGroups parse_dump_keywords(std::string_view keywords);
// Whole-name equality after Unicode lower-casing, no trimming.
bool contains_name_ci(const std::vector<std::string>& names, std::string_view name);

// The offers that count as the lot's competitors, in page order. `targets_only`: the lot
// undercuts only the section's targets (and that list is not empty).
std::vector<const market::ShowcaseOffer*> filter_dump_competitors(
    const DumpLot& lot, const Dump& dump, const std::vector<market::ShowcaseOffer>& offers,
    std::uint64_t own_id, std::string_view currency, bool targets_only);

// The cheapest competitor (the first of equal prices) and the price below it within the
// lot's corridor; without competitors, `max` when the lot raises to it, else nothing.
DumpTarget compute_dump_target(const DumpLot& lot, const Dump& dump,
                               const std::vector<market::ShowcaseOffer>& offers,
                               std::uint64_t own_id, std::string_view currency);

}  // namespace zl::autopilot
