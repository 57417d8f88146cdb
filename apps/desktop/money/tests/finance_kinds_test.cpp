// The kind loader against the fake history on the virtual clock: first runs, catch-ups,
// the gaps a catch-up budget leaves, `since` and the older-page budget.
#include <gtest/gtest.h>

#include "desktop/money/tests/finance_fixture.hpp"
#include "tools/fakes/market/fake_market.hpp"

namespace zl::app::testing {
namespace {

using market::TransactionKind;
using market::TransactionStatus;

std::vector<std::string> cursor_texts(std::initializer_list<std::uint64_t> ids) {
    std::vector<std::string> out{""};
    for (const auto id : ids) out.push_back(std::to_string(id));
    return out;
}

// The other kinds read to their end, so the view's coverage is this kind's alone.
void settle_other_kinds(FinanceHarness& h, TransactionKind kept) {
    auto lease = h.finance().cache_for_owner(h.app(), h.user());
    for (const auto kind : market::transaction_kinds) {
        if (kind == kept) continue;
        lease->kinds[kind].started = true;
        lease->kinds[kind].exhausted = true;
    }
}

TEST(KindLoader, FirstRunReadsEveryPageThenLaterRunsOnlyTheNewest) {
    FinanceHarness h;
    h.fin.set_page_size(5);
    const auto rows = h.fin.add_rows("order", 18);
    auto first = h.load_kind(TransactionKind::Order);
    ASSERT_TRUE(first.result.ok()) << first.result.error().message;
    // The newest page, then each older one with the cursor the page before named.
    EXPECT_EQ(h.cursors("order"), cursor_texts({rows[4].id, rows[9].id, rows[14].id}));
    EXPECT_EQ(first.loaded, 18u);
    EXPECT_EQ(first.pages, 4u);
    auto state = h.kind_state(TransactionKind::Order);
    EXPECT_EQ(ids_of(state.items), ids_of(rows));
    EXPECT_TRUE(state.started);
    EXPECT_TRUE(state.exhausted);
    EXPECT_EQ(state.cursor, std::nullopt);

    // Nothing new: the newest page alone.
    auto again = h.load_kind(TransactionKind::Order);
    ASSERT_TRUE(again.result.ok());
    EXPECT_EQ(h.cursors("order"), std::vector<std::string>{""});
    EXPECT_EQ(again.loaded, 0u);
    EXPECT_EQ(ids_of(h.kind_state(TransactionKind::Order).items), ids_of(rows));
}

TEST(KindLoader, CatchUpPutsNewRowsFirstAndRefreshesTheCachedOnes) {
    FinanceHarness h;
    const auto old_rows = h.fin.add_rows("payment", 15);
    h.fin.set_status("payment", old_rows[3].id, "waiting");
    ASSERT_TRUE(h.load_kind(TransactionKind::Payment).result.ok());
    EXPECT_EQ(h.kind_state(TransactionKind::Payment).items[3].status, TransactionStatus::Waiting);

    h.fin.set_status("payment", old_rows[3].id, "complete");
    const auto new_rows = h.fin.add_rows("payment", 5);
    auto run = h.load_kind(TransactionKind::Payment);
    ASSERT_TRUE(run.result.ok());
    // One page of 20: five new rows in front of the fifteen held, no older page.
    EXPECT_EQ(h.cursors("payment"), std::vector<std::string>{""});
    EXPECT_EQ(run.loaded, 5u);
    const auto state = h.kind_state(TransactionKind::Payment);
    EXPECT_EQ(ids_of(state.items), ids_of(h.fin.rows("payment")));
    EXPECT_EQ(state.items[5 + 3].status, TransactionStatus::Completed);
    EXPECT_EQ(state.seen.size(), 20u);
}

TEST(KindLoader, ACatchUpBeyondItsBudgetIsCompletedByTheNextRun) {
    FinanceHarness h;
    h.fin.set_page_size(2);
    h.fin.add_rows("other", 2);
    ASSERT_TRUE(h.load_kind(TransactionKind::Other).result.ok());
    settle_other_kinds(h, TransactionKind::Other);

    // 25 pages of new rows: the catch-up takes 20 of them.
    const auto added = h.fin.add_rows("other", 50);
    auto second = h.load_kind(TransactionKind::Other);
    ASSERT_TRUE(second.result.ok());
    EXPECT_EQ(h.cursors("other").size(), 20u);
    EXPECT_EQ(second.loaded, 40u);
    auto state = h.kind_state(TransactionKind::Other);
    ASSERT_EQ(state.gaps.size(), 1u);
    EXPECT_EQ(state.gaps[0].cursor, added[39].id);
    EXPECT_EQ(state.items.size(), 42u);
    // The history is complete only down to the rows the catch-up reached.
    EXPECT_EQ(market::covered_since(h.cache_copy()), added[39].timestamp);

    // The next run reads on below them until it meets the rows held before.
    auto third = h.load_kind(TransactionKind::Other);
    ASSERT_TRUE(third.result.ok());
    EXPECT_EQ(h.cursors("other"), cursor_texts({added[39].id, added[41].id, added[43].id,
                                                added[45].id, added[47].id, added[49].id}));
    EXPECT_EQ(third.loaded, 10u);
    state = h.kind_state(TransactionKind::Other);
    EXPECT_EQ(ids_of(state.items), ids_of(h.fin.rows("other")));
    EXPECT_TRUE(state.gaps.empty());
    EXPECT_EQ(market::covered_since(h.cache_copy()), std::nullopt);
}

// The gap closes on the page where it meets rows held before, although older pages follow.
TEST(KindLoader, AGapClosesOnMeetingHeldRows) {
    FinanceHarness h;
    h.fin.set_page_size(2);
    const auto old_rows = h.fin.add_rows("other", 6);
    ASSERT_TRUE(h.load_kind(TransactionKind::Other).result.ok());
    settle_other_kinds(h, TransactionKind::Other);
    const auto added = h.fin.add_rows("other", 50);
    ASSERT_TRUE(h.load_kind(TransactionKind::Other).result.ok());
    ASSERT_EQ(h.kind_state(TransactionKind::Other).gaps.size(), 1u);

    auto third = h.load_kind(TransactionKind::Other);
    ASSERT_TRUE(third.result.ok());
    // The last gap page holds the two newest old rows; the four below are not asked for.
    EXPECT_EQ(h.cursors("other"), cursor_texts({added[39].id, added[41].id, added[43].id,
                                                added[45].id, added[47].id, added[49].id}));
    EXPECT_EQ(third.loaded, 10u);
    const auto state = h.kind_state(TransactionKind::Other);
    EXPECT_TRUE(state.gaps.empty());
    EXPECT_EQ(ids_of(state.items), ids_of(h.fin.rows("other")));
    EXPECT_EQ(old_rows.size(), 6u);
}

// The run's last older page names the gap's own cursor again: the gap is over, although
// the budget ends the run there too, and no later run asks for that page again.
TEST(KindLoader, AGapWhosePageRepeatsItsCursorClosesOnTheBudgetsLastPage) {
    FinanceHarness h;
    h.fin.set_page_size(1);
    h.fin.add_rows("other", 2);
    ASSERT_TRUE(h.load_kind(TransactionKind::Other).result.ok());
    settle_other_kinds(h, TransactionKind::Other);
    const auto added = h.fin.add_rows("other", 250);
    ASSERT_TRUE(h.load_kind(TransactionKind::Other).result.ok());
    auto state = h.kind_state(TransactionKind::Other);
    ASSERT_EQ(state.gaps.size(), 1u);
    ASSERT_EQ(state.gaps[0].cursor, added[19].id);

    // The newest page, 199 gap pages, then the 200th: one row and the cursor it was asked with.
    const std::string repeating = fakes::fake_transaction_html(added[219]) +
                                  "<input type=\"hidden\" name=\"continue\" value=\"" +
                                  std::to_string(added[218].id) + "\">";
    h.fin.fail_kind("other", fakes::Response::text(200, repeating, "text/html; charset=utf-8"), 1,
                    1 + 199);
    auto third = h.load_kind(TransactionKind::Other);
    ASSERT_TRUE(third.result.ok());
    const auto asked = h.cursors("other");
    ASSERT_EQ(asked.size(), 1u + older_page_budget);
    EXPECT_EQ(asked.back(), std::to_string(added[218].id));
    state = h.kind_state(TransactionKind::Other);
    EXPECT_TRUE(state.gaps.empty());

    auto fourth = h.load_kind(TransactionKind::Other);
    ASSERT_TRUE(fourth.result.ok());
    EXPECT_EQ(h.cursors("other"), std::vector<std::string>{""});
}

// An older page that brings nothing new ends the kind, though the marketplace names a
// page after it.
TEST(KindLoader, AnOlderPageOfKnownRowsEndsTheKind) {
    FinanceHarness h;
    h.fin.set_page_size(2);
    const auto rows = h.fin.add_rows("withdraw", 6);
    ASSERT_TRUE(h.load_kind(TransactionKind::Withdraw).result.ok());
    settle_other_kinds(h, TransactionKind::Withdraw);
    {
        auto lease = h.finance().cache_for_owner(h.app(), h.user());
        auto& entry = lease->kinds[TransactionKind::Withdraw];
        entry.exhausted = false;
        entry.cursor = rows[1].id;  // the page after it holds rows 2 and 3, both held
    }
    auto run = h.load_kind(TransactionKind::Withdraw);
    ASSERT_TRUE(run.result.ok());
    EXPECT_EQ(h.cursors("withdraw"), cursor_texts({rows[1].id}));
    EXPECT_EQ(run.loaded, 0u);
    EXPECT_TRUE(h.kind_state(TransactionKind::Withdraw).exhausted);
}

TEST(KindLoader, SinceStopsTheOlderReadingOnceTheHistoryReachesBelowIt) {
    struct Case {
        std::int64_t oldest_on_first_page;
        std::size_t pages;
    };
    const Case cases[] = {{1'699'999'999, 1}, {1'700'000'000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oldest_on_first_page);
        FinanceHarness h;
        h.fin.set_page_size(2);
        std::vector<fakes::FakeTransaction> rows;
        for (std::uint64_t i = 1; i <= 5; ++i) {
            fakes::FakeTransaction row;
            row.id = 100 + i;
            row.title = "Вывод";
            row.timestamp = c.oldest_on_first_page - 1000 + static_cast<std::int64_t>(i);
            rows.push_back(row);
        }
        rows[3].timestamp = c.oldest_on_first_page;
        rows[4].timestamp = 1'700'000'100;
        h.fin.add("withdraw", rows);
        auto run = h.load_kind(TransactionKind::Withdraw, 1'700'000'000);
        ASSERT_TRUE(run.result.ok());
        EXPECT_EQ(h.cursors("withdraw").size(), c.pages);
        const auto state = h.kind_state(TransactionKind::Withdraw);
        EXPECT_FALSE(state.exhausted);
        EXPECT_TRUE(state.cursor.has_value());
    }
}

TEST(KindLoader, TheOlderPageBudgetLeavesTheCursorForTheNextRun) {
    FinanceHarness h;
    h.fin.set_page_size(1);
    const auto rows = h.fin.add_rows("withdraw", 203);
    settle_other_kinds(h, TransactionKind::Withdraw);
    auto first = h.load_kind(TransactionKind::Withdraw);
    ASSERT_TRUE(first.result.ok());
    EXPECT_EQ(h.cursors("withdraw").size(), 201u);
    auto state = h.kind_state(TransactionKind::Withdraw);
    EXPECT_EQ(state.items.size(), 201u);
    EXPECT_FALSE(state.exhausted);
    EXPECT_EQ(state.cursor, rows[200].id);
    // Not read to its end: the history is claimed only as far as it was read.
    EXPECT_EQ(market::covered_since(h.cache_copy()), rows[200].timestamp);

    auto second = h.load_kind(TransactionKind::Withdraw);
    ASSERT_TRUE(second.result.ok());
    EXPECT_EQ(h.cursors("withdraw"), cursor_texts({rows[200].id, rows[201].id}));
    state = h.kind_state(TransactionKind::Withdraw);
    EXPECT_EQ(ids_of(state.items), ids_of(rows));
    EXPECT_TRUE(state.exhausted);
    EXPECT_EQ(market::covered_since(h.cache_copy()), std::nullopt);
}

TEST(KindLoader, AFailedCatchUpPageAddsNoneOfItsRowsAndTheNextRunFindsThem) {
    FinanceHarness h;
    h.fin.set_page_size(2);
    h.fin.add_rows("order", 2);
    ASSERT_TRUE(h.load_kind(TransactionKind::Order).result.ok());
    const auto before = ids_of(h.kind_state(TransactionKind::Order).items);

    h.fin.add_rows("order", 4);
    // The second catch-up page fails, and so does its repeat after the session check.
    h.fin.fail_kind("order", fakes::fault_response(fakes::MarketFault::ServerError), 2, 1);
    auto failed = h.load_kind(TransactionKind::Order);
    ASSERT_FALSE(failed.result.ok());
    EXPECT_EQ(failed.result.error().kind, core::ErrorKind::Network);
    EXPECT_EQ(failed.result.error().message, "Zuvelo ответил кодом 503");
    EXPECT_EQ(ids_of(h.kind_state(TransactionKind::Order).items), before);

    auto next = h.load_kind(TransactionKind::Order);
    ASSERT_TRUE(next.result.ok());
    EXPECT_EQ(next.loaded, 4u);
    EXPECT_EQ(ids_of(h.kind_state(TransactionKind::Order).items), ids_of(h.fin.rows("order")));
}

TEST(KindLoader, OrderRowsHandTheirOrderIdsOn) {
    EXPECT_EQ(order_id_of("Заказ #ABC12, оплата"), "ABC12");
    EXPECT_EQ(order_id_of("# пусто, заказ #Q7"), "Q7");
    EXPECT_EQ(order_id_of("Без номера #"), std::nullopt);

    FinanceHarness h;
    h.fin.set_page_size(3);
    const auto rows = h.fin.add_rows("order", 5);
    auto box = std::make_shared<OrderQueueBox>();
    auto load = h.new_load();
    auto result =
        h.run(load_kind_history(std::nullopt, *load, OrderIdSender(box), TransactionKind::Order));
    ASSERT_TRUE(result.ok());
    // One message per page read, then the end of the sender.
    std::vector<std::vector<std::string>> batches;
    for (;;) {
        auto mail = h.run(box->next());
        if (std::holds_alternative<OrderIdsDone>(mail)) break;
        batches.push_back(std::get<OrderIdBatch>(mail).ids);
    }
    auto id = [&](std::size_t i) { return "Q" + std::to_string(rows[i].id); };
    EXPECT_EQ(batches,
              (std::vector<std::vector<std::string>>{{id(0), id(1), id(2)}, {id(3), id(4)}}));
}

}  // namespace
}  // namespace zl::app::testing
