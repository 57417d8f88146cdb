#include "desktop/shell/tray_waiting.hpp"

#include <cstdint>

#include "desktop/context/app_context.hpp"
#include "desktop/money/orders_state.hpp"

namespace zl::app {

Task<JsonValue> tray_waiting_json(AppContext& app) {
    auto orders = app.states().get<OrdersState>();
    if (!orders) co_return JsonValue(nullptr);
    const auto paid = co_await count_paid_sales(*orders);
    if (!paid) co_return JsonValue(nullptr);
    co_return JsonValue(static_cast<std::uint64_t>(*paid));
}

}  // namespace zl::app
