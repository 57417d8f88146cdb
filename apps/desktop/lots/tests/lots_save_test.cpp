// Saving and deleting lots through the editor's commands against the fake marketplace's
// offer store, with their journal lines, the server's recheck and the lot bindings of the
// automations.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <string>

#include "autopilot/validate_settings.hpp"
#include "desktop/lots/lots_save.hpp"
#include "desktop/lots/tests/lots_fixture.hpp"
#include "desktop/settings/settings.hpp"

namespace zl::app {
namespace {

using core::AppError;
using core::ErrorKind;
using testing::LotsHarness;

// [[name, value], ...] as the interface sends a form.
JsonValue pairs(const std::vector<std::pair<std::string, std::string>>& fields) {
    JsonValue out = JsonValue::array();
    // An array of pairs rather than an object keeps the order of the fields and would let a name
    // occur twice.
    for (const auto& [name, value] : fields) out.push_back(JsonValue::array({name, value}));
    return out;
}

// Each test starts signed in, with section 12 holding offers 100 and 101. Tests that need a
// signed-out session or a fresh journal build a harness of their own instead of using h.
struct Saving : ::testing::Test {
    void SetUp() override {
        h.store.put_section({12, "Аккаунты", 101, testing::offers(100, 2)});
        h.sign_in();
    }

    // The offer's form as the editor gives it, with some values changed.
    JsonValue form_of(std::uint64_t offer, std::vector<std::pair<std::string, std::string>> set) {
        const auto editor = h.call("lots_editor", {{"offerId", offer}});
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. On failure the form continues as an empty array, so only the values in
        // `set` are sent.
        EXPECT_TRUE(editor.ok());
        JsonValue values = editor.ok() ? (*editor)["values"] : JsonValue::array();
        // A name the editor already gave is overwritten in place, and any other is appended. For
        // example, {"price", "42.5"} replaces the offer's price and leaves the other fields as the
        // editor sent them.
        for (auto& [name, value] : set) {
            bool found = false;
            for (auto& pair : values) {
                if (pair[0] == name) {
                    pair[1] = value;
                    found = true;
                }
            }
            if (!found) values.push_back(JsonValue::array({name, value}));
        }
        return values;
    }

    CommandResult save(JsonValue values) { return h.call("lots_save", {{"values", values}}); }

    // The journal gives its newest entry first, so expected lists in these tests read from the
    // last action back to the first.
    std::vector<std::string> journal_lines() {
        std::vector<std::string> out;
        for (const auto& entry : h.journal()) out.push_back(entry.message);
        return out;
    }

