// finance_load and finance_cached through the command table against the fakes.
#include <gtest/gtest.h>

#include <chrono>

#include "core/json_value.hpp"
#include "desktop/money/tests/finance_fixture.hpp"
#include "tools/fakes/market/fake_market.hpp"

namespace zl::app::testing {
namespace {

using namespace std::chrono_literals;
using core::ErrorKind;

JsonValue parsed(const std::string& text) {
    return JsonValue::parse(text);
}

// Reads the disk rather than the cache in memory, so a test sees what a load really saved.
std::string file_text(FinanceHarness& h) {
    return read_file(h.base.data_file(std::string(finance_cache_file)));
}

// An unreadable file is recorded as a failure and gives an empty cache, so the caller can go on to
// its own checks.
market::Cache file_cache(FinanceHarness& h) {
    auto read = market::read_finance_cache(file_text(h));
    EXPECT_TRUE(read.ok());
    return read.ok() ? std::move(*read) : market::Cache{};
}

// Works on its own copy. The duration belongs to one load, so it is blanked before a loaded view
// is compared with a cached one.
JsonValue without_took(JsonValue view) {
    view["tookMs"] = nullptr;
    return view;
}

TEST(FinanceLoad, LoadsEveryKindWithOrdersAndBalancesAndSavesTheFile) {
    FinanceHarness h;
    // With ten rows to a page, 30 orders and 25 payments need several pages, so the load has to
    // follow cursors as well as read the newest page.
    h.fin.set_page_size(10);
    h.fin.add_rows("order", 30);
    h.fin.add_rows("payment", 25);
    h.fin.add_rows("withdraw", 3);
    h.fin.add_rows("other", 2);
    h.fin.set_order("Q" + std::to_string(h.fin.rows("order")[0].id), "closed");

    auto answer = h.call("finance_load");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    const JsonValue& view = *answer;
    const auto& rows = view["transactions"];
    ASSERT_EQ(rows.size(), 60u);
    // Rows of different kinds are merged newest first; equal timestamps are allowed, in either
    // order.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_GE(rows[i - 1]["timestamp"].get<std::int64_t>(),
                  rows[i]["timestamp"].get<std::int64_t>());
    }
    EXPECT_EQ(view["orders"].size(), 30u);
    EXPECT_EQ(view["orders"]["Q" + std::to_string(h.fin.rows("order")[0].id)]["status"], "closed");
    // Comparing the compact text also fixes the key order and the number format, such as 3.0
    // rather than 3.
    EXPECT_EQ(
        core::dump_json_compact(view["balances"]),
        R"({"accounts":[{"amount":1234.56,"currency":"₽"},{"amount":3.0,"currency":"$"},{"amount":0.0,"currency":"€"}],"inDeals":{"amount":150.0,"currency":"₽"}})");
    // Null means that the history has no lower limit: all kinds were read to their end.
    EXPECT_TRUE(view["coveredSince"].is_null());
    EXPECT_EQ(view["fetchedAt"], h.clock().unix_seconds());
    EXPECT_TRUE(view["tookMs"].is_number_unsigned());

    // Progress starts at nothing, orders report in, partial views carry no duration.
    const auto progress = h.payloads("finance-progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), R"({"loaded":0,"pages":0,"stage":"transactions"})");
    EXPECT_NE(std::find_if(progress.begin(), progress.end(),
                           [](const std::string& p) { return parsed(p)["stage"] == "orders"; }),
              progress.end());
    EXPECT_EQ(parsed(progress.back())["loaded"], 60);
    for (const auto& partial : h.payloads("finance-partial")) {
        EXPECT_TRUE(parsed(partial)["tookMs"].is_null());
    }

    // The file is the cache in memory, whole, with no temporary left.
    EXPECT_EQ(file_text(h), market::write_finance_cache(h.cache_copy()));
    EXPECT_FALSE(std::filesystem::exists(h.base.data_file("finance-cache.json.tmp")));
    auto cached = h.call("finance_cached");
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(*cached, without_took(view));
}

TEST(FinanceLoad, FailuresOfPartsDecideTheAnswerButTheFileIsSavedAllTheSame) {
    FinanceHarness h;
    h.fin.add_rows("order", 4);
    h.fin.add_rows("payment", 4);
    h.fin.add_rows("withdraw", 4);
    // Payment and withdraw fail, each with its repeat after the session check.
    h.fin.fail_kind("payment", fakes::fault_response(fakes::MarketFault::ServerError), 2);
    // Both kinds fail in the same load, with different codes, so the answer has to pick one. The
    // checks below expect the payment's 503, not this 404.
    h.fin.fail_kind("withdraw", fakes::Response::text(404, "no"), 2);
    auto failed = h.call("finance_load");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Network);
    EXPECT_EQ(failed.error().message, "Zuvelo ответил кодом 503");
    auto saved = file_cache(h);
    EXPECT_EQ(saved.kinds[market::TransactionKind::Order].items.size(), 4u);
    EXPECT_TRUE(saved.kinds[market::TransactionKind::Payment].items.empty());
    EXPECT_EQ(saved.balances.accounts.size(), 3u) << "the balances read did succeed";
    // Zero marks a history that was never loaded completely, which is why finance_cached answers
    // null next even though the four orders are in the file.
    EXPECT_EQ(saved.fetched_at, 0);
    EXPECT_EQ(*h.call("finance_cached"), JsonValue(nullptr)) << "no complete load yet";

