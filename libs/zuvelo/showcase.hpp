#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "html/document.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/lot_fields.hpp"
#include "zuvelo/market_error.hpp"

// A section's public showcase: every seller's offers and the filter form above them.
namespace zl::market {

struct ShowcaseOffer {
    std::uint64_t id = 0;
    std::uint64_t sellerId = 0;
    std::string sellerName;
    std::string description;
    double price = 0;
    std::string currency;
    std::optional<std::string> server;
    std::optional<std::string> side;
    std::optional<std::uint32_t> amount;
    bool online = false;
    bool autoDelivery = false;  // `auto` on the page and in JSON
    bool rated = false;
    std::uint8_t stars = 0;
    std::uint32_t reviews = 0;
    std::optional<std::uint32_t> sellerDays;
    // The row's "data-" attributes without the prefix, values trimmed.
    std::map<std::string, std::string> attributes;
    friend bool operator==(const ShowcaseOffer&, const ShowcaseOffer&) = default;
};

enum class FilterKind { Choice, Range, Flag, Text };

struct FilterOption {
    std::string value;
    std::string label;
    friend bool operator==(const FilterOption&, const FilterOption&) = default;
};

struct ShowcaseFilter {
    std::string name;
    std::string label;
    std::vector<VisibilityCondition> when;
    FilterKind kind = FilterKind::Text;
    std::vector<FilterOption> options;  // Choice only, never empty there
    friend bool operator==(const ShowcaseFilter&, const ShowcaseFilter&) = default;
};

struct SectionPage {
    std::optional<std::uint64_t> gameId;
    std::vector<ShowcaseOffer> offers;
    std::vector<ShowcaseFilter> filters;
};

// Control name to value, as a checker rule stores them.
using FilterValues = std::map<std::string, std::string>;

// One "a.tc-item" row; nothing without an offer number, a priced currency or a seller.
std::optional<ShowcaseOffer> parse_showcase_offer(html::Element row);
// Days on the marketplace from "div.media-user-info" text («На сайте 3 года» gives 1095).
std::optional<std::uint32_t> seller_days(std::string_view text);
// A fetched section page; Parse when it has no showcase.
core::Result<SectionPage, MarketError> parse_section_page(std::string_view page);
// "lots/<node>/" through the page cache (3 s).
core::Task<core::Result<SectionPage, MarketError>> load_section_page(MarketClient client,
                                                                     std::uint64_t node);

// The controls of "div.showcase-filters form" with the page's field conditions.
std::vector<ShowcaseFilter> read_filter_form(html::Element form,
                                             std::vector<FieldVisibility> fields);
bool offer_matches_filters(const std::vector<ShowcaseFilter>& filters, const FilterValues& values,
                           const ShowcaseOffer& offer);
// Lower case, then only ASCII letters and digits, "ё" and "а"-"я".
std::string normalize_for_search(std::string_view text);
// Node ids of the "lots" sections the page links to, each once, in order.
std::vector<std::uint64_t> parse_section_links(std::string_view page);
html::Element closest_with_class(html::Element element, std::string_view name);
std::optional<std::string> control_label(html::Element control);

}  // namespace zl::market
