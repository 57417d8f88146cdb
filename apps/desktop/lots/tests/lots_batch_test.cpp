// Batch creation and bulk edits against the fake marketplace's offer store, on the
// virtual clock: rows and events, the marketplace's "please wait", stops, journal lines.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/bridge/command_args.hpp"
#include "desktop/lots/lots_batch.hpp"
#include "desktop/lots/tests/lots_fixture.hpp"

namespace zl::app {
namespace {

using core::AppError;
using core::ErrorKind;
using testing::LotsHarness;

// The section that SetUp puts in the store. Some expected texts spell the number out ("nodeId":12,
// "Раздел 12"), so changing it here means changing them too.
constexpr std::uint64_t node = 12;

// Builds the arguments of lots_create. Keys and titles count from 1, and the title is repeated in
// fields[summary][ru], so a refusal set for "Новый лот 3" meets the third lot. A count of 0 gives
// an empty array, not null, which the "Нечего создавать" case relies on.
JsonValue new_lots(std::uint64_t section, std::size_t count) {
    JsonValue lots = JsonValue::array();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string title = "Новый лот " + std::to_string(i + 1);
        lots.push_back(
            {{"key", i + 1},
             {"title", title},
             {"values", JsonValue::array({JsonValue::array({"fields[summary][ru]", title}),
                                          JsonValue::array({"price", "10"})})}});
    }
    return {{"request", {{"nodeId", section}, {"lots", lots}}}};
}

// Signed-in harness shared by the batch tests. create and bulk run a command to its end on the
// virtual clock, after which a test reads the rows from the answer, the events from h.payloads,
// the journal, and the requests the fakes noted.
struct Batch : ::testing::Test {
    void SetUp() override {
        // Ten offers, 100 to 109, priced 10 * (id - 99): 100 costs 10, 101 costs 20, 104 costs 50.
        // The price tests below count on these numbers.
        h.store.put_section({node, "Аккаунты", 101, testing::offers(100, 10)});
        h.sign_in();
    }

