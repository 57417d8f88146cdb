// accounts_create and accounts_cancel against the fake marketplace's offer store, on the
// virtual clock: forms, merges, the marketplace's "please wait", stops, history, journal.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "accounts/plan.hpp"
#include "desktop/accounts/accounts.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/lots/tests/lots_fixture.hpp"
#include "zuvelo/editor.hpp"

namespace zl::app {
namespace {

using core::AppError;
using core::ErrorKind;
using testing::LotsHarness;

constexpr std::uint64_t node = 12;       // auto-delivery in its editor
constexpr std::uint64_t bare_node = 34;  // none

// Builds a lot in the shape the import page sends. Its existing field is null, which asks for a
// new offer.
JsonValue new_lot(std::uint64_t key, std::string title, std::vector<std::string> secrets) {
    // The form is a list of name and value pairs, not an object.
    JsonValue values = JsonValue::array(
        {JsonValue::array({"fields[summary][ru]", title}), JsonValue::array({"price", "150"})});
    JsonValue fingerprints = JsonValue::array();
    for (const auto& secret : secrets) {
        // Only the login counts for the fingerprint: d:3 gives d, and a secret without a colon,
        // such as b, is taken whole because find returns npos.
        fingerprints.push_back(accounts::account_fingerprint(secret.substr(0, secret.find(':'))));
    }
    return {{"key", key},         {"title", title},      {"values", values},
            {"secrets", secrets}, {"existing", nullptr}, {"fingerprints", fingerprints}};
}

// Keeps the form values of a new lot, although they go unused when the secrets are added to an
// existing offer.
JsonValue to_existing(std::uint64_t key, std::string title, std::uint64_t offer,
                      std::vector<std::string> secrets) {
    JsonValue lot = new_lot(key, std::move(title), std::move(secrets));
    lot["existing"] = offer;
    return lot;
}

JsonValue request(std::uint64_t section, JsonValue lots, bool deactivate = false) {
    return {{"request",
             {{"nodeId", section},
              {"game", "Dota 2"},
              {"section", "Аккаунты"},
              {"deactivateAfterSale", deactivate},
              {"lots", std::move(lots)}}}};
}

// Sets up a signed-in seller, two marketplace sections and an empty history. Section 12 has
// auto-delivery and section 34 has none. Requests run through the real command, and the tests then
// compare what the fake store saved, what the events and journal say, and what the history holds
// in memory and on disk.
struct Upload : ::testing::Test {
    void SetUp() override {
        accounts = std::make_shared<AccountsState>();
        accounts->path = h.app().folders().data / "accounts.json";
        h.app().states().manage(accounts);
        register_accounts_commands(h.table, h.app());
        fakes::FakeSection section{node, "Аккаунты", 101, testing::offers(100, 2)};
        section.auto_delivery = true;
        // Left untidy on purpose, with blank lines and stray spaces, so that a merge has something
        // to trim. It reads as the two secrets a and b.
        section.offers[0].secrets = "  a  \n\n b \n";
        section.offers[0].auto_delivery = true;
        h.store.put_section(section);
        h.store.put_section({bare_node, "Предметы", 102, testing::offers(200, 1)});
        h.sign_in();
    }

    CommandResult create(JsonValue args) {
        return h.call("accounts_create", std::move(args), {.step = std::chrono::seconds(1)});
    }
    // The messages come newest first, so front() is the summary of the latest run.
    std::vector<std::string> journal_lines() {
        std::vector<std::string> out;
        for (const auto& entry : h.journal()) out.push_back(entry.message);
        return out;
    }
    JournalLevel last_level() { return h.journal().front().level; }
    // Valid only after at least one save, since back() needs a stored form.
    std::string last_save() { return h.store.saved_forms().back(); }

