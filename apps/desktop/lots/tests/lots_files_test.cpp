// The two lots files: the remembered sections across start-ups, account switches and
// lots_remember, and the cached listing that lots_cached hands out.
#include <filesystem>

#include <cmath>
#include <limits>

#include "desktop/lots/lots_json.hpp"
#include "desktop/lots/lots_list.hpp"
#include "desktop/lots/tests/lots_fixture.hpp"
#include "desktop/session/account_switch.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/startup/setup.hpp"

namespace zl::app {
namespace {

namespace fs = std::filesystem;
using testing::AppHarness;
using testing::LotsHarness;
using testing::read_file;
using testing::write_file;

// Runs one light command against an app that has no command harness. The table is rebuilt on each
// call, so whatever must last between calls lives in the app's states. The name must belong to an
// entry with a light handler, because entry.light is dereferenced without a check.
CommandResult call_light(AppContext& app, std::string_view name, JsonValue args) {
    CommandTable table{command_specs()};
    register_lots_commands(table, app);
    auto entry = table.find(name);
    CommandContext ctx(std::string(name), entry.spec, CallBody{false, std::move(args), {}}, {},
                       "main", app.states(), app.events());
    return (*entry.light)(ctx);
}

// A fresh harness per case writes the file first and then runs setup_app, since the sections are
// read during start-up. The expected list is ascending and without repeats, so [30,5,30] must come
// out as {5, 30}.
TEST(LotsFiles, StartUpReadsTheRememberedSections) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::vector<std::uint64_t> known;
        // Whether start-up is expected to leave lots.json.bad behind. A missing file and an
        // unusable one both give no sections, and this is what tells them apart.
        bool set_aside;
    };
    const Case cases[] = {
        {"repeats collapse", R"({"sections":[30,5,30]})", {5, 30}, false},
        {"other keys are skipped", R"({"sections":[1],"more":{"x":[]}})", {1}, false},
        {"positional form", R"([[4,2]])", {2, 4}, false},
        {"no file", std::nullopt, {}, false},
        {"null sections", R"({"sections":null})", {}, true},
        {"empty array", "[]", {}, true},
        {"not JSON", "sections: 5", {}, true},
        {"byte-order mark", "\xEF\xBB\xBF{\"sections\":[1]}", {}, true},
        {"sections twice", R"({"sections":[1],"sections":[2]})", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        // With nullopt nothing is written, so the file is absent rather than empty.
        if (c.file) write_file(h.data_file("lots.json"), *c.file);
        ASSERT_TRUE(setup_app(h.app, SetupSeams{}).ok());
        EXPECT_EQ(h.app.states().get<LotsState>()->known_sections(), c.known);
        // An unusable file is kept aside for the seller, never silently replaced.
        EXPECT_EQ(fs::exists(h.data_file("lots.json.bad")), c.set_aside);
        // A usable file must stay byte for byte as it was: collapsing repeats happens in memory
        // and is not written back at start-up.
        if (c.file && !c.set_aside) {
            EXPECT_EQ(read_file(h.data_file("lots.json")), *c.file);
        }
    }
}

TEST(LotsFiles, RememberWritesOnlyWhenTheSetGrows) {
    AppHarness h;
    // The spaces and the repeated 30 are deliberate: a rewrite would give compact, sorted text, so
    // comparing with this string shows whether the file was touched at all.
    const std::string kept = R"({ "sections": [30, 5, 30] })";
    write_file(h.data_file("lots.json"), kept);
    ASSERT_TRUE(setup_app(h.app, SetupSeams{}).ok());

    // Zero is answered with null like a real section but is not remembered. 30 is already in the
    // set read at start-up, so neither call may write.
    EXPECT_EQ(*call_light(h.app, "lots_remember", {{"nodeId", 0}}), JsonValue(nullptr));
    EXPECT_EQ(*call_light(h.app, "lots_remember", {{"nodeId", 30}}), JsonValue(nullptr));
    EXPECT_EQ(read_file(h.data_file("lots.json")), kept) << "nothing new: the file stays";

    // 7 is new, so the set {5, 30} becomes {5, 7, 30} and the whole file is written again, sorted
    // and without the old spacing.
    EXPECT_EQ(*call_light(h.app, "lots_remember", {{"nodeId", 7}}), JsonValue(nullptr));
    EXPECT_EQ(read_file(h.data_file("lots.json")), R"({"sections":[5,7,30]})");
    // No temporary file may remain beside the real one after the write.
    EXPECT_FALSE(fs::exists(h.data_file("lots.json.tmp")));
}

// The data folder holds the sections of whoever is signed in, and a switch puts the leaving
// account's file into that account's own folder. Going 1, 2, 1 checks both directions: 5 is put
// away and comes back, and 9 is added to it.
TEST(LotsFiles, RememberedSectionsFollowTheAccountThatIsSignedIn) {
    AppHarness h;
    core::Runtime runtime{h.clock};
    // The app gets a plain pointer, so the runtime has to stay alive while switches run on it.
    h.app.set_runtime(&runtime);
    h.app.states().manage(std::make_shared<SettingsState>(h.data_file("settings.json"),
                                                          autopilot::default_settings()));
    // setup_app is not called in this test, so the states are put in place by hand.
    h.app.states().manage(std::make_shared<LotsState>(h.app.folders().data));
    core::MemorySecretStore store;
    // block_on returns when the switch has finished, so the files can be checked right after. The
    // ASSERT leaves just this lambda on failure, and the test body goes on.
    auto sign_in = [&](std::uint64_t id) {
        auto switched = core::block_on(runtime, [&]() -> Task<bool> {
            auto result = co_await switch_account_with_lots(h.app, store, id);
            co_return result.ok();
        });
        ASSERT_TRUE(switched);
    };
    auto remember = [&](std::uint64_t node) {
        ASSERT_TRUE(call_light(h.app, "lots_remember", {{"nodeId", node}}).ok());
    };

    sign_in(1);
    remember(5);
    sign_in(2);
    remember(7);
    // The 5 of account 1 must not leak into account 2's set.
    EXPECT_EQ(read_file(h.data_file("lots.json")), R"({"sections":[7]})");
    EXPECT_EQ(read_file(account_folder(h.app.folders().data, 1) / "lots.json"),
              R"({"sections":[5]})");
    sign_in(1);
    remember(9);
    EXPECT_EQ(read_file(h.data_file("lots.json")), R"({"sections":[5,9]})");
    EXPECT_EQ(read_file(account_folder(h.app.folders().data, 2) / "lots.json"),
              R"({"sections":[7]})");
    runtime.shutdown();
}

TEST(LotsFiles, CachedListingIsTheSignedInAccountsOnly) {
    // The file holds sections before lots while the command answers lots first, so a match shows
    // the answer is written anew from the parsed records and not copied.
    const std::string view_part =
        R"("sections":[{"nodeId":5,"gameId":null,"game":null,"region":null,"name":"n",)"
        R"("scanned":true,"error":null}],"lots":[{"id":1,"nodeId":5,"title":"t","server":null,)"
        R"("side":null,"price":2.5,"currency":"₽","amount":null,"auto":false,"active":true}])";
    struct Case {
        const char* name;
        bool stored_session;
        std::string file;  // "%KEY%" is the account key of the stored session
        // True when the listing is expected, false when the answer is null.
        bool shown;
    };
    const Case cases[] = {
        {"own cache", true,
         R"({"key":"%KEY%","fetched_at":20,"full_at":10,)" + view_part + R"(,"marks":{"5":"m"}})",
         true},
        {"extra top-level key", true,
         R"({"x":1,"key":"%KEY%","fetched_at":20,"full_at":10,)" + view_part + R"(,"marks":{}})",
         true},
        {"no stored session", false,
         R"({"key":"%KEY%","fetched_at":20,"full_at":10,)" + view_part + R"(,"marks":{}})", false},
        {"another account", true,
         R"({"key":"000000000000000000000000","fetched_at":20,"full_at":10,)" + view_part +
             R"(,"marks":{}})",
         false},
        {"no marks", true, R"({"key":"%KEY%","fetched_at":20,"full_at":10,)" + view_part + "}",
         false},
        {"cut short", true, R"({"key":"%KEY%","fetched_at":20)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LotsHarness h;
        const std::string key = market::account_key(h.key());
        // No sign-in is made here: the stored session alone tells the command whose cache it may
        // show.
        if (c.stored_session) {
            ASSERT_TRUE(
                h.secrets
                    ->write(session_entry, serialize_stored_session(StoredSession{h.key(), "ua"}))
                    .ok());
        }
        std::string file = c.file;
        // Cases without the placeholder are written as they stand.
        if (const auto at = file.find("%KEY%"); at != std::string::npos) file.replace(at, 5, key);
        write_file(h.lots->cache_path(), file);

        auto cached = h.call("lots_cached");
        // An unusable or foreign cache is not an error: the command succeeds with null.
        ASSERT_TRUE(cached.ok()) << cached.error().message;
        if (c.shown) {
            EXPECT_EQ(cached->dump(),
                      R"({"lots":[{"id":1,"nodeId":5,"title":"t","server":null,)"
                      R"("side":null,"price":2.5,"currency":"₽","amount":null,)"
                      R"("auto":false,"active":true}],"sections":[{"nodeId":5,)"
                      R"("gameId":null,"game":null,"region":null,"name":"n",)"
                      R"("scanned":true,"error":null}],"fetchedAt":20,"fullAt":10})");
        } else {
            EXPECT_EQ(*cached, JsonValue(nullptr));
        }
        EXPECT_EQ(read_file(h.lots->cache_path()), file) << "reading never changes the file";
    }
}

// What the interface receives is the record's compact form, value for value.
TEST(LotsFiles, ListingValueMatchesTheCompactWriter) {
    // The values cover what two writers could render differently: quotes and a newline, Cyrillic,
    // a whole-number price, an amount of 0 beside an absent one, and a fullAt of 0.
    market::LotsView view;
    view.lots.push_back({1, 5, "Лот \"1\"\n", std::nullopt, "A", 150, "₽", 7, true, false});
    view.lots.push_back({2, 5, "", "EU", std::nullopt, 99.5, "$", std::nullopt, false, true});
    view.lots.push_back({3, 6, "x", std::nullopt, std::nullopt, 0.1, "€", 0, false, true});
    view.sections.push_back({5, 101, "Игра", "Европа", "Аккаунты", true, std::nullopt});
    view.sections.push_back({6, std::nullopt, std::nullopt, std::nullopt, "Раздел 6", false,
                             "Zuvelo ответил кодом 503"});
    view.fetchedAt = 1700000001;
    view.fullAt = 0;
    std::string compact;
    market::serialize_lots_view(compact, view);
    EXPECT_EQ(core::record_to_ordered(view).dump(), compact);
}

// The listing's events are written as text straight from the records: byte for byte what
// the value they stand for writes, at the edges of numbers and strings too.
TEST(LotsFiles, WrittenEventTextMatchesTheValue) {
    const double inf = std::numeric_limits<double>::infinity();
    // Signed zero, the smallest subnormal and exponents of both signs test number formatting.
    // Infinities and NaN have no JSON number, so the text writer must treat them just as dump()
    // does.
    const double prices[] = {150,    99.5,    0.1,  0,    -0.0,   1e15,
                             1e16,   1e17,    1e-4, 1e-5, 1.5e-7, 123456.78,
                             5e-324, 1.7e308, -42,  inf,  -inf,   std::nan("")};
    // The control-character string is given its length, 4, because it starts with a zero byte and
    // would otherwise end up empty.
    const std::string titles[] = {
        "",           "Лот \"1\"",  "a\\b/c",      std::string("\x00\x01\x1f\x7f", 4),
        "\b\f\n\r\t", "€ 😀 \u2028", "<b>&amp;</b>"};
    std::vector<market::LotItem> lots;
    // Counting down from the largest unsigned value catches a writer that passes ids through a
    // signed type.
    std::uint64_t id = std::numeric_limits<std::uint64_t>::max();
    for (const double price : prices) {
        for (const auto& title : titles) {
            // Braced lists are evaluated left to right, so the fields after id-- see the lowered
            // id. The first lot has id 18446744073709551615, but its amount comes from ...614: not
            // divisible by 3, so 614, and it is even, so auto is true.
            lots.push_back({id--, 5, title, title.empty() ? std::nullopt : std::optional(title),
                            std::nullopt, price, "₽",
                            id % 3 ? std::optional(id % 1000) : std::nullopt, id % 2 == 0,
                            id % 5 != 0});
        }
    }
    std::vector<market::SectionView> sections;
    // Each title goes through a section with its optional fields mostly filled and is followed by
    // one where they are absent.
    for (const auto& title : titles) {
        sections.push_back({7, 101, title, std::nullopt, title, true, title});
        sections.push_back({8, std::nullopt, std::nullopt, "Европа", "x", false, std::nullopt});
    }
    std::string lots_text;
    append_ordered_text(lots_text, lots);
    EXPECT_EQ(lots_text, ordered_value(lots).dump());
    std::string sections_text;
    append_ordered_text(sections_text, sections);
    EXPECT_EQ(sections_text, ordered_value(sections).dump());
    // The lowest 64-bit value has no positive counterpart, which breaks writers that negate first.
    for (const std::int64_t at :
         {std::int64_t{0}, std::int64_t{1700000001}, std::numeric_limits<std::int64_t>::min()}) {
        std::string text;
        append_ordered_text(text, at);
        EXPECT_EQ(text, ordered_value(at).dump());
    }
    // An empty list must still produce its brackets.
    const std::vector<market::LotItem> none;
    std::string empty;
    append_ordered_text(empty, none);
    EXPECT_EQ(empty, "[]");
}

}  // namespace
}  // namespace zl::app
