/*
 * Turns showcase offers into price statistics for rentals and SMM services. For rentals, titles
 * are split into words, an index narrows the games each may name, and matching offers are grouped
 * by game and hours; each group then becomes a point with a median, a low and a target price. For
 * SMM, offers are filtered by seller quality and kind, optionally narrowed by guarantee, and
 * reduced to percentiles. The groups hold pointers into the caller's offer list, which must stay
 * unchanged during a call, while the results own their data.
 */
#include "autopilot/section_stats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>

#include "autopilot/automation_helpers.hpp"
#include "autopilot/rent_titles.hpp"
#include "autopilot/smm_pack.hpp"
#include "autopilot/validate_forms.hpp"
#include "core/text.hpp"

namespace zl::autopilot {

namespace {

using market::ShowcaseOffer;

// Rivals listed with each point, bait included.
constexpr std::size_t rivals_shown = 6;
// With fewer rivals a low price is as likely a real one as a lure.
constexpr std::size_t bait_min_rivals = 4;
// The comparison is strict: with a median of 100, a price of 29.99 is bait and 30 is not.
constexpr double bait_share = 0.3;
// Reviews a rival needs before its price is preferred as the reference for the target.
constexpr std::uint32_t trusted_reviews = 10;

constexpr std::uint32_t smm_min_reviews = 30;
constexpr std::uint8_t smm_min_stars = 4;
// A narrower pool than this says too little; the statistics fall back to every rival.
constexpr std::size_t smm_min_narrowed = 5;

// A total order over all doubles, NaN included, so the sorts keep a valid ordering whatever prices
// arrive; plain < would not guarantee that.
bool before(double a, double b) {
    return std::strong_order(a, b) < 0;
}

struct PointKey {
    std::uint64_t game = 0;
    std::uint32_t hours = 0;
    friend bool operator==(const PointKey&, const PointKey&) = default;
};

struct PointKeyHash {
    std::size_t operator()(const PointKey& key) const noexcept {
        // The product wraps modulo 2^64 before the hours are mixed in. Collisions cost only time,
        // since key equality decides.
        return std::hash<std::uint64_t>{}(key.game * 0x9E3779B97F4A7C15ULL ^ key.hours);
    }
};

template <class V>
using PointTable = std::unordered_map<PointKey, std::vector<V>, PointKeyHash>;

// Moves the group out and removes its key, so a second request for the same key gets an empty
// list.
template <class V>
std::vector<V> take_out(PointTable<V>& table, const PointKey& key) {
    auto node = table.extract(key);
    return node.empty() ? std::vector<V>{} : std::move(node.mapped());
}

RentPoint make_point(PointKey key, std::vector<const ShowcaseOffer*> rivals,
                     std::vector<std::uint64_t> own) {
    RentPoint point{.productId = key.game, .hours = key.hours, .own = std::move(own)};
    // Stability matters for the duplicate removal below: an offer added twice in a row for one key
    // stays adjacent even among equal prices, and unique drops only neighbours.
    std::stable_sort(rivals.begin(), rivals.end(),
                     [](const auto* a, const auto* b) { return before(a->price, b->price); });
    rivals.erase(std::unique(rivals.begin(), rivals.end(),
                             [](const auto* a, const auto* b) { return a->id == b->id; }),
                 rivals.end());
    const std::size_t n = rivals.size();
    if (n == 0) return point;

    // For an even count this is the upper middle. Prices 10, 100, 110 and 120 give 110, so the
    // bait limit is 33, the 10 is bait and the low becomes 100.
    const double median = rivals[n / 2]->price;
    point.median = median;
    auto is_bait = [&](const ShowcaseOffer* offer) {
        return n >= bait_min_rivals && offer->price < bait_share * median;
    };
    const ShowcaseOffer* first_kept = nullptr;
    const ShowcaseOffer* reference = nullptr;
    for (const auto* offer : rivals) {
        if (is_bait(offer)) continue;
        ++point.count;
        if (!first_kept) first_kept = offer;
        // Prices ascend, so this is the cheapest kept rival with enough reviews. If none has them,
        // the cheapest kept one sets the target.
        if (!reference && offer->reviews >= trusted_reviews) reference = offer;
    }
    // The median rival is never bait, so there is always a kept one.
    point.low = first_kept->price;
    point.target = rent_target_price((reference ? reference : first_kept)->price);

    const std::size_t shown = std::min(n, rivals_shown);
    point.rivals.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const ShowcaseOffer& offer = *rivals[i];
        point.rivals.push_back(RentRival{offer.id, offer.sellerName, offer.description, offer.price,
                                         offer.online, offer.reviews, offer.autoDelivery,
                                         is_bait(&offer)});
    }
    return point;
}

// Which games a title may name, found from the title's side, so that a title is matched
// against the few games it can name rather than against every game: a name as a run of
// words starts with its first word, and a glued name of four characters or more starts
// with its first four bytes.
class GameIndex {
  public:
    // The index keeps views of the games' first words, so the vector passed in must outlive it and
    // stay unmodified. A game without words is never a candidate.
    explicit GameIndex(const std::vector<RentalWords>& games) : marks_(games.size(), 0) {
        for (std::size_t i = 0; i < games.size(); ++i) {
            if (games[i].words.empty()) continue;
            by_first_word_[games[i].words.front()].push_back(i);
            if (games[i].joined_chars >= 4) by_prefix_[prefix(games[i].joined, 0)].push_back(i);
        }
    }