    LotsHarness h;
    std::shared_ptr<AccountsState> accounts;
};

// The first case is wrong in two ways, with no section and no lots, and the section error wins,
// which fixes the order of the checks. The third goes one lot over the limit of 1000.
TEST_F(Upload, RequestChecksInOrder) {
    JsonValue thousand = JsonValue::array();
    for (std::uint64_t i = 0; i < 1000; ++i) thousand.push_back(new_lot(i, "Лот", {"u:p"}));
    JsonValue over = thousand;
    over.push_back(new_lot(1000, "Лот", {"u:p"}));
    const struct {
        std::uint64_t node;
        JsonValue lots;
        AppError error;
    } cases[] = {
        {0, JsonValue::array(), {ErrorKind::Invalid, "Не выбран раздел"}},
        {node, JsonValue::array(), {ErrorKind::Invalid, "Нечего создавать"}},
        {node, over, {ErrorKind::Invalid, "За раз можно создать до 1000 лотов"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(create(request(c.node, c.lots)), CommandResult(c.error));
    }
    // These refusals come before the marketplace is contacted at all.
    EXPECT_TRUE(h.market.log().empty());
    // 1000 pass the checks: signed out, the session check is the next to answer.
    ASSERT_TRUE(h.AuthHarness::call("auth_logout").ok());
    // An Unauthorized answer is the proof that exactly 1000 lots are allowed, because the count
    // check would have answered before the session check.
    EXPECT_EQ(create(request(node, thousand)),
              CommandResult(AppError{ErrorKind::Unauthorized, "Сессия не найдена"}));
}

TEST_F(Upload, RequestReaders) {
    // Stops after the secrets, so existing is missing from the positional form and the lot is
    // refused. The next value has it as an explicit null and is long enough.
    JsonValue four = JsonValue::array({1, "Лот", JsonValue::array(), JsonValue::array({"a"})});
    JsonValue five = JsonValue::array({1, "Лот", JsonValue::array(), JsonValue::array(), nullptr});
    JsonValue three_strings = new_lot(1, "Лот", {"a:b"});
    // A form entry must be a pair, so three strings are refused.
    three_strings["values"].push_back(JsonValue::array({"x", "y", "z"}));
    JsonValue no_fingerprints = new_lot(1, "Лот", {"a:b"});
    no_fingerprints.erase("fingerprints");
    no_fingerprints.erase("existing");
    // A request that cannot be read throws BridgeRefusal, unlike the checks above, which come back
    // as an ordinary error result.
    EXPECT_THROW(create(request(node, JsonValue::array({four}))), BridgeRefusal);
    EXPECT_THROW(create(request(node, JsonValue::array({three_strings}))), BridgeRefusal);
    // Uses the lot that is valid, so that the missing game is the only reason for the refusal.
    JsonValue four_keys = request(node, JsonValue::array({five}));
    four_keys["request"].erase("game");
    EXPECT_THROW(create(four_keys), BridgeRefusal);
    EXPECT_TRUE(h.market.log().empty());
    // Five values (no fingerprints) and an object without fingerprints read.
    EXPECT_TRUE(create(request(node, JsonValue::array({five, no_fingerprints}))).ok());
}

TEST_F(Upload, ThreeLotsReportedRecordedAndJournalled) {
    // The existing offer already holds b, so of b and c:2 only one secret is new. With the two of
    // the new lot the run adds three accounts, the number that the journal and the batch must both
    // show.
    const auto out = create(request(node, JsonValue::array({
                                              to_existing(7, "Лот 100", 100, {"b", "c:2"}),
                                              new_lot(8, "Аккаунт Steam", {"d:3", "e:4"}),
                                          })));
    ASSERT_TRUE(out.ok()) << out.error().message;
    const auto& results = (*out)["results"];
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].dump(),
              R"({"key":7,"title":"Лот 100","ok":true,"appended":true,"accounts":1,)"
              R"("offerId":100,"message":null})");
    EXPECT_EQ(results[1]["accounts"], 2);
    // The final answer has the new offer's number, although the event sent during the run did not.
    const auto created = results[1]["offerId"].get<std::uint64_t>();
    const auto offer = h.store.find_offer(created);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->title, "Аккаунт Steam");
    EXPECT_EQ(offer->secrets, "d:3\ne:4");
    EXPECT_TRUE(offer->auto_delivery);
    EXPECT_FALSE(offer->active);  // saved switched off
    // "b" was there already: the merged lines, trimmed, blank ones gone.
    EXPECT_EQ(h.store.find_offer(100)->secrets, "a\nb\nc:2");
    // One event goes out per lot, while the run is still going.
    const auto events = h.payloads("accounts-item");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["offerId"], nullptr);  // found only after the run
    EXPECT_EQ(journal_lines().front(),
              "Выгрузка аккаунтов в «Dota 2 · Аккаунты»: лотов 2 из 2, аккаунтов 3");
    EXPECT_EQ(last_level(), JournalLevel::Success);
    EXPECT_EQ(h.lots->known_sections(), std::vector<std::uint64_t>{node});
    {
        // The history is shared with the command handlers, so it is read under its mutex. The
        // block ends the lock before the file check.
        std::lock_guard lock(accounts->mutex);
        ASSERT_EQ(accounts->history.batches.size(), 1u);
        const auto& batch = accounts->history.batches[0];
        EXPECT_EQ(batch.accounts, 3u);
        EXPECT_EQ(batch.failed, 0u);
        EXPECT_EQ(batch.at, market::unix_now(h.clock()));
        ASSERT_EQ(batch.lots.size(), 2u);
        EXPECT_EQ(batch.lots[1].offerId, created);
        // Four accounts become known, b, c, d and e, although only three were added: a secret that
        // was already in the offer is still remembered.
        EXPECT_EQ(accounts->history.known.size(), 4u);
    }
    EXPECT_TRUE(std::filesystem::exists(accounts->path));
}