    CommandResult create(std::size_t count) {
        // One-second steps get through the long waits quickly. Tests that judge the 1.1 s gap call
        // the command themselves with 100 ms steps.
        return h.call("lots_create", new_lots(node, count), {.step = std::chrono::seconds(1)});
    }
    CommandResult bulk(JsonValue items, JsonValue action) {
        return h.call("lots_bulk", {{"items", std::move(items)}, {"action", std::move(action)}},
                      {.step = std::chrono::seconds(1)});
    }
    // Newest first.
    std::vector<std::string> journal_lines() {
        std::vector<std::string> out;
        for (const auto& entry : h.journal()) out.push_back(entry.message);
        return out;
    }
    // Looks for a part of a line anywhere in the journal. Tests that care about the position use
    // journal_lines() instead.
    bool journal_has(std::string_view part) {
        for (const auto& line : journal_lines()) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

    LotsHarness h;
};

TEST_F(Batch, RequestsCheckedInOrder) {
    // The first case is wrong twice, with no section and no lots, and must get the section's
    // message: that is what proves the order. 201 is one past the limit of 200.
    const struct {
        std::uint64_t node;
        std::size_t count;
        const char* message;
    } cases[] = {{0, 0, "Не выбран раздел"},
                 {node, 0, "Нечего создавать"},
                 {node, 201, "За раз можно создать до 200 лотов"}};
    for (const auto& c : cases) {
        EXPECT_EQ(h.call("lots_create", new_lots(c.node, c.count)),
                  CommandResult(AppError{ErrorKind::Invalid, c.message}));
    }
    EXPECT_TRUE(h.market.log().empty());
    // Without the "lots" member the arguments cannot be read at all. That is a thrown
    // BridgeRefusal, not an error result like the cases above.
    EXPECT_THROW(h.call("lots_create", {{"request", {{"nodeId", node}}}}), BridgeRefusal);
}

TEST_F(Batch, CreatesReportsFindsAndRemembers) {
    // The field name is given with spaces around it; the row expected below carries it trimmed.
    h.store.refuse_title("Новый лот 3", " fields[summary][ru] ", "Слишком коротко");
    const auto out = create(5);
    ASSERT_TRUE(out.ok()) << out.error().message;
    const auto& rows = (*out)["results"];
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ((*out)["stopped"], false);
    std::set<std::uint64_t> ids;
    for (std::size_t i = 0; i < 5; ++i) {
        // Index 2 is the refused third lot, which has no offer number and is checked on its own
        // below.
        if (i == 2) continue;
        EXPECT_EQ(rows[i]["ok"], true);
        EXPECT_EQ(rows[i]["searching"], false);
        const auto id = rows[i]["offerId"].get<std::uint64_t>();
        // Looking the number up in the store and comparing titles catches numbers handed to the
        // wrong lots; the set then catches one number given to two lots.
        EXPECT_EQ(h.store.find_offer(id)->title, rows[i]["title"]);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 4U);
    EXPECT_EQ(rows[2].dump(),
              R"({"key":3,"title":"Новый лот 3","ok":false,"offerId":null,"searching":false,)"
              R"("message":"Слишком коротко","field":"fields[summary][ru]"})");
    const auto events = h.payloads("lots-create-item");
    ASSERT_EQ(events.size(), 5U);
    // The event goes out as soon as the lot is saved, before its number is known: searching is
    // true and offerId null. The final rows above have the number and searching false.
    EXPECT_EQ(events[0]["searching"], true);
    EXPECT_EQ(events[0]["offerId"], nullptr);
    const auto lines = journal_lines();
    EXPECT_EQ(lines.front(), "Создано лотов: 4 из 5, ошибок 1");
    EXPECT_TRUE(journal_has("Раздел 12: 4 из 5 лотов за "));
    EXPECT_FALSE(journal_has("Не нашёл номера"));
    EXPECT_EQ(h.lots->known_sections(), std::vector<std::uint64_t>{node});
    // One editor for the whole run.
    EXPECT_EQ(h.targets("/lots/offerEdit").size(), 1U);
}

// The section's editor serves while it is at most 600 s old. The first lot's save comes
// 1.1 s after the editor loaded (the pacer's gap); the fake then moves the clock on so
// that the second lot starts at the given age.
struct EditorAge
    : Batch,
      ::testing::WithParamInterface<std::pair<std::chrono::milliseconds, std::size_t>> {};

TEST_P(EditorAge, ReusedUpTo600SecondsThenLoadedAgain) {
    const auto [age, loads] = GetParam();
    h.store.on_save([&, age = age](std::size_t n) {
        // Only the first save moves the clock. For an age of 600'000 ms it advances 598'900, which
        // with the 1'100 already passed makes exactly 600 s when the second lot starts.
        if (n == 0) h.clock().advance(age - std::chrono::milliseconds(1100));
    });
    // 1.1 s is eleven steps of 100 ms. One-second steps could not land on it, and the ages would
    // miss the limit they are meant to hit.
    const auto out =
        h.call("lots_create", new_lots(node, 2), {.step = std::chrono::milliseconds(100)});
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(h.targets("/lots/offerEdit").size(), loads);
}

// The limit is inclusive: at exactly 600 s the editor still serves, one millisecond later a second
// load is needed.
INSTANTIATE_TEST_SUITE_P(Ages, EditorAge,
                         ::testing::Values(std::pair{std::chrono::milliseconds(599'000), 1U},
                                           std::pair{std::chrono::milliseconds(600'000), 1U},
                                           std::pair{std::chrono::milliseconds(600'001), 2U}));

TEST_F(Batch, PleaseWaitBacksOffThenGivesUp) {
    // Saves are numbered from 0 across lots. Saves 0 to 3 are the four tries of the first lot;
    // save 4 is the second lot's and goes through, so giving up on one lot does not end the run.
    h.store.rate_limit_saves({0, 1, 2, 3});
    const auto out = create(2);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)["results"][0]["message"], "Zuvelo просит подождать: слишком много запросов");
    EXPECT_EQ((*out)["results"][1]["ok"], true);
    std::vector<std::uint64_t> waits;
    for (const auto& wait : h.payloads("lots-wait")) waits.push_back(wait.get<std::uint64_t>());
    // Four refusals bring three waits: the fourth ends the lot without another pause. The
    // journal's "3 раза" counts the waits.
    EXPECT_EQ(waits, (std::vector<std::uint64_t>{20, 40, 60}));
    EXPECT_TRUE(journal_has(", Zuvelo просил подождать 3 раза"));
    EXPECT_FALSE(journal_has(", лаунчер шёл медленнее"));
    // A run started inside the slow window says so.
    ASSERT_TRUE(create(1).ok());
    EXPECT_TRUE(journal_lines()[1].ends_with(
        ", лаунчер шёл медленнее после недавнего «подождите» от Zuvelo"));
}

TEST(BatchWords, TimesWord) {
    // Russian plural rule: "раза" after a last digit of 2 to 4, unless the last two digits are 12
    // to 14. So 22 gives "раза", but 112 and 13 give "раз".
    const struct {
        std::uint64_t count;
        const char* word;
    } cases[] = {{1, "раз"},   {5, "раз"},   {11, "раз"}, {21, "раз"},
                 {22, "раза"}, {112, "раз"}, {3, "раза"}, {13, "раз"}};
    for (const auto& c : cases) EXPECT_EQ(times_word(c.count), c.word) << c.count;
}

TEST_F(Batch, SectionWideRefusalFailsTheRestWithoutRequests) {
    // The refusal names fields[region], which new_lots does not fill in for any lot. Lots 3 and 4
    // therefore take over the second lot's message and field, unlike a refused summary, which
    // fails its own lot only.
    h.store.refuse_title("Новый лот 2", "fields[region]", "Выберите регион");
    const auto out = create(4);
    ASSERT_TRUE(out.ok());
    const auto& rows = (*out)["results"];
    EXPECT_EQ(rows[0]["ok"], true);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(rows[i]["message"], "Выберите регион");
        EXPECT_EQ(rows[i]["field"], "fields[region]");
    }
    // The fake keeps refused forms too: one for the first lot and one for the second. Lots 3 and 4
    // sent nothing.
    EXPECT_EQ(h.store.saved_forms().size(), 2U);
}

TEST_F(Batch, UnconfirmedSaveReloadsAReusedEditorOnly) {
    // Lot 1 loads the editor and its unconfirmed save fails it; lot 2 reuses the editor,
    // so its unconfirmed save brings a fresh editor and a second try.
    h.store.leave_unconfirmed({0, 2});
    auto out = create(1);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)["results"][0]["message"], "Zuvelo не подтвердил сохранение");
    EXPECT_EQ(journal_lines().front(), "Создано лотов: 0 из 1, ошибок 1");
    // No search without a created lot: only the snapshot read.
    EXPECT_EQ(h.trade_reads().size(), 1U);

    // Leaves just the second batch's requests to count: one editor load for its first lot and one
    // for the repeat.
    h.market.clear_log();
    out = create(2);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)["results"][1]["ok"], true);
    EXPECT_EQ(h.targets("/lots/offerEdit").size(), 2U);
}

TEST_F(Batch, EditorReloadedAfterTenMinutes) {
    // Each lot after the first waits two minutes, so the seventh outlives the editor.
    std::set<std::size_t> refused;
    for (std::size_t lot = 1; lot < 7; ++lot) {
        // The first lot takes save 0, then each lot takes four: for lot = 1 saves 1 to 3 are
        // refused and 4 passes, for lot = 6 saves 21 to 23 are refused and 24 passes. Three
        // refusals cost 20 + 40 + 60 = 120 s, so five such lots use up the editor's 600 s before
        // the seventh starts.
        for (std::size_t k = 0; k < 3; ++k) refused.insert(lot * 4 - 3 + k);
    }
    h.store.rate_limit_saves(refused);
    const auto out = create(7);
    ASSERT_TRUE(out.ok());
    for (const auto& row : (*out)["results"]) EXPECT_EQ(row["ok"], true);
    EXPECT_EQ(h.targets("/lots/offerEdit").size(), 2U);
}

TEST_F(Batch, StopDuringTheThirdLot) {
    h.store.on_save([&](std::size_t n) {
        // The stop arrives while the third lot's save is under way. That lot is finished, its
        // number included, and the fourth is not begun.
        if (n == 2) h.lots->stop.store(true);
    });
    const auto out = create(10);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)["results"].size(), 3U);
    EXPECT_EQ((*out)["stopped"], true);
    EXPECT_NE((*out)["results"][2]["offerId"], nullptr);
    EXPECT_EQ(journal_lines().front(), "Создано лотов: 3 из 10");
}

// Items for lots_bulk with consecutive ids. With the fixture's offers the range has to stay within
// 100 to 109.
JsonValue items_of(std::uint64_t first, std::size_t count) {
    JsonValue out = JsonValue::array();
    for (std::size_t i = 0; i < count; ++i) out.push_back({{"id", first + i}});
    return out;
}

// Each editor load and save of a bulk edit waits 1.1 s at the pacer: six changed lots make
// twelve paced requests, at least eleven gaps apart. At 1 s a gap the whole run, the first
// wait included, would fit in 12 s.
TEST_F(Batch, BulkRequestsAreAtLeast1100MsApart) {
    const auto started = h.clock().steady_now();
    // 100 ms steps, because the fixture's one-second step is too coarse to tell a gap of 1.1 s
    // from one of 1 s.
    const auto out = h.call("lots_bulk",
                            {{"items", items_of(100, 6)},
                             {"action", {{"type", "price"}, {"mode", "delta"}, {"value", 1}}}},
                            {.step = std::chrono::milliseconds(100)});
    ASSERT_TRUE(out.ok()) << out.error().message;
    const auto elapsed = h.clock().steady_now() - started;
    EXPECT_EQ(h.targets("/lots/offerSave").size() + h.targets("/lots/offerEdit").size(), 12U);
    EXPECT_GE(elapsed, std::chrono::milliseconds(11 * 1100));
}

TEST_F(Batch, PriceChangeUndoneByRestore) {
    const auto out =
        bulk(items_of(100, 5), {{"type", "price"}, {"mode", "percent"}, {"value", 10}});
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ((*out)["undoable"], true);
    const auto& rows = (*out)["results"];
    ASSERT_EQ(rows.size(), 5U);
    // "before" and "after" hold just the field that was changed, which is what the undo below
    // sends back.
    EXPECT_EQ(rows[0].dump(),
              R"({"id":100,"nodeId":12,"title":"Лот 100","ok":true,"skipped":false,)"
              R"("message":null,"before":[["price","10"]],"after":[["price","11"]]})");
    EXPECT_DOUBLE_EQ(h.store.find_offer(104)->price, 55);
    EXPECT_EQ(journal_lines().front(), "Массово изменена цена: 5 из 5");
    EXPECT_EQ(h.payloads("lots-bulk-item").size(), 5U);

    JsonValue undo = JsonValue::array();
    // For a restore the values travel with each item, taken from that row's "before", so the
    // action's own list of fields can stay empty.
    for (const auto& row : rows) undo.push_back({{"id", row["id"]}, {"restore", row["before"]}});
    const auto back = bulk(undo, {{"type", "restore"}, {"fields", JsonValue::array()}});
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)["undoable"], false);
    for (std::uint64_t id = 100; id < 105; ++id) {
        // The starting prices again: 10 for offer 100, up to 50 for offer 104.
        EXPECT_DOUBLE_EQ(h.store.find_offer(id)->price, 10.0 * static_cast<double>(id - 99));
    }
    EXPECT_EQ(journal_lines().front(), "Массово откачено: 5 из 5");
}