    // The indices in ascending order (query order), each once.
    void candidates(const RentalWords& title, std::vector<std::size_t>& out) {
        // A new round number invalidates all earlier marks without clearing them. It starts at 1,
        // as 0 means never named.
        ++round_;
        auto mark = [&](const auto& table, const auto& key) {
            const auto found = table.find(key);
            if (found == table.end()) return;
            for (const std::size_t i : found->second) marks_[i] = round_;
        };
        for (const auto& word : title.words) mark(by_first_word_, std::string_view(word));
        if (!by_prefix_.empty()) {
            // Windows start at every byte, even inside a multi-byte character; that can only add
            // candidates, which the full match later rejects. The bound keeps the four-byte read
            // inside the string.
            for (std::size_t at = 0; at + 4 <= title.joined.size(); ++at) {
                mark(by_prefix_, prefix(title.joined, at));
            }
        }
        out.clear();
        for (std::size_t i = 0; i < marks_.size(); ++i) {
            if (marks_[i] == round_) out.push_back(i);
        }
    }

  private:
    // Copying the bytes avoids an unaligned read. Byte order does not matter, because names and
    // titles are packed the same way. The caller guarantees four bytes from the offset.
    static std::uint32_t prefix(const std::string& text, std::size_t at) {
        std::uint32_t out = 0;
        std::memcpy(&out, text.data() + at, sizeof out);
        return out;
    }

    std::unordered_map<std::string_view, std::vector<std::size_t>> by_first_word_;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> by_prefix_;
    std::vector<std::uint64_t> marks_;  // the round in which a game was last named
    std::uint64_t round_ = 0;
};

std::string stats_fold(std::string_view text) {
    return replace_yo_with_e(core::to_lower(text));
}

bool holds_any(std::string_view text, std::span<const std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return text.find(part) != text.npos; });
}

}  // namespace

std::vector<RentPoint> build_rent_points(const std::vector<ShowcaseOffer>& offers,
                                         const RentRequest& request) {
    std::vector<RentalWords> game_words;
    game_words.reserve(request.games.size());
    for (const auto& game : request.games) {
        game_words.push_back(join_rental_words(rental_words(game.name)));
    }
    auto asked = [&](std::uint32_t hours) {
        return std::find(request.hours.begin(), request.hours.end(), hours) != request.hours.end();
    };

    GameIndex index(game_words);

    PointTable<const ShowcaseOffer*> rivals;
    PointTable<std::uint64_t> own;
    std::vector<std::size_t> named;
    for (const auto& offer : offers) {
        const bool is_own = offer.sellerId == request.userId;
        // Own offers skip the price and currency tests because they are only listed. Written this
        // way, the test also rejects a NaN price.
        if (!is_own && !(offer.price > 0 && offer.currency == request.currency)) continue;
        auto words = rental_words(offer.description);
        if (!is_rental_offer(offer, words)) continue;
        const auto title = join_rental_words(std::move(words));
        index.candidates(title, named);
        // One offer can count for several games; each candidate still has to pass the real match,
        // and the hours are read from what that match leaves of the title.
        for (const std::size_t g : named) {
            const auto rest = match_rental_game(title, game_words[g]);
            if (!rest) continue;
            const auto hours = read_rental_hours(*rest);
            if (!hours || !asked(*hours)) continue;
            const PointKey key{request.games[g].id, *hours};
            if (is_own) {
                own[key].push_back(offer.id);
            } else {
                rivals[key].push_back(&offer);
            }
        }
    }

    std::vector<RentPoint> points;
    points.reserve(request.games.size() * request.hours.size());
    for (const auto& game : request.games) {
        for (const auto hours : request.hours) {
            const PointKey key{game.id, hours};
            points.push_back(make_point(key, take_out(rivals, key), take_out(own, key)));
        }
    }
    return points;
}