TEST_F(Upload, SecretsMergeIntoAnExistingOffer) {
    // Lines " a ", "", " b " and the secrets b, c, c: a, b and c are saved, one added.
    h.store.put_section([] {
        fakes::FakeSection s{node, "Аккаунты", 101, testing::offers(100, 1)};
        s.auto_delivery = true;
        s.offers[0].secrets = " a \n\n b ";
        return s;
    }());
    const auto out =
        create(request(node, JsonValue::array({to_existing(1, "Лот 100", 100, {"b", "c", "c"})})));
    ASSERT_TRUE(out.ok());
    // Of b, c and c only one line is new, as b is in the offer and the second c repeats the first.
    EXPECT_EQ((*out)["results"][0]["accounts"], 1);
    EXPECT_EQ(h.store.find_offer(100)->secrets, "a\nb\nc");
    // The saved form also has to keep auto-delivery switched on, not just carry the secrets.
    EXPECT_NE(last_save().find("auto_delivery=on"), std::string::npos);

    // Every secret already there: ok, nothing added, no save; still recorded.
    const std::size_t saves = h.store.saved_forms().size();
    const auto again =
        create(request(node, JsonValue::array({to_existing(2, "Лот 100", 100, {"c", "a"})})));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["results"][0].dump(),
              R"({"key":2,"title":"Лот 100","ok":true,"appended":true,"accounts":0,)"
              R"("offerId":100,"message":null})");
    EXPECT_EQ(h.store.saved_forms().size(), saves);
    std::lock_guard lock(accounts->mutex);
    // The second run gets a batch of its own even though it added nothing, because its lot
    // succeeded.
    EXPECT_EQ(accounts->history.batches.size(), 2u);
    EXPECT_TRUE(accounts->history.known.contains(accounts::account_fingerprint("a")));
}

