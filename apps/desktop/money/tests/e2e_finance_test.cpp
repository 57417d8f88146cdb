// The money history end to end: the program in browser mode reads hundreds of rows of
// the four kinds from the fake marketplace, reports its progress, keeps the history in
// "finance-cache.json", reads only what is new the next time, and shows the kept history
// after a restart.
#include <chrono>

#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_finance.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

class FinanceEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        fin.add_rows("order", 140);
        fin.add_rows("payment", 90);
        fin.add_rows("withdraw", 45);
        fin.add_rows("other", 30);
        boot();
    }

    void boot() {
        start_with_fakes();
        ASSERT_EQ(open_events(events, "/events?token=" + token_, origin_), 101u);
    }

    std::size_t rows_in_fake() const {
        std::size_t n = 0;
        for (const char* kind : {"order", "payment", "withdraw", "other"})
            n += fin.rows(kind).size();
        return n;
    }

    // Every row of the fake, newest first, as the view lists them.
    void expect_every_row(const Json& view) {
        const Json& rows = view["transactions"];
        ASSERT_EQ(rows.size(), rows_in_fake());
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const auto newer = rows[i - 1]["timestamp"].get<std::int64_t>();
            const auto older = rows[i]["timestamp"].get<std::int64_t>();
            ASSERT_TRUE(newer > older || (newer == older && rows[i - 1]["id"] > rows[i]["id"]));
        }
        for (const auto& row : fin.rows("order")) {
            const std::string id = "Q" + std::to_string(row.id);
            EXPECT_EQ(view["orders"][id]["status"], "paid") << id;
        }
    }

    websocket::stream<tcp::socket> events{io_};
    fakes::FakeFinance fin{market};
};

TEST_F(FinanceEndToEnd, TheHistoryIsLoadedKeptCaughtUpAndShownAfterARestart) {
    sign_in_through_proxy();
    const Json first = invoke_ok("finance_load");
    expect_every_row(first);
    EXPECT_EQ(first["orders"].size(), 140u);
    EXPECT_EQ(first["balances"]["accounts"].size(), 3u);
    EXPECT_TRUE(first["coveredSince"].is_null());
    EXPECT_GT(first["fetchedAt"].get<std::int64_t>(), 0);
    EXPECT_TRUE(first["tookMs"].is_number_unsigned());

    const Json started = wait_event(events, "finance-progress");
    EXPECT_EQ(started, Json({{"loaded", 0}, {"pages", 0}, {"stage", "transactions"}}));
    bool orders_reported = false;
    std::optional<Json> partial;
    while (!orders_reported || !partial) {
        const Json event = next_event(events);
        if (event["event"] == "finance-progress" && event["payload"]["stage"] == "orders") {
            orders_reported = true;
        } else if (event["event"] == "finance-partial") {
            partial = event["payload"];
        }
    }
    EXPECT_TRUE((*partial)["tookMs"].is_null());
    EXPECT_LE((*partial)["transactions"].size(), first["transactions"].size());
    EXPECT_TRUE(std::filesystem::exists(data() / "finance-cache.json"));

    // Seven new rows: one newest page per kind is all the second run reads.
    fin.add_rows("order", 3);
    fin.add_rows("payment", 2);
    fin.add_rows("withdraw", 1);
    fin.add_rows("other", 1);
    fin.clear_log();
    const Json second = invoke_ok("finance_load");
    EXPECT_EQ(second["transactions"].size(), first["transactions"].size() + 7);
    expect_every_row(second);
    const auto pages = fin.page_requests();
    ASSERT_EQ(pages.size(), 4u);
    for (const auto& page : pages) EXPECT_EQ(page.cursor, "") << page.kind;

    // A new start: signed out the kept history is not shown; signed in again it is, as
    // the last load left it.
    ASSERT_EQ(launcher_->terminate(), 0);
    boot();
    const Reply restored = invoke("auth_restore");
    ASSERT_EQ(restored.status, 200u) << restored.body;
    EXPECT_EQ(invoke_ok("finance_cached"), Json(nullptr));
    sign_in_through_proxy();
    Json expected = second;
    expected["tookMs"] = nullptr;
    EXPECT_EQ(invoke_ok("finance_cached"), expected);
}

}  // namespace
}  // namespace zl::app
