/*
 * Follows the sales slot from its other users' side: the tray counts the paid sales in it, and
 * news from the server empties it. A changed sales count in a cloud overview drops the list and
 * sends "orders-updated", so the next dashboard_load has to read the page.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "desktop/cloud/sync_loop.hpp"
#include "desktop/money/tests/dashboard_fixture.hpp"
#include "desktop/shell/tray_waiting.hpp"

namespace zl::app::testing {
namespace {

using namespace std::chrono_literals;

JsonValue with_sales(int sales) {
    return JsonValue{{"status", {{"counters", {{"sales", sales}}}}}};
}

TEST(SalesSlot, TheTrayCountsThePaidSalesOnceThereIsAList) {
    DashboardHarness h;
    EXPECT_EQ(h.run(tray_waiting_count(h.app())), std::nullopt);
    // Made by the set-up step, still empty.
    orders_state(h.app());
    EXPECT_EQ(h.run(tray_waiting_count(h.app())), std::nullopt);

    ASSERT_TRUE(h.load().ok());
    // Of the fake's four sales two are paid, one is closed and one refunded.
    EXPECT_EQ(h.run(tray_waiting_count(h.app())), 2u);
    // Counting leaves the list where it was.
    EXPECT_TRUE(orders_state(h.app()).sales);
}

TEST(SalesSlot, TheServerLinkEmptiesOnlyASlotWhoseLockIsFree) {
    DashboardHarness h;
    ASSERT_TRUE(h.load().ok());
    OrdersState& orders = orders_state(h.app());
    {
        auto held = orders.lock.try_lock();
        ASSERT_TRUE(held);
        drop_sales_cache_on_orders_change(h.app());
    }
    // A held lock makes the drop leave the list alone instead of waiting, yet the event is still
    // sent.
    EXPECT_TRUE(orders.sales);
    EXPECT_EQ(h.count_events("orders-updated"), 1u);

    drop_sales_cache_on_orders_change(h.app());
    EXPECT_FALSE(orders.sales);
    EXPECT_EQ(h.count_events("orders-updated"), 2u);
    EXPECT_EQ(h.run(tray_waiting_count(h.app())), std::nullopt);
}

TEST(SalesSlot, ChangedSalesOnTheServerMakeTheNextCallReadThePage) {
    DashboardHarness h;
    h.run(apply_cloud_overview(h.app(), with_sales(3), h.user()));
    ASSERT_TRUE(h.load().ok());
    // Past the page cache's 15 s: only the slot could still answer.
    h.age_to(h.sales_at(), 16s);
    h.run(apply_cloud_overview(h.app(), with_sales(3), h.user()));
    ASSERT_TRUE(h.load().ok());
    EXPECT_EQ(h.sales_reads(), 1u);

    // The first overview only set the count to compare with and the second repeated 3, so this
    // change to 4 accounts for the single event.
    h.run(apply_cloud_overview(h.app(), with_sales(4), h.user()));
    EXPECT_EQ(h.count_events("orders-updated"), 1u);
    ASSERT_TRUE(h.load().ok());
    EXPECT_EQ(h.sales_reads(), 2u);
    // The reviews were not touched.
    EXPECT_EQ(h.profile_reads(), 1u);
}

}  // namespace
}  // namespace zl::app::testing