TEST_F(Upload, EachSavedLotIsOnFileBeforeTheNextOneStarts) {
    // What a restart would read if the program died while lot n is at the marketplace: the
    // lots before it in the batch, and their accounts with lot n's own as known (the
    // marketplace may have stored it).
    const JsonValue three =
        JsonValue::array({new_lot(1, "Первый", {"a:1"}), new_lot(2, "Второй", {"b:2", "c:3"}),
                          new_lot(3, "Третий", {"d:4"})});
    // One copy of the file per save, taken while the marketplace is handling that save.
    std::vector<accounts::ImportHistory> on_file;
    // The hook fires in the middle of a save, so whatever is on disk then was written before the
    // lot went out. A missing file counts as an empty history.
    h.store.on_save([&](std::size_t) {
        accounts::ImportHistory read;
        if (std::filesystem::exists(accounts->path)) {
            auto parsed = accounts::read_import_history(testing::read_file(accounts->path));
            EXPECT_TRUE(parsed.ok());
            if (parsed.ok()) read = std::move(parsed).value();
        }
        on_file.push_back(std::move(read));
    });
    const auto out = create(request(node, three));
    // Clears the hook, which refers to local variables of this test.
    h.store.on_save({});
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(on_file.size(), 3u);
    // The accounts expected on file during each save: those of the earlier lots plus those of the
    // lot being sent.
    const std::vector<std::vector<std::string>> known_before = {
        {"a"}, {"a", "b", "c"}, {"a", "b", "c", "d"}};
    for (std::size_t lot = 0; lot < 3; ++lot) {
        SCOPED_TRACE(lot);
        const auto& file = on_file[lot];
        // The equal size, together with the lookups below, rules out accounts of later lots that
        // have not been sent.
        EXPECT_EQ(file.known.size(), known_before[lot].size());
        for (const auto& login : known_before[lot]) {
            EXPECT_TRUE(file.known.contains(accounts::account_fingerprint(login))) << login;
        }
        // One batch that grows lot by lot.
        ASSERT_EQ(file.batches.size(), lot == 0 ? 0u : 1u);
        if (lot > 0) {
            EXPECT_EQ(file.batches[0].lots.size(), lot);
            // The first lot brings 1 account and the second 2, so the batch shows 1 during the
            // second save and 3 during the third.
            EXPECT_EQ(file.batches[0].accounts, lot == 1 ? 1u : 3u);
        }
    }
    // The finished run: one batch of three lots, the new lots' numbers found.
    std::lock_guard lock(accounts->mutex);
    ASSERT_EQ(accounts->history.batches.size(), 1u);
    EXPECT_EQ(accounts->history.batches[0].lots.size(), 3u);
    EXPECT_EQ(accounts->history.batches[0].accounts, 4u);
    // The offer numbers of new lots are filled in after the last save, so the file has to be
    // written once more at the end, as the comparison below confirms.
    EXPECT_TRUE(accounts->history.batches[0].lots[2].offerId.has_value());
    EXPECT_EQ(accounts->history.known.size(), 4u);
    auto final_file = accounts::read_import_history(testing::read_file(accounts->path));
    ASSERT_TRUE(final_file.ok());
    EXPECT_EQ(final_file.value(), accounts->history);
}

// The second lot aims at an offer without auto-delivery and fails before anything is sent. The
// saved lot must stay on file, with the failure added to its batch.
TEST_F(Upload, AFailedLotAfterASavedOneKeepsTheBatch) {
    const auto out = create(request(node, JsonValue::array({
                                              new_lot(1, "Первый", {"a:1"}),
                                              to_existing(2, "Лот 200", 200, {"b:2"}),
                                          })));
    ASSERT_TRUE(out.ok());
    auto file = accounts::read_import_history(testing::read_file(accounts->path));
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(file.value().batches.size(), 1u);
    EXPECT_EQ(file.value().batches[0].lots.size(), 1u);
    EXPECT_EQ(file.value().batches[0].failed, 1u);
    // Only a is known. Nothing was sent for b, so it can be uploaded again without a warning.
    EXPECT_EQ(file.value().known.size(), 1u);
}

