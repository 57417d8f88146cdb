// The seller's lots end to end: the program in browser mode, signed in to the fake
// marketplace, lists, caches and raises lots, and finds its cached lots again after a
// restart.
#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_lots.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

std::string trade(std::uint64_t node) {
    return "/lots/" + std::to_string(node) + "/trade";
}

// The session must outlive a restart, so it is kept in the run's throwaway keyring.
class LotsEndToEnd : public KeyringEndToEnd {
  protected:
    void SetUp() override {
        KeyringEndToEnd::SetUp();
        if (!ready()) return;
        lots_.put_section({12, "Аккаунты", 101, offers(100, 2)});
        lots_.put_section({34, "Предметы", 102, offers(200, 1)});
        lots_.put_section({900, "Свой раздел", 555, offers(300, 1)});
        start_program();
    }

    void start_program() {
        start_with_store();
        ASSERT_EQ(open_events(events_, "/events?token=" + token_, origin_), 101u);
    }

    static std::vector<fakes::FakeOffer> offers(std::uint64_t first, std::size_t count) {
        std::vector<fakes::FakeOffer> out;
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back({first + i, "Лот " + std::to_string(first + i), 10.0 * (i + 1)});
        }
        return out;
    }

    // The lots events of one listing, up to its last progress.
    std::vector<Json> listing_events() {
        std::vector<Json> seen;
        for (;;) {
            Json event = next_event(events_);
            if (!event.value("event", "").starts_with("lots-")) continue;
            seen.push_back(event);
            if (event["event"] == "lots-progress" && event["payload"]["stage"] == "done") {
                return seen;
            }
        }
    }

    std::vector<std::string> trade_reads() const {
        std::vector<std::string> out;
        for (const auto& request : market.log()) {
            if (request.path.ends_with("/trade")) out.push_back(request.path);
        }
        return out;
    }

    fakes::FakeLotStore lots_{market};
    websocket::stream<tcp::socket> events_{io_};
};

TEST_F(LotsEndToEnd, ListingCachingRaisingAndTheCatalogue) {
    // The marketplace only through the account's proxy: the proxy first, then the key.
    const std::string proxy = "socks5://127.0.0.1:" + std::to_string(socks.port());
    ASSERT_EQ(invoke("egress_save", Json{{"proxy", proxy}}.dump()).status, 200u);
    const Reply signed_in =
        invoke("auth_login_with_key", Json{{"key", market.account().golden_key}}.dump());
    ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
    market.clear_log();

    // The first listing reads the profile, then every section.
    const Json first = invoke_ok("lots_list");
    const auto events = listing_events();
    std::vector<std::string> names;
    for (const auto& event : events) names.push_back(event["event"]);
    EXPECT_EQ(names, (std::vector<std::string>{"lots-progress", "lots-partial", "lots-section",
                                               "lots-progress", "lots-section", "lots-progress",
                                               "lots-section", "lots-progress", "lots-progress"}));
    EXPECT_EQ(events[0]["payload"]["stage"], "profile");
    ASSERT_EQ(first["sections"].size(), 3u);
    EXPECT_EQ(first["sections"][2]["name"], "Свой раздел");
    EXPECT_EQ(first["lots"].size(), 4u);
    EXPECT_TRUE(std::filesystem::exists(data() / "lots-cache.json"));
    EXPECT_EQ(testing::read_file(data() / "lots.json"), R"({"sections":[12,34,900]})");

    // One price changes: only its section is read again.
    lots_.set_price(200, 42.5);
    market.clear_log();
    const Json second = invoke_ok("lots_list", Json{{"full", false}});
    listing_events();
    EXPECT_EQ(trade_reads(), std::vector<std::string>{trade(34)});
    EXPECT_EQ(second["lots"][2]["price"], 42.5);
    EXPECT_EQ(invoke_ok("lots_cached"), second);

    // Raising by hand, and a refusal that names the wait.
    // Bodies as the program wrote them, keys in their order.
    const Reply raised = invoke("lots_raise", Json{{"gameId", 101}, {"nodeIds", {12, 34}}}.dump());
    EXPECT_EQ(raised.body, R"({"raised":true,"wait":null,"message":"Предложения подняты"})");
    EXPECT_NE(invoke_ok("automation_journal").dump().find("Лоты подняты вручную"),
              std::string::npos);
    lots_.answer_raise(fakes::Response::text(200, R"({"msg":"Подождите 5 минут.","error":1})",
                                             "application/json"));
    const Reply early = invoke("lots_raise", Json{{"gameId", 101}, {"nodeIds", {12}}}.dump());
    EXPECT_EQ(early.body, R"({"raised":false,"wait":300,"message":"Подождите 5 минут."})");

    const Json catalogue = invoke_ok("zuvelo_catalog");
    ASSERT_TRUE(catalogue.is_array());
    ASSERT_FALSE(catalogue.empty());
    EXPECT_EQ(catalogue[0]["nodeId"], 12);

    // The marketplace asks to wait on a section: the program waits 5 s and reads it again.
    lots_.set_price(100, 11);
    market.fail_next(fakes::MarketFault::RateLimit, 1, trade(12));
    market.clear_log();
    const Json third = invoke_ok("lots_list");
    bool waited = false;
    for (const auto& event : listing_events()) {
        if (event["event"] == "lots-wait") {
            EXPECT_EQ(event["payload"], 5);
            waited = true;
        }
    }
    EXPECT_TRUE(waited);
    EXPECT_EQ(trade_reads(), (std::vector<std::string>{trade(12), trade(12)}));
    EXPECT_EQ(third["sections"][0]["scanned"], true);
    EXPECT_EQ(third["lots"][0]["price"], 11);

    // After a restart the stored session names the cache, before and after it is restored.
    ASSERT_EQ(launcher_->terminate(), 0);
    start_program();
    EXPECT_EQ(invoke_ok("lots_cached"), third);
    const Reply restored = invoke("auth_restore");
    ASSERT_EQ(restored.status, 200u) << restored.body;
    EXPECT_NE(restored.body, "null");
    EXPECT_EQ(invoke_ok("lots_cached"), third);
}

}  // namespace
}  // namespace zl::app
