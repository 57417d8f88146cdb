#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async_mutex.hpp"
#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "core/runtime.hpp"
#include "desktop/context/task.hpp"
#include "zuvelo/profile.hpp"

namespace zl::app {

class AppContext;

// One sale of the first page of the seller's sales list: an order row whose other side is
// the buyer.
struct SaleRow : market::OrderRow {};

// The rows of a sales list page, in page order; its paging token is not kept.
std::vector<SaleRow> sale_rows_of(market::OrdersPage page);

struct SalesCache {
    core::Clock::SteadyTime at;  // when it was read
    std::uint64_t owner = 0;     // the account that read it
    std::vector<SaleRow> sales;
};

// The dashboard's short-lived copy of the seller's sales, which the tray counts and the
// server link empties when the sales change. Kept in memory only.
struct OrdersState {
    static constexpr std::string_view state_name = "OrdersState";
    core::AsyncMutex lock;  // guards `sales`; a sales read holds it throughout
    std::optional<SalesCache> sales;
};

// Made on first use when the set-up step has not made it.
OrdersState& orders_state(AppContext& app);

// The paid sales in the slot, after waiting for its lock; none while the slot is empty.
Task<std::optional<std::size_t>> count_paid_sales(OrdersState& orders);
// Empties the slot unless its lock is taken; false when it was.
bool try_empty_sales(OrdersState& orders);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::SaleRow> {
    using SaleRow = zl::app::SaleRow;
    static constexpr std::string_view expecting = "struct SaleRow";
    static constexpr auto fields = std::tuple{
        field("id", &SaleRow::id),
        field("date", &SaleRow::date),
        field("dateText", &SaleRow::date_text),
        field("title", &SaleRow::title),
        field("category", &SaleRow::category),
        field("amount", &SaleRow::amount),
        field("currency", &SaleRow::currency),
        field("buyer", &SaleRow::party),
        field("buyerId", &SaleRow::party_id),
        field("buyerOnline", &SaleRow::party_online),
        field("status", &SaleRow::status),
    };
    static SaleRow defaults() { return {}; }
};