TEST_F(Batch, ActivityReadBackFailsAKeptLot) {
    // The store accepts the save but leaves offer 101 on. The save alone looks like a success, so
    // only reading the section back can fail the row.
    h.store.keep_active(101, true);
    const auto out = bulk(items_of(100, 3), {{"type", "deactivate"}});
    ASSERT_TRUE(out.ok());
    const auto& rows = (*out)["results"];
    EXPECT_EQ(rows[0]["ok"], true);
    EXPECT_EQ(rows[1]["ok"], false);
    EXPECT_EQ(rows[1]["message"], "Zuvelo оставил лот включённым");
    // The failed row still reports the value that was sent; an empty "active" means off.
    EXPECT_EQ(rows[1]["after"].dump(), R"([["active",""]])");
    EXPECT_EQ(journal_lines().front(), "Массово выключено: 2 из 3, ошибок 1");
    // One read of the section for all three lots.
    EXPECT_EQ(h.trade_reads().size(), 1U);
}

TEST_F(Batch, PleaseWaitReloadsTheFormAndGivesUpAfterFour) {
    // The first lot is refused at save 0 and passes at save 1. Saves 2 to 5 are the four tries of
    // the second lot, after which it is given up.
    h.store.rate_limit_saves({0, 2, 3, 4, 5});
    const auto out = bulk(items_of(100, 2), {{"type", "price"}, {"mode", "delta"}, {"value", 1}});
    ASSERT_TRUE(out.ok());
    const auto& rows = (*out)["results"];
    EXPECT_EQ(rows[0]["ok"], true);
    EXPECT_EQ(rows[1]["message"], "Zuvelo долго просит подождать, повторите чуть позже");
    EXPECT_EQ(rows[1]["before"].dump(), R"([["price","20"]])");
    // A fresh form for every attempt: 2 for the first lot, 4 for the second.
    EXPECT_EQ(h.targets("/lots/offerEdit").size(), 6U);
    // The change is worked out on the form loaded for each try, and the refused try was not
    // applied: 10 becomes 11, not 12.
    EXPECT_DOUBLE_EQ(h.store.find_offer(100)->price, 11);
}