// A save the marketplace may have stored leaves its accounts known; one it refused leaves
// them as they were before (a known account keeps its earlier time).
TEST_F(Upload, AccountsStayKnownUnlessTheMarketplaceRefusedTheSave) {
    using Arrange = std::function<void(LotsHarness&, const std::string& title, std::size_t save)>;
    // The two flags are separate because a lot can fail and yet leave its accounts known: with a
    // lost answer or a server error nobody can tell whether the offer was stored, and forgetting
    // the accounts could lead to selling them twice.
    const struct {
        const char* name;
        Arrange arrange;
        bool ok;
        bool known;
    } cases[] = {
        {"saved", [](LotsHarness&, const std::string&, std::size_t) {}, true, true},
        {"the answer is lost",
         [](LotsHarness& h, const std::string&, std::size_t save) { h.store.lose_answers({save}); },
         false, true},
        {"a field refused",
         [](LotsHarness& h, const std::string& title, std::size_t) {
             h.store.refuse_title(title, "price", "Укажите цену");
         },
         false, false},
        {"not confirmed",
         [](LotsHarness& h, const std::string&, std::size_t save) {
             h.store.leave_unconfirmed({save});
         },
         false, false},
        {"please wait four times",
         [](LotsHarness& h, const std::string&, std::size_t save) {
             // Covers the first attempt and its three retries, so the lot runs out of attempts
             // with each save refused.
             h.store.rate_limit_saves({save, save + 1, save + 2, save + 3});
         },
         false, false},
        {"please wait, then saved",
         [](LotsHarness& h, const std::string&, std::size_t save) {
             // The first refusal must not take away the accounts for good, since the retry sends
             // them again and succeeds.
             h.store.rate_limit_saves({save});
         },
         true, true},
        // Last: the marketplace's saves fail from here on.
        {"the server fails",
         [](LotsHarness& h, const std::string&, std::size_t) {
             h.market.page("POST", "/lots/offerSave", [](const fakes::Request&) {
                 return fakes::fault_response(fakes::MarketFault::ServerError);
             });
         },
         false, true},
    };
    // The cases share one store and one history, so each uses its own title and logins to avoid
    // meeting leftovers of the case before.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string title = "Лот " + std::to_string(i);
        const std::string fresh = "new" + std::to_string(i);
        const std::string earlier = "old" + std::to_string(i);
        std::size_t batches = 0;
        {
            std::lock_guard lock(accounts->mutex);
            // Gives one login an old time, 5, which tells apart an entry that was put back from
            // one that was stamped anew.
            accounts->history.known[accounts::account_fingerprint(earlier)] = 5;
            batches = accounts->history.batches.size();
        }
        // Saves are numbered from zero, so the count of saved forms so far is the number of the
        // next one.
        c.arrange(h, title, h.store.saved_forms().size());
        const auto out = create(
            request(node, JsonValue::array({new_lot(1, title, {fresh + ":1", earlier + ":2"})})));
        ASSERT_TRUE(out.ok());
        EXPECT_EQ((*out)["results"][0]["ok"], c.ok);
        auto file = accounts::read_import_history(testing::read_file(accounts->path));
        ASSERT_TRUE(file.ok());
        const auto& known = file.value().known;
        EXPECT_EQ(known.contains(accounts::account_fingerprint(fresh)), c.known);
        // The old entry was placed in memory only; finding it in the file shows that the run wrote
        // the file, whether or not the lot succeeded.
        ASSERT_TRUE(known.contains(accounts::account_fingerprint(earlier)));
        // A refused save must restore the time 5 exactly. Removing the entry would lose an account
        // known from earlier, and keeping the new time would claim an upload that never took
        // place.
        EXPECT_EQ(known.at(accounts::account_fingerprint(earlier)) != 5, c.known);
        // A lot that may have been stored leaves known accounts but no batch, because only
        // confirmed lots are listed.
        EXPECT_EQ(file.value().batches.size(), batches + (c.ok ? 1 : 0));
        std::lock_guard lock(accounts->mutex);
        // Memory and disk must agree after every outcome, including a rollback.
        EXPECT_EQ(accounts->history, file.value());
    }
}