    LotsHarness h;
};

TEST_F(Saving, AFormWithoutItsSectionIsNeverSent) {
    // A second harness that never signs in. The fixture's own h is signed in, so it could not show
    // that the form is checked before the session.
    LotsHarness signed_out;
    const std::string csrf = signed_out.market.account().csrf_token;
    // An empty text sends the node_id pair with a blank value, while nullopt leaves the pair out
    // altogether. Both must end in the same refusal.
    const struct {
        const char* name;
        std::optional<std::string> node;
    } refused[] = {{"leading space", " 12"},
                   {"letters", "12a"},
                   {"zero", "0"},
                   {"empty", ""},
                   {"missing", std::nullopt}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        JsonValue values = pairs({{"csrf_token", csrf}, {"offer_id", "0"}, {"price", "5"}});
        if (c.node) values.push_back(JsonValue::array({"node_id", *c.node}));
        // Refused before the session is asked for.
        EXPECT_EQ(signed_out.call("lots_save", {{"values", values}}),
                  CommandResult(AppError{ErrorKind::Invalid, "В форме нет раздела"}));
    }
    // None of the five forms caused a request of any kind, not even one to open a session.
    EXPECT_TRUE(signed_out.market.log().empty());

    // A leading plus is accepted as the same number, although a leading space is refused above.
    // The offer_id of 0 asks for a new lot, so both passes create one.
    for (const char* node : {"12", "+12"}) {
        SCOPED_TRACE(node);
        const auto saved = save(pairs({{"csrf_token", csrf},
                                       {"node_id", node},
                                       {"offer_id", "0"},
                                       {"price", "5"},
                                       {"fields[summary][ru]", "Новый"}}));
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        EXPECT_EQ((*saved)["done"], true);
    }
}

TEST_F(Saving, ValuesMustBePairsOfTwoTexts) {
    // In turn: no array at all, a number in place of a text, a pair with one element, and a pair
    // with three.
    const JsonValue wrong[] = {
        JsonValue("x"),
        JsonValue::array({JsonValue::array({"price", 5})}),
        JsonValue::array({JsonValue::array({"price"})}),
        JsonValue::array({JsonValue::array({"price", "5", "6"})}),
    };
    for (const JsonValue& values : wrong) {
        SCOPED_TRACE(values.dump());
        // Arguments of the wrong shape are thrown as a BridgeRefusal, unlike a missing section,
        // which comes back as an AppError inside the result. Reaching the line after the call
        // therefore means the shape was let through.
        try {
            (void)save(values);
            ADD_FAILURE() << "accepted";
        } catch (const BridgeRefusal& refusal) {
            EXPECT_TRUE(
                refusal.text().starts_with("invalid args `values` for command `lots_save`: "))
                << refusal.text();
        }
    }
    // Counts this one path instead of expecting an empty log, since the fixture has signed in on
    // the same market.
    EXPECT_EQ(h.market.count("/lots/offerSave"), 0u);
}

TEST_F(Saving, AConfirmedSaveIsJournalledRememberedAndRechecked) {
    const auto saved =
        save(form_of(100, {{"price", "42.5"}, {"fields[summary][ru]", " Новое имя "}}));
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    // Comparing the whole text also pins the null error and the empty errors list, and would catch
    // an extra key.
    EXPECT_EQ(saved->dump(), R"({"done":true,"error":null,"errors":[]})");
    const auto offer = h.store.find_offer(100);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->price, 42.5);
    // The section of a confirmed save is remembered both in memory and in its file, so both are
    // checked.
    EXPECT_EQ(h.lots->known_sections(), std::vector<std::uint64_t>{12});
    EXPECT_EQ(testing::read_file(h.lots->known_path()), R"({"sections":[12]})");
    const auto entries = h.journal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].area, JournalArea::Lots);
    EXPECT_EQ(entries[0].level, JournalLevel::Success);
    // The title was sent with spaces around it, and the journal shows it trimmed.
    EXPECT_EQ(entries[0].message, "Сохранён лот «Новое имя»");
    // The recheck is awaited here so that the call for lot 100 is already recorded before the
    // later saves can add theirs.
    ASSERT_TRUE(h.await_remote_calls(1));

    // A new lot, and an existing one switched off: no recheck for either.
    const auto created = save(form_of(101, {{"offer_id", "0"}, {"fields[summary][ru]", "Ещё"}}));
    ASSERT_TRUE(created.ok());
    // Being switched off is sent as an empty `active`. The later "on" works whether or not the
    // editor lists the field for an inactive offer, because form_of appends what it does not find.
    const auto off = save(form_of(101, {{"active", ""}}));
    ASSERT_TRUE(off.ok());
    EXPECT_FALSE(h.store.find_offer(101)->active);
    // The next one that is switched on is the second recheck.
    ASSERT_TRUE(save(form_of(101, {{"active", "on"}})).ok());
    ASSERT_TRUE(h.await_remote_calls(2));
    EXPECT_EQ(h.remote_calls(), (std::vector<nlohmann::json>{
                                    {{"name", "lots.recheck"}, {"args", {{"lotIds", {100}}}}},
                                    {{"name", "lots.recheck"}, {"args", {{"lotIds", {101}}}}}}));
    // Newest first: 101 switched on, 101 switched off, the new lot, then 100. An offer_id of 0 is
    // what turns «Сохранён» into «Создан».
    EXPECT_EQ(journal_lines(),
              (std::vector<std::string>{"Сохранён лот «Лот 101»", "Сохранён лот «Лот 101»",
                                        "Создан лот «Ещё»", "Сохранён лот «Новое имя»"}));
}