TEST_F(Batch, CancelDuringTheThirdItem) {
    h.store.on_save([&](std::size_t n) {
        if (n == 2) h.lots->stop.store(true);
    });
    const auto out = bulk(items_of(100, 10), {{"type", "price"}, {"mode", "set"}, {"value", 7}});
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)["results"].size(), 3U);
    EXPECT_EQ((*out)["stopped"], true);
    // The closing event sets done to the total even after a stop, so the number of lots handled
    // has to be read from the rows: here 3, not 10.
    EXPECT_EQ(h.payloads("lots-progress").back().dump(),
              R"({"done":10,"total":10,"stage":"done"})");
    EXPECT_EQ(journal_lines().front(), "Массово изменена цена: 3 из 10, остановлено");
}

// lots_create and lots_bulk share lots_cancel's flag: while one runs the other is refused
// before any request, and its stop is left alone.
TEST_F(Batch, OneBatchAtATime) {
    const core::AppError busy{core::ErrorKind::Conflict,
                              "Лоты уже меняются: дождитесь конца или остановите"};
    // Called while the first batch's first save is at the marketplace, which answers none
    // meanwhile: a call that went there would not answer.
    const auto answer = [this](std::string_view name, JsonValue args) {
        auto call = h.start(name, std::move(args));
        // This waits in real time, not on the virtual clock. A call that gets stuck turns into an
        // Internal error, which fails the comparison with the expected refusal further down.
        if (call.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return CommandResult(AppError{ErrorKind::Internal, "no answer while a batch runs"});
        }
        return *call.get();
    };
    std::vector<CommandResult> during;  // what the second batches answered
    h.store.on_save([&](std::size_t n) {
        if (n != 0) return;
        // Set before the other two calls on purpose: if a refused batch cleared the flag, the
        // first one would go on to its second lot.
        h.lots->stop.store(true);  // lots_cancel during the first lot
        during.push_back(answer("lots_create", new_lots(node, 1)));
        during.push_back(
            answer("lots_bulk", {{"items", items_of(100, 1)}, {"action", {{"type", "activate"}}}}));
    });
    const auto first = create(2);
    h.store.on_save({});
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_EQ(during.size(), 2U);
    for (const auto& refused : during) {
        EXPECT_EQ(refused, CommandResult(busy))
            << (refused.ok() ? refused->dump() : refused.error().message);
    }
    // The first batch kept its stop: one lot, then it ended.
    EXPECT_EQ((*first)["results"].size(), 1U);
    EXPECT_EQ((*first)["stopped"], true);
    EXPECT_EQ(h.store.saved_forms().size(), 1U);
    // The running mark is dropped when a batch ends, even a stopped one, and both commands are
    // accepted again.
    EXPECT_FALSE(h.lots->batch_running.load());
    EXPECT_TRUE(create(1).ok());
    EXPECT_TRUE(bulk(items_of(100, 1), {{"type", "activate"}}).ok());
}

TEST_F(Batch, DeleteIsNeverUndoable) {
    const auto out = bulk(items_of(100, 2), {{"type", "delete"}});
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)["undoable"], false);
    // Nothing is kept from a deleted lot, so the row has no values that a restore could send.
    EXPECT_EQ((*out)["results"][0]["before"].dump(), "[]");
    EXPECT_FALSE(h.store.find_offer(100));
    EXPECT_FALSE(h.store.find_offer(101));
}

TEST_F(Batch, BadArgumentsRefusedBeforeAnyRequest) {
    try {
        (void)bulk(items_of(100, 1), {{"type", "Price"}});
        // Reached only if the misspelt type was accepted; type names are matched with their letter
        // case. The try block is there because the refusal's text is checked too, not just its
        // type.
        FAIL() << "accepted";
    } catch (const BridgeRefusal& refusal) {
        EXPECT_TRUE(refusal.text().starts_with("invalid args `action` for command `lots_bulk`: "))
            << refusal.text();
    }
    EXPECT_THROW(bulk(JsonValue::parse(R"([{"id":-1}])"), {{"type", "delete"}}), BridgeRefusal);
    EXPECT_TRUE(h.market.log().empty());
}

}  // namespace
}  // namespace zl::app