    // Both faults were set for two requests and are used up by now, so the same call succeeds.
    auto complete = h.call("finance_load");
    ASSERT_TRUE(complete.ok()) << complete.error().message;
    const std::int64_t fetched = h.clock().unix_seconds();
    EXPECT_EQ(file_cache(h).fetched_at, fetched);

    // Only the balances fail: the new rows are kept, balances and fetchedAt are not.
    h.clock().advance(61s);
    h.fin.add_rows("other", 3);
    // One account instead of three, so the count at the end of the test tells the old balances
    // from the new ones.
    h.fin.set_balance_values({"5 ₽"});
    // A single fault is enough to fail the balances, whereas the kinds above were given two to
    // outlast their repeat.
    h.market.fail_next(fakes::MarketFault::ServerError, 1, "/account/balance");
    auto balances_failed = h.call("finance_load");
    ASSERT_FALSE(balances_failed.ok());
    EXPECT_EQ(balances_failed.error().message, "Zuvelo ответил кодом 503");
    saved = file_cache(h);
    EXPECT_EQ(saved.kinds[market::TransactionKind::Other].items.size(), 3u);
    // The clock moved on by 61 seconds before this load, so a new stamp would differ from the
    // earlier one.
    EXPECT_EQ(saved.fetched_at, fetched);
    EXPECT_EQ(saved.balances.accounts.size(), 3u);
}

// Notes how many history pages the fake had served when each run announced its start.
class RunStarts final : public EventListener {
  public:
    // Holds a reference, so the fake must outlive the listener.
    explicit RunStarts(const fakes::FakeFinance& fin) : fin_(fin) {}
    void deliver(std::string_view name, const std::string& payload) override {
        // A progress report with no pages yet is taken as the start of a run; later reports and
        // other events are ignored.
        if (name != "finance-progress" || parsed(payload)["pages"] != 0) return;
        std::lock_guard lock(mutex_);
        served_.push_back(fin_.page_requests().size());
    }
    std::vector<std::size_t> served() const {
        std::lock_guard lock(mutex_);
        return served_;
    }

  private:
    const fakes::FakeFinance& fin_;
    // Mutable so that the const reader can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::size_t> served_;
};

TEST(FinanceLoad, TwoLoadsRunOneAfterTheOther) {
    FinanceHarness h;
    auto starts = std::make_shared<RunStarts>(h.fin);
    h.app().event_hub().attach("main", starts);
    h.fin.set_page_size(3);
    h.fin.add_rows("order", 9);
    h.fin.add_rows("payment", 6);
    auto entry = h.table.find("finance_load");
    std::optional<CommandResult> first;
    std::optional<CommandResult> second;
    // The result goes out through the optional, which stays empty if the command never finishes;
    // the checks below rely on that. The context is held by the coroutine itself, so it lives
    // across the wait.
    auto call = [&](std::optional<CommandResult>& out) -> Task<void> {
        auto ctx = std::make_shared<CommandContext>(
            "finance_load", entry.spec, CallBody{false, JsonValue::object(), {}},
            std::vector<IpcHeader>{}, "main", h.app().states(), h.app().events());
        out = co_await (*entry.task)(*ctx);
    };
    // The captures belong to a temporary lambda that lasts until the end of this statement, so the
    // task must finish inside run.
    h.run([&]() -> Task<void> {
        using namespace boost::asio::experimental::awaitable_operators;
        // Starts both loads together and waits for both. Two plain calls in a row would never
        // overlap and would prove nothing about the order.
        co_await (call(first) && call(second));
    }());
    ASSERT_TRUE(first && first->ok());
    ASSERT_TRUE(second && second->ok());
    EXPECT_EQ((**first)["transactions"].size(), 15u);
    EXPECT_EQ((**second)["transactions"].size(), 15u);
    // The second starts once every page of the first is in: three pages of orders, two of
    // payments and one of each other kind; then the newest page of each kind again.
    EXPECT_EQ(starts->served(), (std::vector<std::size_t>{0, 7}));
    // Seven pages for the first run and one for each of the four kinds in the second: 7 + 4 = 11.
    EXPECT_EQ(h.fin.page_requests().size(), 11u);
}