TEST_F(Saving, AnUnconfirmedSaveResolvesWithTheFieldErrorsAndLeavesNoTrace) {
    const auto refused = save(form_of(100, {{"price", ""}}));
    // ok() says only that the command got an answer. Whether the lot was saved is told by `done`,
    // with the reasons listed per field in `errors`.
    ASSERT_TRUE(refused.ok()) << refused.error().message;
    EXPECT_EQ(refused->dump(),
              R"({"done":false,"error":null,"errors":[["price","Укажите цену"]]})");
    EXPECT_TRUE(h.journal().empty());
    EXPECT_TRUE(h.lots->known_sections().empty());
    EXPECT_EQ(h.store.find_offer(100)->price, 10);
}

TEST_F(Saving, ALotWithoutATitleIsNamedSo) {
    // A title of spaces alone is trimmed to nothing, which selects the substitute wording in the
    // journal.
    ASSERT_TRUE(save(form_of(100, {{"fields[summary][ru]", "  "}})).ok());
    EXPECT_EQ(journal_lines(), std::vector<std::string>{"Сохранён лот «без названия»"});
}

// Settings in which lot 100 may be bound.
autopilot::Settings bound_settings(bool rent, bool nft, bool skipped) {
    autopilot::Settings tree = autopilot::default_settings();
    if (rent) {
        autopilot::RentLot lot;
        lot.lot_id = 100;
        lot.node_id = 12;
        lot.title = "Аренда";
        lot.product_id = 5;
        lot.hours = 3;
        tree.rent.lots.push_back(lot);
    }
    if (nft) {
        autopilot::NftLot lot;
        lot.lot_id = 100;
        lot.title = "NFT";
        lot.slug = "cap-1";
        tree.telegram.gifts.nfts.push_back(lot);
    }
    // Deliberately includes an id other than 100, so a test can tell removing one entry from
    // clearing the list. Validation puts these in ascending order, giving {7, 100}.
    if (skipped) tree.telegram.skipped_lots = {100, 7};
    // A second rental lot that stays.
    autopilot::RentLot other;
    // It shares section, product and hours with lot 100, so an unlink that matched on anything but
    // the lot id would remove it too.
    other.lot_id = 555;
    other.node_id = 12;
    other.title = "Другая";
    other.product_id = 5;
    other.hours = 3;
    tree.rent.lots.push_back(other);
    return tree;
}

