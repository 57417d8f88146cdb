/*
 * Picks the offers a lot competes with and derives a price from the cheapest of them.
 * compute_dump_target decides whether only targets count, has filter_dump_competitors sift the
 * page, then subtracts the step, rounds down and clamps to the lot's corridor. Keywords are parsed
 * once per filter run, and both sides of a text comparison are lower-cased first. Nothing is kept
 * between calls.
 */
#include "autopilot/undercut.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "core/text.hpp"

namespace zl::autopilot {

namespace {

// The result stays in whole currency units with two decimals, not a count of cents: 1.239 becomes
// 1.24.
double to_cents(double price) {
    return std::round(price * 100) / 100;
}

// Without groups each title passes. Terms match as substrings, and they must already be
// lower-cased because only the title is lowered here.
bool title_passes(const KeywordGroups& groups, std::string_view title) {
    if (groups.empty()) return true;
    const std::string lowered = core::to_lower(title);
    return std::any_of(groups.begin(), groups.end(), [&](const std::vector<std::string>& group) {
        return std::all_of(group.begin(), group.end(), [&](const std::string& term) {
            return lowered.find(term) != std::string::npos;
        });
    });
}

}  // namespace

// "Gold + 100 | Silver" gives two groups, {"gold", "100"} and {"silver"}.
KeywordGroups parse_dump_keywords(std::string_view keywords) {
    KeywordGroups groups;
    std::vector<std::string> group;
    std::string_view::size_type start = 0;
    // The loop runs one step past the end and treats that step as "|", so the last term and group
    // are closed without extra code after the loop.
    for (std::string_view::size_type i = 0; i <= keywords.size(); ++i) {
        const bool end = i == keywords.size();
        const char c = end ? '|' : keywords[i];
        if (c != '+' && c != '|' && c != '\n') continue;
        const std::string_view term = core::trim(keywords.substr(start, i - start));
        if (!term.empty()) group.push_back(core::to_lower(term));
        start = i + 1;
        if (c == '+') continue;
        if (!group.empty()) groups.push_back(std::move(group));
        // A moved-from vector has an unspecified content; clearing makes it usable for the next
        // group.
        group.clear();
    }
    return groups;
}

bool contains_name_ci(const std::vector<std::string>& names, std::string_view name) {
    const std::string lowered = core::to_lower(name);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& entry) { return core::to_lower(entry) == lowered; });
}

// The returned pointers refer into `offers`, so that vector must outlive them and stay unmodified.
std::vector<const market::ShowcaseOffer*> filter_dump_competitors(
    const DumpLot& lot, const Dump& dump, const std::vector<market::ShowcaseOffer>& offers,
    std::uint64_t own_id, std::string_view currency, bool targets_only) {
    const KeywordGroups groups = parse_dump_keywords(lot.keywords);
    std::vector<const market::ShowcaseOffer*> out;
    for (const auto& offer : offers) {
        if (offer.sellerId == own_id) continue;
        if (offer.currency != currency) continue;
        if (!title_passes(groups, offer.description)) continue;
        if (lot.ignore_offline && !offer.online) continue;
        if (lot.ignore_no_reviews && offer.reviews == 0) continue;
        // An offer without a rating is not held to the star minimum.
        if (offer.rated && offer.stars < lot.min_stars) continue;
        if (lot.ignore_friends && contains_name_ci(dump.friends, offer.sellerName)) continue;
        if (targets_only && !contains_name_ci(dump.targets, offer.sellerName)) continue;
        // The negated comparison also drops a price that is not a number.
        if (lot.ignore_below_min && lot.min > 0 && !(offer.price >= lot.min)) continue;
        out.push_back(&offer);
    }
    return out;
}

DumpTarget compute_dump_target(const DumpLot& lot, const Dump& dump,
                               const std::vector<market::ShowcaseOffer>& offers,
                               std::uint64_t own_id, std::string_view currency) {
    // With an empty target list the lot falls back to competing with all sellers, as otherwise no
    // offer could pass.
    const bool targets_only = lot.only_targets && !dump.targets.empty();
    const auto competitors =
        filter_dump_competitors(lot, dump, offers, own_id, currency, targets_only);
    DumpTarget out;
    out.competitors = competitors.size();
    if (competitors.empty()) {
        if (lot.raise_to_max) out.target = to_cents(lot.max);
        return out;
    }
    const market::ShowcaseOffer* cheapest = competitors.front();
    for (const auto* offer : competitors) {
        // The strict comparison keeps the first of equal prices, and strong_order stays well
        // defined even for a price that is not a number.
        if (std::strong_order(offer->price, cheapest->price) < 0) cheapest = offer;
    }
    out.competitor = *cheapest;

    double p = cheapest->price - lot.step;
    // The small addend absorbs binary error: 0.3 / 0.1 comes out just below 3 and would floor to
    // 0.2 instead of 0.3.
    if (lot.round > 0) p = std::floor((p + 0.000000001) / lot.round) * lot.round;
    // The corridor is applied after rounding, so its bounds win over the rounding step: 9.5
    // rounded to whole units is 9, but a minimum of 9.3 gives 9.3.
    p = std::max(p, lot.min);
    // A corridor written upside down keeps its floor only.
    if (lot.min <= lot.max) p = std::min(p, lot.max);
    out.target = to_cents(p);
    return out;
}

}  // namespace zl::autopilot