TEST_F(Upload, EditorsWithoutAutoDelivery) {
    const auto out = create(request(bare_node, JsonValue::array({
                                                   new_lot(1, "Новый", {"u:p"}),
                                                   to_existing(2, "Лот 200", 200, {"u:p"}),
                                               })));
    ASSERT_TRUE(out.ok());
    // A new lot blames the section and an existing one blames the offer, so the seller can tell
    // which of the two lacks auto-delivery.
    EXPECT_EQ((*out)["results"][0]["message"], "В этом разделе Zuvelo нет автовыдачи");
    EXPECT_EQ((*out)["results"][1]["message"], "У этого лота нет автовыдачи");
    // Set on a failure too: it says the lot was meant for an existing offer, not that secrets were
    // added.
    EXPECT_EQ((*out)["results"][1]["appended"], true);
    EXPECT_TRUE(h.store.saved_forms().empty());
    // The total counts the lots tried, and the error count is added to the line only when there
    // are failures.
    EXPECT_EQ(journal_lines().front(),
              "Выгрузка аккаунтов в «Dota 2 · Аккаунты»: лотов 0 из 2, аккаунтов 0, ошибок 2");
    EXPECT_EQ(last_level(), JournalLevel::Warn);
    // Nothing succeeded: no history, no file, no remembered section.
    EXPECT_TRUE(accounts->history.batches.empty());
    EXPECT_FALSE(std::filesystem::exists(accounts->path));
    EXPECT_TRUE(h.lots->known_sections().empty());
}

TEST_F(Upload, DeactivateAfterSaleOnlyWhereTheEditorHasIt) {
    // The request asks for the option both times and only the editor differs. A form without the
    // field must not gain it, or the marketplace would receive something its editor never offered.
    for (const bool has : {false, true}) {
        fakes::FakeSection s{node, "Аккаунты", 101, {}};
        s.auto_delivery = true;
        s.deactivate_after_sale = has;
        h.store.put_section(s);
        ASSERT_TRUE(
            create(request(node, JsonValue::array({new_lot(1, "Лот", {"u:p"})}), true)).ok());
        EXPECT_EQ(last_save().find("deactivate_after_sale") != std::string::npos, has) << has;
        if (has) {
            EXPECT_NE(last_save().find("deactivate_after_sale=on"), std::string::npos);
        }
    }
}

TEST_F(Upload, PleaseWaitThreeTimesThenSaved) {
    // The first three saves are refused and the fourth, the last one allowed, goes through.
    h.store.rate_limit_saves({0, 1, 2});
    const auto out = create(request(node, JsonValue::array({new_lot(1, "Лот", {"u:p"})})));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)["results"][0]["ok"], true);
    std::vector<std::uint64_t> waits;
    for (const auto& wait : h.payloads("lots-wait")) waits.push_back(wait.get<std::uint64_t>());
    // The pause grows by 20 with each refusal, and the page is told of each one through a
    // lots-wait event.
    EXPECT_EQ(waits, (std::vector<std::uint64_t>{20, 40, 60}));
    // Each retry loads the editor again.
    EXPECT_EQ(h.targets("/lots/offerEdit").size(), 4u);
}

TEST_F(Upload, PleaseWaitFourTimesFailsTheLot) {
    // Here the limit hits the loading of the editor instead of the save, and the same retry count
    // applies.
    h.store.rate_limit_editors({0, 1, 2, 3});
    const auto out = create(request(node, JsonValue::array({new_lot(1, "Лот", {"u:p"})})));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)["results"][0]["message"], "Zuvelo просит подождать: слишком много запросов");
    // Four attempts but three waits: after the last refusal the lot fails at once, as no retry
    // would follow another pause.
    EXPECT_EQ(h.payloads("lots-wait").size(), 3u);
}