TEST_F(Saving, DeletingUnbindsTheLotFromTheAutomations) {
    // `unbound` is true only where a rental or NFT binding is lost. Dropping an id from the
    // skipped list changes the settings but earns no journal line.
    const struct {
        const char* name;
        bool rent, nft, skipped;
        bool unbound;  // an automation lost a binding
    } cases[] = {
        {"rental and NFT", true, true, false, true},
        {"only skipped", false, false, true, false},
        {"bound nowhere", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness per case, so the posted forms, events and journal lines counted below
        // belong to one deletion.
        LotsHarness d;
        d.store.put_section({12, "Аккаунты", 101, testing::offers(100, 1)});
        d.sign_in();
        auto start = autopilot::validate_settings(bound_settings(c.rent, c.nft, c.skipped));
        ASSERT_TRUE(start.ok()) << start.error().message;
        replace_settings(*d.settings, start.value());
        const auto settings_path = d.settings->path();
        // With the file gone beforehand, its presence after the command proves that the deletion
        // wrote it.
        std::filesystem::remove(settings_path);

        const auto deleted = d.call("lots_delete", {{"offerId", 100}});
        ASSERT_TRUE(deleted.ok()) << deleted.error().message;
        EXPECT_EQ((*deleted)["done"], true);
        EXPECT_FALSE(d.store.find_offer(100));
        const auto posted = d.store.saved_forms();
        ASSERT_EQ(posted.size(), 1u);
        // A deletion travels as an ordinary offer form with a `deleted=1` field, posted once.
        EXPECT_NE(posted[0].find("&deleted=1"), std::string::npos) << posted[0];

        const autopilot::Settings now = snapshot_settings(*d.settings);
        EXPECT_TRUE(now.telegram.gifts.nfts.empty());
        EXPECT_EQ(now.telegram.skipped_lots,
                  c.skipped ? std::vector<std::uint64_t>{7} : std::vector<std::uint64_t>{});
        ASSERT_EQ(now.rent.lots.size(), 1u);
        EXPECT_EQ(now.rent.lots[0].lot_id, 555u);
        // Written whatever was bound, and announced with it.
        ASSERT_TRUE(std::filesystem::exists(settings_path));
        auto stored = autopilot::read_settings_from_text(testing::read_file(settings_path));
        ASSERT_TRUE(stored.ok());
        // The file, read back through the settings parser, must equal the tree in memory, so the
        // two cannot drift apart after an unlink.
        EXPECT_EQ(stored.value(), now);
        EXPECT_EQ(d.payloads("settings-updated").size(), 1u);

        std::vector<std::string> lines;
        for (const auto& entry : d.journal()) lines.push_back(entry.message);
        if (c.unbound) {
            // The unlink line stands above the deletion line, so it was written after it.
            EXPECT_EQ(lines, (std::vector<std::string>{"Удалённые лоты отвязаны от плагинов",
                                                       "Удалён лот «Лот 100»"}));
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{"Удалён лот «Лот 100»"});
        }
    }
}

TEST_F(Saving, AnUnconfirmedDeletionLeavesTheSettingsAlone) {
    // The HTTP status is 200 and the refusal is in the body, so the command has to read `done`
    // before it touches the settings.
    h.market.fail_next(fakes::Response::text(200, R"({"done":false,"error":"Нельзя удалить"})",
                                             "application/json"),
                       1, "/lots/offerSave");
    replace_settings(*h.settings, bound_settings(true, false, false));
    const auto deleted = h.call("lots_delete", {{"offerId", 100}});
    ASSERT_TRUE(deleted.ok());
    EXPECT_EQ(deleted->dump(), R"({"done":false,"error":"Нельзя удалить","errors":[]})");
    EXPECT_EQ(snapshot_settings(*h.settings).rent.lots.size(), 2u);
    // replace_settings changes only the copy in memory, so a file here could only have come from
    // the refused deletion.
    EXPECT_FALSE(std::filesystem::exists(h.settings->path()));
    EXPECT_TRUE(h.journal().empty());
    // 404 is an offer id that no section holds, not a status. An unknown lot is an AppError, while
    // a refused deletion is a result with `done` false.
    EXPECT_EQ(h.call("lots_delete", {{"offerId", 404}}),
              CommandResult(AppError{ErrorKind::Rejected, "Лот не найден."}));
}

