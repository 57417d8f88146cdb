#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zuvelo/showcase.hpp"

// The price picture of a section's showcase around one of the seller's lots: which offers
// are rivals, which compare by title, how far each can be trusted, and the price levels.
namespace zl::autopilot {

// The seller's lot as the analysis sees it; the texts are borrowed for one call.
struct MarketInput {
    std::string_view currency;  // only offers showing exactly this sign count
    std::string_view title;     // may be empty
    std::uint64_t sellerId = 0;
    std::optional<std::string_view> server;
    std::optional<std::string_view> side;
    // A text a rival's title must list as one whole comma-separated item.
    std::optional<std::string_view> params;
};

enum class OfferTag { Trusted, Regular, Newbie, Dumping, Suspicious, Overpriced };

struct MarketRival {
    std::uint64_t offerId = 0;
    std::string seller;
    std::string title;
    double price = 0;
    bool online = false;
    std::optional<std::uint8_t> stars;
    std::uint32_t reviews = 0;
    bool autoDelivery = false;  // `auto` in JSON
    OfferTag tag = OfferTag::Regular;
    friend bool operator==(const MarketRival&, const MarketRival&) = default;
};

struct MarketAnalysis {
    std::string currency;
    std::size_t total = 0;
    std::size_t similar = 0;
    std::size_t counted = 0;
    std::size_t trusted = 0;
    std::size_t suspicious = 0;
    std::size_t dumping = 0;
    bool byTitle = false;
    std::optional<double> low;
    std::optional<double> high;
    std::optional<double> market;
    std::optional<double> fast;
    std::optional<double> optimal;
    std::optional<std::string> anchor;
    std::size_t beaten = 0;
    std::optional<double> markup;  // filled by the caller that can measure it
    std::vector<MarketRival> rivals;
    friend bool operator==(const MarketAnalysis&, const MarketAnalysis&) = default;
};

// The whole analysis; pure, never fails.
MarketAnalysis analyze_market(const std::vector<market::ShowcaseOffer>& offers,
                              const MarketInput& input);

// The offers that count as rivals of the lot, in page order.
std::vector<const market::ShowcaseOffer*> filter_market_competitors(
    const std::vector<market::ShowcaseOffer>& offers, const MarketInput& input);
// Server and side test: a lot without the value, or an offer without it, always matches.
bool matches_optional_text(std::optional<std::string_view> lot,
                           const std::optional<std::string>& offer);
// Lower case, "ё" as "е", non-ASCII characters other than letters and digits removed,
// whitespace runs as single spaces.
std::string normalize_offer_text(std::string_view text);
// The distinct kept words of a title, sorted: no stop words, no single non-digit letters.
std::vector<std::string> tokenize_title(std::string_view text);
// Trust weight of an offer by stars, reviews and presence; always above 0.
double weigh_offer(const market::ShowcaseOffer& offer);
// The weighted q-quantile of (value, weight); pairs with a non-finite value or a weight
// not above 0 are ignored.
std::optional<double> compute_weighted_quantile(std::vector<std::pair<double, double>> pairs,
                                                double q);

}  // namespace zl::autopilot
