/*
 * Tests one showcase offer against one checker rule. match_title_keywords judges the words in the
 * title and match_check_rule judges price, discount, seller and delivery; neither calls the other,
 * so a full answer needs both. Titles and keywords go through the same fold, which is what makes
 * them comparable. pick_common_currency stands apart and counts the currency signs in a list of
 * offers.
 */
#include "autopilot/checker_rules.hpp"

#include <cstddef>
#include <utility>

#include "autopilot/automation_helpers.hpp"
#include "core/text.hpp"

namespace zl::autopilot {

namespace {

// Below this share of the market price an offer from a weak seller looks like bait.
constexpr double risky_discount = 0.6;
constexpr std::uint32_t trusted_reviews = 20;
constexpr std::uint8_t trusted_stars = 4;
constexpr std::uint32_t trusted_days = 30;
// Lets an offer exactly at the wanted percentage through despite rounding.
constexpr double discount_tolerance = 1e-9;

// Lower-casing comes first: "Ё" becomes "ё" and then "е", while the other order would leave "ё".
std::string fold(std::string_view text) {
    return replace_yo_with_e(core::to_lower(text));
}

// One failing mark is enough. A missing rating counts as failing, but unknown sellerDays do not:
// 20 reviews, 4 stars and 30 days or no day count make a seller that is not weak.
bool weak_seller(const market::ShowcaseOffer& offer) {
    return offer.reviews < trusted_reviews || !offer.rated || offer.stars < trusted_stars ||
           (offer.sellerDays && *offer.sellerDays < trusted_days);
}

}  // namespace

// The pointers must not be null. The counts only view the offers' currency strings; the winner is
// copied on return.
std::optional<std::string> pick_common_currency(
    const std::vector<const market::ShowcaseOffer*>& offers) {
    // First-seen order, so a tie goes to the currency met first.
    std::vector<std::pair<std::string_view, std::size_t>> counts;
    for (const auto* offer : offers) {
        auto found = counts.begin();
        while (found != counts.end() && found->first != offer->currency) ++found;
        if (found == counts.end()) {
            counts.emplace_back(offer->currency, 1);
        } else {
            ++found->second;
        }
    }
    const std::pair<std::string_view, std::size_t>* best = nullptr;
    for (const auto& entry : counts) {
        if (!best || entry.second > best->second) best = &entry;
    }
    if (!best) return std::nullopt;
    return std::string(best->first);
}

std::optional<std::string> next_keyword(std::string_view& rest) {
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        // "Ключ,,Ёлка" yields "ключ", then "елка", with the empty piece between them skipped. A
        // trailing comma works too, since substr accepts a start equal to the size.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const auto trimmed = core::trim(piece);
        if (!trimmed.empty()) return fold(trimmed);
    }
    return std::nullopt;
}

std::vector<std::string> split_keywords(std::string_view text) {
    std::vector<std::string> out;
    while (auto keyword = next_keyword(text)) out.push_back(std::move(*keyword));
    return out;
}

bool match_title_keywords(const CheckRule& rule, const market::ShowcaseOffer& offer) {
    const std::string title = fold(offer.description);
    // Split up front, so that a list of only commas and blanks counts as no list and refuses no
    // title.
    const auto include = split_keywords(rule.include);
    if (!include.empty()) {
        bool found = false;
        for (const auto& word : include) found = found || title.find(word) != std::string::npos;
        if (!found) return false;
    }
    std::string_view exclude = rule.exclude;
    while (const auto word = next_keyword(exclude)) {
        if (title.find(*word) != std::string::npos) return false;
    }
    return true;
}

std::optional<RuleMatch> match_check_rule(const CheckRule& rule, const market::ShowcaseOffer& offer,
                                          std::optional<double> market) {
    if (rule.min_price > offer.price) return std::nullopt;
    if (rule.max_price > 0 && offer.price > rule.max_price) return std::nullopt;
    const bool known = market && *market > 0;
    const double discount = known ? 1 - offer.price / *market : 0;
    if (rule.min_discount != 0) {
        // Without a usable market price a wanted discount cannot be shown, so the offer is
        // refused.
        if (!known) return std::nullopt;
        // A price of 80 against a market of 100 comes out slightly under 0.2 in floating point;
        // the tolerance still lets it meet a min_discount of 20.
        if (double(rule.min_discount) / 100 > discount + discount_tolerance) return std::nullopt;
    }
    if (offer.reviews < rule.min_reviews) return std::nullopt;
    if (rule.min_stars != 0 && (offer.rated ? offer.stars : 0) < rule.min_stars) {
        return std::nullopt;
    }
    // Unknown days count as 0 here and fail any minimum, whereas weak_seller ignores them.
    if (rule.min_seller_days != 0 && offer.sellerDays.value_or(0) < rule.min_seller_days) {
        return std::nullopt;
    }
    if (rule.online_only && !offer.online) return std::nullopt;
    if (rule.auto_only && !offer.autoDelivery) return std::nullopt;
    // A price of 35 against a market of 100 is a discount of 0.65, enough for the bait test when
    // the seller is weak. Such an offer is still returned, marked risky, unless the rule skips it.
    const bool risky = known && discount >= risky_discount && weak_seller(offer);
    if (risky && rule.skip_risky) return std::nullopt;
    return RuleMatch{known ? std::optional<double>(discount) : std::nullopt, risky};
}

}  // namespace zl::autopilot
