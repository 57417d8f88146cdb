/*
 * Declares the order states asked from the JSON endpoint and the contents read from an order's
 * HTML page. The two don't feed each other: OrderStatuses maps an order id to its OrderInfo, while
 * OrderPage holds no order id or status, so the caller has to pair them.
 */
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

enum class OrderApiStatus { Unpaid, Paid, Closed, Refunded, PartiallyRefunded, Unknown };
enum class OrderRole { Seller, Buyer, Unknown };

std::string_view order_status_word(OrderApiStatus status);

struct OrderInfo {
    OrderApiStatus status = OrderApiStatus::Unknown;
    OrderRole role = OrderRole::Unknown;
    std::optional<double> amount;

    friend bool operator==(const OrderInfo&, const OrderInfo&) = default;
};

using OrderStatuses = std::map<std::string, OrderInfo>;

core::Task<core::Result<OrderStatuses, MarketError>> fetch_order_statuses(
    MarketClient client, std::vector<std::string> order_ids);
// The "api/orders/get" body: {"include":[],"order_uids":[...]}.
std::string order_statuses_body(const std::vector<std::string>& order_ids);
// Gives an empty map when the answer or its "data" isn't an object. It doesn't look at the
// answer's own status, which fetch_order_statuses checks first.
OrderStatuses read_order_statuses(const nlohmann::json& answer);

struct OrderParam {
    std::string name;
    std::string value;

    friend bool operator==(const OrderParam&, const OrderParam&) = default;
};

struct OrderUser {
    std::uint64_t id = 0;
    std::string name;

    friend bool operator==(const OrderUser&, const OrderUser&) = default;
};

struct OrderPage {
    std::optional<std::uint64_t> lot_id;
    std::optional<std::uint64_t> section_id;
    // Means something only once section_id is set, since false is also the default.
    bool chips = false;
    std::string section_name;
    std::string short_description;
    std::string description;
    std::vector<OrderParam> params;
    std::vector<std::string> goods;
    std::vector<OrderUser> users;
};

OrderPage parse_order_page(std::string_view html_text);

}  // namespace zl::market
