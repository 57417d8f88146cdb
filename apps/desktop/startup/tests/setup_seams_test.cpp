#include <gtest/gtest.h>

#include <string_view>

#include "desktop/cloud/cloud.hpp"
#include "desktop/cloud/sync_loop.hpp"
#include "desktop/links/links.hpp"
#include "desktop/money/orders_state.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/tests/app_harness.hpp"

namespace zl::app::testing {
namespace {

// The server link and the link policy sit below what they need; the set-up step hands it in.
TEST(SetupSeams, TheSetUpStepHandsTheLowerFoldersWhatTheyNeedFromAbove) {
    AppHarness h;
    set_server_host_source({});
    ASSERT_TRUE(setup_app(h.app, SetupSeams{}).ok());

    EXPECT_FALSE(program_server_host().empty());
    auto cloud = h.app.states().get<CloudState>();
    ASSERT_TRUE(cloud);
    EXPECT_TRUE(cloud->owner_check());

    // The server's word that the orders changed empties the dashboard's sales slot.
    OrdersState& orders = orders_state(h.app);
    orders.sales.emplace();
    drop_sales_cache_on_orders_change(h.app);
    EXPECT_FALSE(orders.sales);
}

}  // namespace
}  // namespace zl::app::testing