// The stop flag is looked at between lots, so a lot already being saved is finished and reported.
// Stopping during the first of three gives one result, and stopping during the last gives all
// three with stopped false, since nothing was left to skip.
TEST_F(Upload, CancelStopsBeforeTheNextLot) {
    const JsonValue three =
        JsonValue::array({new_lot(1, "Первый", {"a:1"}), new_lot(2, "Второй", {"b:2"}),
                          new_lot(3, "Третий", {"c:3"})});
    const struct {
        const char* name;
        // Counts saves from the start of the case, not from the start of the test.
        std::optional<std::size_t> stop_at_save;  // none: during the first section read
        std::size_t results;
        bool stopped;
        const char* journal;
        JournalLevel level;
    } cases[] = {
        {"snapshot", std::nullopt, 0, true,
         "Выгрузка аккаунтов в «Dota 2 · Аккаунты»: лотов 0 из 0, аккаунтов 0, остановлено",
         JournalLevel::Success},
        {"first lot", 0, 1, true,
         "Выгрузка аккаунтов в «Dota 2 · Аккаунты»: лотов 1 из 1, аккаунтов 1, остановлено",
         JournalLevel::Success},
        {"last lot", 2, 3, false,
         "Выгрузка аккаунтов в «Dota 2 · Аккаунты»: лотов 3 из 3, аккаунтов 3",
         JournalLevel::Success},
    };
    // The store numbers its saves across all cases, so each case adds this offset: after the
    // first-lot case it is 1, and the last-lot case waits for save 3.
    std::size_t saves_before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> armed{true};
        // The armed flag makes the stop fire at the first read only, even if the section is read
        // again later in the run.
        h.store.on_trade_read([&](std::uint64_t) {
            if (!c.stop_at_save && armed.exchange(false)) accounts->stop.store(true);
        });
        h.store.on_save([&](std::size_t number) {
            if (c.stop_at_save && number == saves_before + *c.stop_at_save) {
                accounts->stop.store(true);
            }
        });
        // A cancel before the run does not stop it: the run clears the flag.
        ASSERT_TRUE(h.call("accounts_cancel").ok());
        const std::size_t batches = accounts->history.batches.size();
        const auto out = create(request(node, three));
        ASSERT_TRUE(out.ok());
        EXPECT_EQ((*out)["results"].size(), c.results);
        EXPECT_EQ((*out)["stopped"], c.stopped);
        EXPECT_EQ(journal_lines().front(), c.journal);
        EXPECT_EQ(last_level(), c.level);
        // The run stopped during the first read tried no lot and so must leave no batch.
        EXPECT_EQ(accounts->history.batches.size(), batches + (c.results > 0 ? 1 : 0));
        saves_before = h.store.saved_forms().size();
        // Both hooks are dropped before the loop goes on, because they refer to variables of this
        // pass, such as armed.
        h.store.on_trade_read({});
        h.store.on_save({});
    }
}

TEST_F(Upload, ASecondRunIsRefusedWhileOneRuns) {
    // Pretends that an upload is in progress and that the seller has already asked it to stop.
    accounts->running.store(true);
    accounts->stop.store(true);
    // The request itself is invalid, with section 0 and no lots, yet the answer is Conflict: the
    // running check comes before the request checks, and before the stop flag is cleared.
    EXPECT_EQ(create(request(0, JsonValue::array())),
              CommandResult(AppError{ErrorKind::Conflict, "Выгрузка аккаунтов уже идёт"}));
    // The running upload's cancel is left as it was.
    EXPECT_TRUE(accounts->stop.load());
    accounts->running.store(false);
    EXPECT_TRUE(create(request(node, JsonValue::array({new_lot(1, "Лот", {"u:p"})}))).ok());
    // A finished run has to release the flag, or the next upload would be refused; the second
    // create proves that it can start.
    EXPECT_FALSE(accounts->running.load());
    EXPECT_TRUE(create(request(node, JsonValue::array({new_lot(2, "Лот 2", {"v:q"})}))).ok());
}

TEST_F(Upload, AFailedHistoryWriteIsJournalled) {
    // The parent of this path is made a regular file below, so the history cannot be written
    // there.
    accounts->path = h.app().folders().data / "accounts.json" / "inside";
    std::filesystem::create_directories(h.app().folders().data);
    testing::write_file(h.app().folders().data / "accounts.json", "x");
    const auto out = create(request(node, JsonValue::array({new_lot(1, "Лот", {"u:p"})})));
    ASSERT_TRUE(out.ok());
    // The offer is on the marketplace whatever happens to the history, so the lot still counts as
    // a success.
    EXPECT_EQ((*out)["results"][0]["ok"], true);
    const auto entries = h.journal();
    ASSERT_GE(entries.size(), 2u);
    // The run's summary is newest and comes first; the write error was logged just before it.
    EXPECT_EQ(entries[1].level, JournalLevel::Error);
    EXPECT_NE(entries[1].message.find("accounts.json"), std::string::npos);
    EXPECT_EQ(accounts->history.known.size(), 1u);  // kept in memory for the next write
}

}  // namespace
}  // namespace zl::app