// Each case changes the session, runs one load and looks at the first request. A load that fails
// in the session steps must leave no progress event and no file behind.
TEST(FinanceLoad, SessionStepsComeBeforeAnyPart) {
    struct Case {
        const char* name;
        std::function<void(FinanceHarness&)> arrange;
        std::optional<ErrorKind> error;
        bool checked_first;
    };
    // Clears the kept token under the write lock, leaving the session itself signed in.
    auto drop_token = [](FinanceHarness& h) {
        h.run([&]() -> Task<void> {
            auto guard = co_await h.slots().lock.write();
            h.slots().session->page->csrf_token.clear();
        }());
    };
    const Case cases[] = {
        {"signed out", [](FinanceHarness& h) { (void)h.call("auth_logout"); },
         ErrorKind::Unauthorized, false},
        {"banned", [](FinanceHarness& h) { h.run(guard_session(h.app()))->set_banned(true); },
         ErrorKind::Banned, false},
        {"no kept token, the check fails",
         [&](FinanceHarness& h) {
             // The token has to go first: with a kept token the load makes no session check, as
             // the last case shows, and the fault on "/" would not be met.
             drop_token(h);
             h.market.fail_next(fakes::MarketFault::ServerError, 1, "/");
         },
         ErrorKind::Network, true},
        {"no kept token, the check renews it", drop_token, std::nullopt, true},
        {"a kept token", [](FinanceHarness&) {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for each case, so that a sign-out, a ban or a saved file does not carry
        // over.
        FinanceHarness h;
        h.fin.add_rows("payment", 2);
        c.arrange(h);
        // Cleared after the arrangement, which may send requests of its own, so the first entry
        // belongs to the load.
        h.market.clear_log();
        auto answer = h.call("finance_load");
        EXPECT_EQ(answer.ok(), !c.error);
        if (c.error) {
            EXPECT_EQ(answer.error().kind, *c.error) << answer.error().message;
            EXPECT_EQ(h.count_events("finance-progress"), 0u);
            EXPECT_FALSE(std::filesystem::exists(h.base.data_file("finance-cache.json")));
        }
        const auto log = h.market.log();
        // The log may be empty when the load is refused without a request, so that is tested
        // before the first entry is read.
        const bool checked = !log.empty() && log.front().path == "/";
        EXPECT_EQ(checked, c.checked_first);
    }
}

TEST(FinanceCached, AnswersOnlyTheSignedInAccountsCompletedHistory) {
    FinanceHarness h;
    const auto path = h.base.data_file("finance-cache.json");

    // An unreadable file is not even read while signed out.
    (void)h.call("auth_logout");
    // JSON cut off after a key, so any attempt to parse it fails and would set the file aside.
    write_file(path, R"({"owner":1,"fetchedAt":)");
    EXPECT_EQ(*h.call("finance_cached"), JsonValue(nullptr));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".bad"));
    ASSERT_TRUE(h.call("auth_login_with_key", {{"key", h.key()}}).ok());
    EXPECT_EQ(*h.call("finance_cached"), JsonValue(nullptr));
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".bad")) << "set aside, not overwritten";
    // One notice for the whole test: the signed-out call adds none, and the signed-in call reports
    // the damaged file once.
    EXPECT_EQ(h.count_events("notice-added"), 1u);
}

TEST(FinanceCached, AnotherAccountsFileGivesWayToAnEmptyHistory) {
    FinanceHarness h;
    const auto path = h.base.data_file("finance-cache.json");
    market::Cache theirs = market::empty_finance_cache(999);
    // A nonzero stamp makes this history look complete, so the null answer below comes from the
    // owner and not from a missing load.
    theirs.fetched_at = 5;
    theirs.kinds[market::TransactionKind::Order].started = true;
    write_file(path, market::write_finance_cache(theirs));
    EXPECT_EQ(*h.call("finance_cached"), JsonValue(nullptr));
    EXPECT_EQ(read_file(path), market::write_finance_cache(theirs)) << "the file is left alone";

    h.fin.add_rows("withdraw", 2);
    ASSERT_TRUE(h.call("finance_load").ok());
    const auto saved = file_cache(h);
    EXPECT_EQ(saved.owner, h.user());
    // at() throws for a missing kind, so this also requires the saved file to hold an entry for
    // kinds without rows, such as the orders checked next.
    EXPECT_EQ(saved.kinds.at(market::TransactionKind::Withdraw).items.size(), 2u);
    EXPECT_TRUE(saved.kinds.at(market::TransactionKind::Order).items.empty());
}

}  // namespace
}  // namespace zl::app::testing
