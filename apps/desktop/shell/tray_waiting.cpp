/*
 * Counts paid sales through the managed OrdersState, giving no value, rather than zero, when that
 * state is absent or the count yields nothing.
 */
#include "desktop/shell/tray_waiting.hpp"

#include <cstdint>
#include <optional>

#include "desktop/context/app_context.hpp"
#include "desktop/money/orders_state.hpp"

namespace zl::app {

Task<std::optional<std::uint64_t>> tray_waiting_count(AppContext& app) {
    auto orders = app.states().get<OrdersState>();
    if (!orders) co_return std::nullopt;
    const auto paid = co_await count_paid_sales(*orders);
    if (!paid) co_return std::nullopt;
    co_return static_cast<std::uint64_t>(*paid);
}

}  // namespace zl::app
