/*
 * Declares what is read from a seller's profile and orders pages, the parsers that produce it, and
 * the cached loader for the profile. The structs own their strings, so they don't depend on the
 * page text after parsing.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "html/document.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"

// The seller's profile page (lots by section) and the orders lists.
namespace zl::market {

struct ProfileLot {
    std::uint64_t id = 0;
    // The id from the link in the section's title, the same for all lots of that block.
    std::uint64_t node_id = 0;
    std::string node_name;
    std::string title;
    double price = 0;
    std::string currency;
    friend bool operator==(const ProfileLot&, const ProfileLot&) = default;
};

enum class OrderStatus { Paid, Closed, Refunded };

struct OrderRow {
    std::string id;
    // Unix seconds, or nothing when date_text is in no known form.
    std::optional<std::int64_t> date;
    std::string date_text;
    std::string title;
    std::string category;
    double amount = 0;
    std::string currency;
    std::string party;
    // Empty when the party has no user link or its id is not a number.
    std::optional<std::uint64_t> party_id;
    bool party_online = false;
    OrderStatus status = OrderStatus::Closed;
    friend bool operator==(const OrderRow&, const OrderRow&) = default;
};

struct OrdersPage {
    std::vector<OrderRow> rows;
    // Taken from the page's hidden "continue" field; empty when that is missing or blank.
    std::optional<std::string> continue_token;
};

std::vector<ProfileLot> parse_profile_lots(std::string_view page);
// "users/<id>/" through the page cache (30 s).
core::Task<core::Result<std::vector<ProfileLot>, MarketError>> load_profile_lots(
    MarketClient client, std::uint64_t user_id);

// `now` is in Unix seconds and resolves dates such as "today" or those without a year.
std::optional<OrderRow> parse_order_row(html::Element row, std::int64_t now);
OrdersPage parse_orders_page(std::string_view page, std::int64_t now);

bool has_class(html::Element element, std::string_view name);

// The marketplace's confirmation window for a currency switch (the "modal" fragment).
struct CurrencySwitchWindow {
    std::string title;
    std::string body;
};
CurrencySwitchWindow read_currency_switch_window(std::string_view fragment);

}  // namespace zl::market

template <>
struct zl::core::JsonEnum<zl::market::OrderStatus> {
    // The names stand in the order of the enumerators, so a change to one list needs the same
    // change in the other.
    static constexpr std::array<std::string_view, 3> names{"paid", "closed", "refunded"};
};
