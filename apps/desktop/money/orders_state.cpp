/*
 * Gives access to the app's one OrdersState and works on its sales list under its async lock.
 */
#include "desktop/money/orders_state.hpp"

#include <algorithm>
#include <memory>

#include "desktop/context/app_context.hpp"

namespace zl::app {

std::vector<SaleRow> sale_rows_of(market::OrdersPage page) {
    std::vector<SaleRow> rows;
    rows.reserve(page.rows.size());
    for (auto& row : page.rows) rows.push_back(SaleRow{std::move(row)});
    return rows;
}

OrdersState& orders_state(AppContext& app) {
    return *app.states().get_or_manage<OrdersState>([] { return std::make_shared<OrdersState>(); });
}

// None means no list is held, which differs from a held list with zero paid sales.
Task<std::optional<std::size_t>> count_paid_sales(OrdersState& orders) {
    auto guard = co_await orders.lock.lock();
    if (!orders.sales) co_return std::nullopt;
    co_return static_cast<std::size_t>(
        std::count_if(orders.sales->sales.begin(), orders.sales->sales.end(),
                      [](const SaleRow& row) { return row.status == market::OrderStatus::Paid; }));
}

// Never waits: false means the lock was taken and the list is untouched. An already empty list
// still gives true.
bool try_empty_sales(OrdersState& orders) {
    auto guard = orders.lock.try_lock();
    if (!guard) return false;
    orders.sales.reset();
    return true;
}

}  // namespace zl::app