TEST_F(Saving, ASettingsSaveRacingAnUnlinkLosesNeitherChange) {
    replace_settings(*h.settings, bound_settings(true, false, false));
    // This copy is taken before the unlink and still lists lot 100, so the unlink has to work on
    // the tree the save leaves behind.
    autopilot::Settings edited = snapshot_settings(*h.settings);
    edited.rent.warn_minutes = 42;
    // Both wait behind a held lock, the save first.
    auto held = h.run(h.settings->replacement_lock().lock());
    auto saving = boost::asio::co_spawn(
        h.runtime.executor(), testing::boxed(settings_save(*h.settings, h.app().events(), edited)),
        boost::asio::use_future);
    // The runtime has several threads: let the save queue first before the unlink starts.
    while (h.settings->replacement_lock().waiting() < 1) std::this_thread::yield();
    auto unlinking = boost::asio::co_spawn(
        h.runtime.executor(), unlink_deleted_lots(h.app(), {100}), boost::asio::use_future);
    while (h.settings->replacement_lock().waiting() < 2) std::this_thread::yield();
    // The save must go first. In the opposite order its copy would predate the unlink and be
    // refused as a conflict, as the next test shows.
    held.release();
    ASSERT_TRUE(testing::finish_on_virtual_clock(h.clock(), std::move(saving))->ok());
    testing::finish_on_virtual_clock(h.clock(), std::move(unlinking));

    const autopilot::Settings now = snapshot_settings(*h.settings);
    // 42 comes from the save and the single remaining lot from the unlink. Either one working from
    // an old copy would lose the other's change.
    EXPECT_EQ(now.rent.warn_minutes, 42u);
    ASSERT_EQ(now.rent.lots.size(), 1u);
    EXPECT_EQ(now.rent.lots[0].lot_id, 555u);
    auto stored = autopilot::read_settings_from_text(testing::read_file(h.settings->path()));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value(), now);
}

// The page's copy read before a deletion must not put the deleted lot back when it is
// saved after it: the save is refused as a conflict, the deletion stands, and a save from a
// copy read afterwards goes through with the seller's change.
TEST_F(Saving, ACopyReadBeforeADeletionCannotBringTheLotBack) {
    auto start = autopilot::validate_settings(bound_settings(false, false, true));
    ASSERT_TRUE(start.ok()) << start.error().message;
    replace_settings(*h.settings, start.value());
    autopilot::Settings stale = snapshot_settings(*h.settings);
    ASSERT_EQ(stale.telegram.skipped_lots, (std::vector<std::uint64_t>{7, 100}));

    ASSERT_TRUE(h.call("lots_delete", {{"offerId", 100}}).ok());
    ASSERT_EQ(snapshot_settings(*h.settings).telegram.skipped_lots, std::vector<std::uint64_t>{7});
    // Kept as raw text so that the refused save can be shown to leave the file unchanged to the
    // byte.
    const std::string file_after_delete = testing::read_file(h.settings->path());

    stale.rent.warn_minutes = 42;  // the seller's own change on the old copy
    // Hides the fixture's save() inside this test: it stores a whole settings tree instead of
    // sending a lot form, and waits for the outcome before returning.
    auto save = [&](autopilot::Settings tree) {
        return testing::finish_on_virtual_clock(
                   h.clock(), boost::asio::co_spawn(h.runtime.executor(),
                                                    testing::boxed(settings_save(
                                                        *h.settings, h.app().events(), tree)),
                                                    boost::asio::use_future))
            .value();
    };
    const CommandResult refused = save(stale);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Conflict);
    EXPECT_EQ(refused.error().message,
              "Настройки успели измениться: загрузите их заново и повторите изменение");
    EXPECT_EQ(snapshot_settings(*h.settings).telegram.skipped_lots, std::vector<std::uint64_t>{7});
    EXPECT_EQ(testing::read_file(h.settings->path()), file_after_delete);

    // The edit is the same as on the stale copy, so its success shows that the age of the copy
    // caused the conflict and not the changed value.
    autopilot::Settings fresh = snapshot_settings(*h.settings);
    fresh.rent.warn_minutes = 42;
    const CommandResult saved = save(fresh);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    const autopilot::Settings now = snapshot_settings(*h.settings);
    EXPECT_EQ(now.telegram.skipped_lots, std::vector<std::uint64_t>{7});
    EXPECT_EQ(now.rent.warn_minutes, 42u);
}

}  // namespace
}  // namespace zl::app
