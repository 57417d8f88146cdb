/*
 * Estimates price levels for a seller's lot from the offers on a showcase page. Offers are first
 * filtered down to rivals, then narrowed to those with a similar title, weighted by reputation and
 * tagged by price and reviews. The tags decide which offers count towards the weighted quantiles
 * that give the market, fast and optimal prices. The steps depend on their order, since each
 * tagging pass looks only at what the earlier one left as regular. Offers are handled by pointer
 * throughout, so the caller's vector must stay unchanged during the work.
 */
#include "autopilot/market.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "autopilot/automation_helpers.hpp"
#include "core/text.hpp"

namespace zl::autopilot {

namespace {

using market::ShowcaseOffer;

// Compared with folded words, so entries must be in lower case and without "ё".
constexpr std::array<std::string_view, 24> stop_words{
    "и", "в", "во", "на",  "с",   "со",  "по", "для", "от", "до", "из",   "за",
    "к", "о", "а",  "или", "the", "for", "of", "and", "to", "in", "with", "шт"};

// Shares of the lot's title words that a rival must contain, tried from strict to loose. With five
// words in the lot's title, three shared ones give 0.6 and pass the first bar.
constexpr std::array<double, 3> title_thresholds{0.6, 0.4, 0.25};
constexpr std::size_t rivals_shown = 8;

std::string fold_text(std::string_view text) {
    return replace_yo_with_e(core::to_lower(text));
}

// Calls `take` with each kept word of an already folded text.
template <class Take>
void for_each_title_word(std::string_view folded, Take&& take) {
    std::size_t pos = 0;
    std::size_t start = 0;
    std::size_t scalars = 0;
    bool digit = false;
    // Ends the current word, if there is one. A word of one character is kept only when it is a
    // digit, and the words passed on are views into the folded text.
    auto flush = [&](std::size_t end) {
        if (scalars == 0) return;
        const std::string_view word = folded.substr(start, end - start);
        const bool kept = (scalars > 1 || digit) &&
                          std::find(stop_words.begin(), stop_words.end(), word) == stop_words.end();
        if (kept) take(word);
    };
    while (pos < folded.size()) {
        const std::size_t at = pos;
        const char32_t c = core::next_scalar(folded, pos);
        if (core::is_alphanumeric(c)) {
            if (scalars == 0) start = at;
            ++scalars;
            // Reflects just the latest character, which is enough because it matters only for
            // words of a single character.
            digit = core::is_numeric(c);
            continue;
        }
        flush(at);
        scalars = 0;
    }
    // A word that runs to the end of the text has no separator after it to trigger the flush.
    flush(folded.size());
}

// Expects both texts normalised and the item not empty. Searching for "100 gold", it refuses "1100
// gold" because the match follows a "1", but accepts "eu, 100 gold, fast", where ", " stands
// before the match and a comma after it.
bool has_whole_item(std::string_view title, std::string_view item) {
    for (std::size_t at = title.find(item); at != std::string_view::npos;
         at = title.find(item, at + 1)) {
        const bool starts = at == 0 || (at >= 2 && title.substr(at - 2, 2) == ", ");
        const std::size_t end = at + item.size();
        const bool ends = end == title.size() || title[end] == ',';
        if (starts && ends) return true;
    }
    return false;
}

struct PoolOffer {
    const ShowcaseOffer* offer = nullptr;
    double weight = 0;
    OfferTag tag = OfferTag::Regular;
};

// Weighted quantile over whatever number `pick` takes from an entry; an entry for which it returns
// nothing is left out.
template <class Pick>
std::optional<double> pool_quantile(const std::vector<PoolOffer>& pool, double q, Pick&& pick) {
    std::vector<std::pair<double, double>> pairs;
    pairs.reserve(pool.size());
    for (const auto& entry : pool) {
        if (auto value = pick(entry)) pairs.emplace_back(*value, entry.weight);
    }
    return compute_weighted_quantile(std::move(pairs), q);
}

std::optional<double> price_of(const PoolOffer& entry) {
    return entry.offer->price;
}

bool shows_four_stars(const ShowcaseOffer& offer) {
    return offer.rated && offer.stars >= 4;
}

}  // namespace

bool matches_optional_text(std::optional<std::string_view> lot,
                           const std::optional<std::string>& offer) {
    // A missing offer value matches, but one that is present and blank does not match a lot that
    // names a value.
    if (!lot || !offer) return true;
    const std::string_view wanted = core::trim(*lot);
    if (wanted.empty()) return true;
    return core::to_lower(wanted) == core::to_lower(core::trim(*offer));
}

std::string normalize_offer_text(std::string_view text) {
    const std::string folded = fold_text(text);
    std::string kept;
    kept.reserve(folded.size());
    std::size_t pos = 0;
    while (pos < folded.size()) {
        const std::size_t at = pos;
        const char32_t c = core::next_scalar(folded, pos);
        // ASCII punctuation survives because the item search relies on commas. Dropping a symbol
        // can leave two spaces side by side, so the whitespace is collapsed in a second pass.
        if (c < 0x80 || core::is_alphanumeric(c)) kept.append(folded, at, pos - at);
    }
    std::string out;
    out.reserve(kept.size());
    std::size_t i = 0;
    while (i < kept.size()) {
        while (i < kept.size() && std::isspace(static_cast<unsigned char>(kept[i]))) ++i;
        const std::size_t start = i;
        while (i < kept.size() && !std::isspace(static_cast<unsigned char>(kept[i]))) ++i;
        if (i == start) break;
        if (!out.empty()) out += ' ';
        out.append(kept, start, i - start);
    }
    return out;
}

std::vector<std::string> tokenize_title(std::string_view text) {
    std::vector<std::string> words;
    for_each_title_word(fold_text(text), [&](std::string_view word) { words.emplace_back(word); });
    // The order is needed twice: for removing duplicates here and for the binary search in the
    // market analysis.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

// Multiplies three factors, so one weak side lowers the whole weight. The review factor starts at
// 0.15 with no reviews and reaches its cap of 1 at 383; an unrated offer ranks between three and
// four stars. Five stars, no reviews and offline give 0.15 * 1.0 * 0.7 = 0.105.
double weigh_offer(const ShowcaseOffer& offer) {
    double stars = 0.5;
    if (offer.rated) {
        switch (offer.stars) {
            case 3:
                stars = 0.4;
                break;
            case 4:
                stars = 0.8;
                break;
            case 5:
                stars = 1.0;
                break;
            default:
                stars = 0.2;
                break;
        }
    }
    const double reviews =
        std::min(1.0, std::log(static_cast<double>(offer.reviews) + 1.0) / 7.0 + 0.15);
    const double online = offer.online ? 1.0 : 0.7;
    return reviews * stars * online;
}

std::optional<double> compute_weighted_quantile(std::vector<std::pair<double, double>> pairs,
                                                double q) {
    // Writing the weight test as a negation also removes NaN weights.
    std::erase_if(
        pairs, [](const auto& pair) { return !std::isfinite(pair.first) || !(pair.second > 0); });
    if (pairs.empty()) return std::nullopt;
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    double sum = 0;
    for (const auto& pair : pairs) sum += pair.second;
    const double target = q * sum;
    double running = 0;
    for (const auto& pair : pairs) {
        running += pair.second;
        // The small tolerance keeps rounding in the sums from pushing the result on to the next
        // value.
        if (running + 1e-9 >= target) return pair.first;
    }
    return pairs.back().first;
}

std::vector<const ShowcaseOffer*> filter_market_competitors(
    const std::vector<ShowcaseOffer>& offers, const MarketInput& input) {
    std::string item;
    if (input.params) item = normalize_offer_text(*input.params);
    std::vector<const ShowcaseOffer*> out;
    for (const auto& offer : offers) {
        if (offer.sellerId == input.sellerId || offer.currency != input.currency) continue;
        // Also rejects NaN. The analysis takes logarithms of these prices, so they must be above
        // zero.
        if (!(offer.price > 0)) continue;
        if (!matches_optional_text(input.server, offer.server) ||
            !matches_optional_text(input.side, offer.side)) {
            continue;
        }
        // A requested item that is blank after normalising puts no limit on the rivals.
        if (!item.empty() && !has_whole_item(normalize_offer_text(offer.description), item)) {
            continue;
        }
        out.push_back(&offer);
    }
    return out;
}

MarketAnalysis analyze_market(const std::vector<ShowcaseOffer>& offers, const MarketInput& input) {
    MarketAnalysis out;
    out.currency = std::string(input.currency);
    const auto rivals = filter_market_competitors(offers, input);
    out.total = rivals.size();

    // The pool: rivals comparable by title, loosening the bar until three are found.
    std::vector<const ShowcaseOffer*> chosen = rivals;
    const auto words = tokenize_title(input.title);
    if (!words.empty()) {
        std::vector<double> shares;
        shares.reserve(rivals.size());
        std::vector<std::string_view> seen;
        for (const auto* offer : rivals) {
            const std::string folded = fold_text(offer->description);
            // The old views point into the previous rival's folded text, which is gone, so they
            // must be dropped before anything is compared with them.
            seen.clear();
            for_each_title_word(folded, [&](std::string_view word) {
                // Each shared word counts once however often the rival repeats it, which keeps the
                // share at 1 or below.
                if (std::binary_search(words.begin(), words.end(), word) &&
                    std::find(seen.begin(), seen.end(), word) == seen.end()) {
                    seen.push_back(word);
                }
            });
            shares.push_back(static_cast<double>(seen.size()) / static_cast<double>(words.size()));
        }
        std::vector<const ShowcaseOffer*> candidates;
        for (const double threshold : title_thresholds) {
            candidates.clear();
            for (std::size_t i = 0; i < rivals.size(); ++i) {
                if (shares[i] >= threshold) candidates.push_back(rivals[i]);
            }
            if (candidates.size() >= 3) break;
        }
        // The loosest bar may leave just one or two candidates, and these are still used. With
        // none at all, the pool stays the full list of rivals and byTitle stays false.
        if (!candidates.empty()) {
            chosen = std::move(candidates);
            out.byTitle = true;
        }
    }
    std::vector<PoolOffer> pool;
    pool.reserve(chosen.size());
    for (const auto* offer : chosen)
        pool.push_back({offer, weigh_offer(*offer), OfferTag::Regular});
    out.similar = pool.size();

    // Outliers far off on the logarithmic scale.
    if (pool.size() >= 4) {
        const auto m = pool_quantile(pool, 0.5, [](const PoolOffer& e) -> std::optional<double> {
            return std::log(e.offer->price);
        });
        if (m) {
            // The weighted median distance from the median log price, a measure of spread that a
            // few extreme prices hardly move.
            const auto d =
                pool_quantile(pool, 0.5, [&](const PoolOffer& e) -> std::optional<double> {
                    return std::abs(std::log(e.offer->price) - *m);
                });
            // The factor 1.4826 scales a median deviation to a standard deviation for normally
            // distributed data. The floor keeps nearly equal prices from making every small
            // difference an outlier: at 0.25 the limits are about 0.47 and 2.4 times the median.
            const double spread = d ? std::max(1.4826 * *d, 0.25) : 0.25;
            for (auto& entry : pool) {
                const double off = std::log(entry.offer->price) - *m;
                if (off < -3 * spread)
                    entry.tag = OfferTag::Suspicious;
                else if (off > 3.5 * spread)
                    entry.tag = OfferTag::Overpriced;
            }
        }
    }

    // Taken again without the outliers, and before the loop below changes more tags, so each offer
    // is measured against the same median.
    const auto med = pool_quantile(pool, 0.5, [](const PoolOffer& e) -> std::optional<double> {
        if (e.tag != OfferTag::Regular) return std::nullopt;
        return e.offer->price;
    });
    for (auto& entry : pool) {
        if (entry.tag != OfferTag::Regular) continue;
        const ShowcaseOffer& offer = *entry.offer;
        // The first matching case wins, so price is judged before reputation. With a median of
        // 100, a price of 39 is suspicious even from a well-reviewed seller, and 80 is dumping
        // with 5 reviews but trusted with 50 reviews and five stars. An offer with 10 to 19
        // reviews at such a price stays regular.
        if (med && offer.price < 0.4 * *med)
            entry.tag = OfferTag::Suspicious;
        else if (med && offer.reviews <= 9 && offer.price < 0.85 * *med)
            entry.tag = OfferTag::Dumping;
        else if (offer.reviews >= 20 && shows_four_stars(offer))
            entry.tag = OfferTag::Trusted;
        else if (offer.reviews < 10)
            entry.tag = OfferTag::Newbie;
    }

    std::vector<PoolOffer> counted;
    std::vector<PoolOffer> trusted;
    for (const auto& entry : pool) {
        if (entry.tag == OfferTag::Trusted || entry.tag == OfferTag::Regular ||
            entry.tag == OfferTag::Newbie) {
            counted.push_back(entry);
        }
        if (entry.tag == OfferTag::Trusted) trusted.push_back(entry);
        if (entry.tag == OfferTag::Suspicious) ++out.suspicious;
        if (entry.tag == OfferTag::Dumping) ++out.dumping;
    }
    // When every offer was tagged out, the whole pool counts after all, so prices are still
    // produced. Just an empty pool leaves them unset.
    if (counted.empty()) counted = pool;
    out.counted = counted.size();
    out.trusted = trusted.size();

    out.market = pool_quantile(counted, 0.5, price_of);
    for (const auto& entry : counted) {
        const double price = entry.offer->price;
        if (!out.low || price < *out.low) out.low = price;
        if (!out.high || price > *out.high) out.high = price;
    }

    // Just below the cheapest trusted seller, preferring one who is online now.
    if (!trusted.empty()) {
        const PoolOffer* anchor = nullptr;
        // The second pass drops the online condition, and the trusted list is not empty here, so
        // an anchor is always found. At equal prices the earlier offer wins.
        for (const bool need_online : {true, false}) {
            for (const auto& entry : trusted) {
                if (need_online && !entry.offer->online) continue;
                if (!anchor || entry.offer->price < anchor->offer->price) anchor = &entry;
            }
            if (anchor) break;
        }
        out.fast = anchor->offer->price * 0.99;
        out.anchor = anchor->offer->sellerName;
    } else {
        // Without a trusted seller to undercut, a low quantile of the counted prices stands in and
        // no anchor name is set.
        out.fast = pool_quantile(counted, 0.15, price_of);
    }

    // Fewer than three trusted offers are too thin a base for a quantile, so all counted ones are
    // used then.
    const auto q30 = pool_quantile(trusted.size() >= 3 ? trusted : counted, 0.3, price_of);
    if (q30) {
        const double lo = out.fast.value_or(*q30);
        const double hi = out.market.value_or(*q30);
        // Keeps the price between fast and market. With fast 99 and market 120, a quantile of 95
        // becomes 99 and one of 130 becomes 120. If fast lies above market, the result is fast,
        // because the upper limit is the larger of the two.
        const double optimal = std::min(std::max(*q30, lo), std::max(lo, hi));
        out.optimal = optimal;
        out.beaten = static_cast<std::size_t>(
            std::count_if(counted.begin(), counted.end(),
                          [&](const PoolOffer& entry) { return entry.offer->price > optimal; }));
    }

    // The list shows the cheapest offers under any tag, including those left out of the price
    // levels.
    std::stable_sort(pool.begin(), pool.end(), [](const PoolOffer& a, const PoolOffer& b) {
        return a.offer->price < b.offer->price;
    });
    const std::size_t shown = std::min(rivals_shown, pool.size());
    out.rivals.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const ShowcaseOffer& offer = *pool[i].offer;
        out.rivals.push_back(
            MarketRival{offer.id, offer.sellerName, offer.description, offer.price, offer.online,
                        offer.rated ? std::optional<std::uint8_t>(offer.stars) : std::nullopt,
                        offer.reviews, offer.autoDelivery, pool[i].tag});
    }
    return out;
}

}  // namespace zl::autopilot
