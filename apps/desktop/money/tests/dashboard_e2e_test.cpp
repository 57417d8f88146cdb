// The dashboard end to end: a seller signed in over the bridge opens the dashboard, opens
// it again at once, and hears when the program's server reports new sales.
#include "desktop/bridge/tests/e2e_fixture.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

class DashboardEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        server.set_overview({{"enabled", true},
                             {"status", {{"counters", {{"sales", 3}, {"unread", 0}}}}},
                             {"journal", Json::array()},
                             {"notices", Json::array()}});
        server.set_feed_hold(std::chrono::milliseconds(500));
        start_with_fakes();
        ASSERT_EQ(open_events(events, "/events?token=" + token_, origin_), 101u);
        // The marketplace only through the account's proxy: the proxy first, then the key.
        ASSERT_EQ(
            invoke("egress_save",
                   Json{{"proxy", "socks5://127.0.0.1:" + std::to_string(socks.port())}}.dump())
                .status,
            200u);
        Reply signed_in =
            invoke("auth_login_with_key", Json{{"key", market.account().golden_key}}.dump());
        ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
    }

    std::size_t profile_reads() const {
        return market.count("/users/" + std::to_string(market.account().user_id) + "/");
    }

    websocket::stream<tcp::socket> events{io_};
};

TEST_F(DashboardEndToEnd, SalesAndReviewsThenTheSlotsThenTheServersNews) {
    const Json first = invoke_ok("dashboard_load", {{"refresh", false}});
    ASSERT_TRUE(first.is_object());
    ASSERT_EQ(first["sales"].size(), 4u);
    EXPECT_EQ(first["sales"][0]["id"], "QWERTY12");
    EXPECT_EQ(first["sales"][0]["buyer"], "Покупатель");
    EXPECT_EQ(first["sales"][2]["status"], "refunded");
    EXPECT_EQ(first["reviews"]["rating"],
              (Json{{"stars", 4.8}, {"count", 15}, {"shares", {0.0, 0.0, 0.0, 0.0, 85.5}}}));
    ASSERT_EQ(first["reviews"]["reviews"].size(), 1u);
    EXPECT_EQ(first["reviews"]["reviews"][0]["author"], "Покупатель");
    EXPECT_EQ(first["reviews"]["next"], "rv42");
    EXPECT_TRUE(first["reviewsError"].is_null());
    EXPECT_TRUE(first["fetchedAt"].is_number_integer());
    EXPECT_EQ(market.count("/orders/trade"), 1u);
    EXPECT_EQ(profile_reads(), 1u);

    // At once again: no request, the same lists.
    const Json again = invoke_ok("dashboard_load", {{"refresh", false}});
    EXPECT_EQ(again["sales"], first["sales"]);
    EXPECT_EQ(again["reviews"], first["reviews"]);
    EXPECT_EQ(market.count("/orders/trade"), 1u);
    EXPECT_EQ(profile_reads(), 1u);

    // Once the first overview set the count seen, a changed count on the change feed
    // empties the sales slot and tells the interface.
    wait_event(events, "automation-journal");
    server.push_change({{"cursor", 100},
                        {"changes", Json::array()},
                        {"status", {{"counters", {{"sales", 4}, {"unread", 0}}}}}});
    wait_event(events, "orders-updated");
    // The sales come through the page cache now (younger than 15 s), the reviews still
    // from their slot.
    const Json after = invoke_ok("dashboard_load", {{"refresh", false}});
    EXPECT_EQ(after["sales"], first["sales"]);
    EXPECT_EQ(after["reviews"], first["reviews"]);
    EXPECT_EQ(market.count("/orders/trade"), 1u);
    EXPECT_EQ(profile_reads(), 1u);

    // Without the argument the bridge refuses before anything is read.
    Reply refused = invoke("dashboard_load", "{}");
    EXPECT_EQ(refused.status, 400u);
    EXPECT_NE(refused.body.find("refresh"), std::string::npos) << refused.body;
}

}  // namespace
}  // namespace zl::app
