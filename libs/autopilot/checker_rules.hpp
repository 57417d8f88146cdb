#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autopilot/checker_settings.hpp"
#include "zuvelo/showcase.hpp"

// How the desktop side reads a checker rule against a section's showcase. Pure and
// stateless; the server's checker applies the same conditions.
namespace zl::autopilot {

// What an offer that meets a rule carries on.
struct RuleMatch {
    std::optional<double> discount;  // share below the market price; none without one
    bool risky = false;
    friend bool operator==(const RuleMatch&, const RuleMatch&) = default;
};

// The currency sign most of the offers show, byte for byte; on a tie the one met first.
// None for no offers.
std::optional<std::string> pick_common_currency(
    const std::vector<const market::ShowcaseOffer*>& offers);

// The next keyword of a comma-separated list, trimmed, lower-cased and with "ё" as "е";
// blank pieces are skipped. `rest` moves past what was read; none at the end.
std::optional<std::string> next_keyword(std::string_view& rest);
std::vector<std::string> split_keywords(std::string_view text);

// The title holds one of the `include` words (when any) and none of the `exclude` words,
// as plain substrings, case and "ё"/"е" ignored.
bool match_title_keywords(const CheckRule& rule, const market::ShowcaseOffer& offer);

// The rule's price, discount, seller and delivery conditions and the bait test. `market`
// counts only when it is above 0.
std::optional<RuleMatch> match_check_rule(const CheckRule& rule, const market::ShowcaseOffer& offer,
                                          std::optional<double> market);

}  // namespace zl::autopilot