double rent_target_price(double reference) {
    const double rounded = std::round(reference * 100);
    // Negated so that NaN also ends here, along with zero, negatives and amounts that round to no
    // cents.
    if (!(rounded > 0)) return 0.01;
    // Saturate: a price beyond the integer range has no meaningful cent to drop anyway.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // Casting a double outside the integer's range is undefined, so the limit is tested first.
    const std::int64_t cents = rounded >= limit ? std::numeric_limits<std::int64_t>::max()
                                                : static_cast<std::int64_t>(rounded);
    // Integer division rounds the percent down: 250.00 is 25000 cents, the step 250 and the result
    // 247.50. For 0.50 the step would be 0, so it becomes one cent and gives 0.49.
    const std::int64_t step = std::max<std::int64_t>(cents / 100, 1);
    return static_cast<double>(std::max<std::int64_t>(cents - step, 1)) / 100;
}

// Points without rivals have no median and are left out. An even count takes the upper middle, so
// 10 and 20 give 20.
std::optional<double> median_of_medians(const std::vector<RentPoint>& points) {
    std::vector<double> medians;
    for (const auto& point : points) {
        if (point.median) medians.push_back(*point.median);
    }
    if (medians.empty()) return std::nullopt;
    std::sort(medians.begin(), medians.end(), before);
    return medians[medians.size() / 2];
}

GuaranteeClass classify_guarantee(std::string_view title) {
    static constexpr std::array<std::string_view, 3> refused = {"без гарант", "без рефил",
                                                                "no refill"};
    static constexpr std::array<std::string_view, 5> promised = {"гарант", "рефил", "refill",
                                                                 "без списан", "♻"};
    const std::string text = stats_fold(title);
    // Refusals must be tested first, since "без гарантии" also contains the promising part
    // "гарант".
    if (holds_any(text, refused)) return GuaranteeClass::NoGuarantee;
    if (holds_any(text, promised)) return GuaranteeClass::Guarantee;
    return GuaranteeClass::Unmarked;
}

bool matches_smm_kind(std::string_view kind_key, const ShowcaseOffer& offer) {
    if (kind_key.empty()) return true;
    // An offer without the attribute fails any non-empty kind.
    const auto found = offer.attributes.find("f-type");
    return found != offer.attributes.end() && core::to_lower(core::trim(found->second)) == kind_key;
}

SmmStats build_smm_stats(const std::vector<ShowcaseOffer>& offers, const SmmRequest& request) {
    const std::string kind_key = core::to_lower(core::trim(request.kind));
    std::vector<const ShowcaseOffer*> rivals;
    for (const auto& offer : offers) {
        // The star test applies only to rated offers; an unrated one passes if it has enough
        // reviews.
        if (offer.sellerId == request.userId || offer.currency != request.currency ||
            !(offer.price > 0) || offer.reviews < smm_min_reviews ||
            (offer.rated && offer.stars < smm_min_stars) || !matches_smm_kind(kind_key, offer)) {
            continue;
        }
        rivals.push_back(&offer);
    }

    std::vector<const ShowcaseOffer*> narrowed;
    if (request.guarantee) {
        for (const auto* offer : rivals) {
            const bool promises =
                classify_guarantee(offer->description) == GuaranteeClass::Guarantee;
            // Asking for false keeps unmarked titles together with those that refuse a guarantee.
            if (promises == *request.guarantee) narrowed.push_back(offer);
        }
    } else {
        narrowed = rivals;
    }
    // With four narrowed offers, for instance, the prices come from all rivals and the guarantee
    // wish is ignored.
    auto prices = prices_per_thousand(narrowed.size() < smm_min_narrowed ? rivals : narrowed);

    SmmStats stats{.offers = prices.size()};
    if (prices.empty()) return stats;
    std::sort(prices.begin(), prices.end(), before);
    auto percentile = [&](double fraction) {
        // Picks the nearest existing price without interpolating. With 11 prices the fractions
        // land on 1, 2.5 and 5, so indices 1, 3 and 5 are used. The early return above keeps
        // size() - 1 from wrapping on an empty list.
        const auto index =
            static_cast<std::size_t>(std::round(fraction * static_cast<double>(prices.size() - 1)));
        return cents_amount(prices[index]);
    };
    stats.low = percentile(0.1);
    stats.quarter = percentile(0.25);
    stats.median = percentile(0.5);
    return stats;
}

}  // namespace zl::autopilot
