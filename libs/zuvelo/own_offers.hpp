/*
 * Holds the record of one offer, the bundle for its section and the JSON mapping of the record.
 * parse_section_offers builds the bundle by calling parse_own_offer for each row, and
 * load_section_offers gets the page first.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "html/document.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"

// The signed-in seller's own offers of one section ("lots/<node>/trade").
namespace zl::market {

struct LotItem {
    std::uint64_t id = 0;
    std::uint64_t nodeId = 0;
    std::string title;
    std::optional<std::string> server;
    std::optional<std::string> side;
    double price = 0;
    std::string currency;
    std::optional<std::uint64_t> amount;
    bool autoDelivery = false;  // "auto"
    bool active = true;
    friend bool operator==(const LotItem&, const LotItem&) = default;
};

// An empty lots list is a normal result, and gameId stays empty when the page has no raise button,
// so neither shows that loading failed.
struct SectionOffers {
    std::optional<std::uint64_t> gameId;
    std::vector<LotItem> lots;
    std::optional<std::string> name;
};

std::optional<LotItem> parse_own_offer(std::uint64_t node, html::Element row);
SectionOffers parse_section_offers(std::string_view page, std::uint64_t node);
// Through the page cache (60 s).
core::Task<core::Result<SectionOffers, MarketError>> load_section_offers(MarketClient client,
                                                                         std::uint64_t node);

}  // namespace zl::market

// The JSON keys are given apart from the member names, as with "auto" for autoDelivery, so
// renaming a member leaves the format unchanged. The three optional members use field(), the rest
// required_field().
template <>
struct zl::core::JsonRecord<zl::market::LotItem> {
    using R = zl::market::LotItem;
    static constexpr std::string_view expecting = "struct LotItem";
    static constexpr auto fields = std::tuple{
        required_field("id", &R::id),
        required_field("nodeId", &R::nodeId),
        required_field("title", &R::title),
        field("server", &R::server),
        field("side", &R::side),
        required_field("price", &R::price),
        required_field("currency", &R::currency),
        field("amount", &R::amount),
        required_field("auto", &R::autoDelivery),
        required_field("active", &R::active),
    };
    static R defaults() { return {}; }
};
