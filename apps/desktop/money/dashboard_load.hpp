#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/money/orders_state.hpp"
#include "zuvelo/reviews.hpp"

namespace zl::app {

class AppContext;

// How long each slot answers for its account without a request, and how old a page the
// marketplace client's page cache may give.
inline constexpr std::chrono::seconds sales_slot_lifetime{30};
inline constexpr std::chrono::seconds reviews_slot_lifetime{300};
inline constexpr std::chrono::seconds sales_page_max_age{15};
inline constexpr std::chrono::seconds profile_page_max_age{30};

// The answer of `dashboard_load`; its writer keeps non-finite amounts as null.
struct DashboardView {
    std::vector<SaleRow> sales;
    std::optional<market::ReviewsPage> reviews;  // none when the reviews could not be read
    std::optional<std::string> reviews_error;    // why not
    std::int64_t fetched_at = 0;                 // Unix seconds of the answer
};

// The first page of "orders/trade" for the host session's account, from the sales slot
// while it is fresh and `refresh` is off.
Task<core::Result<std::vector<SaleRow>>> load_sales(AppContext& app, bool refresh);
// The signed-in seller's profile page read for its rating, reviews and paging token, from
// the reviews slot while it is fresh and `refresh` is off.
Task<core::Result<market::ReviewsPage>> load_reviews(AppContext& app, bool refresh);
// Both side by side; fails only with the sales' error.
Task<core::Result<DashboardView>> load_dashboard(AppContext& app, bool refresh);

// `dashboard_load`.
void register_dashboard_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::DashboardView> {
    using DashboardView = zl::app::DashboardView;
    static constexpr std::string_view expecting = "struct DashboardView";
    static constexpr auto fields = std::tuple{
        field("sales", &DashboardView::sales),
        field("reviews", &DashboardView::reviews),
        field("reviewsError", &DashboardView::reviews_error),
        field("fetchedAt", &DashboardView::fetched_at),
    };
    static DashboardView defaults() { return {}; }
};
