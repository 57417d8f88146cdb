// Raising lots by hand through the command against the fake marketplace.
#include "desktop/lots/tests/lots_fixture.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/profile.hpp"

namespace zl::app {
namespace {

using testing::LotsHarness;

using testing::json_answer;

// Checks the command lots_raise from its arguments to the posted form, the journal and the cached
// pages. Each test signs in, may put the profile page into the client's page cache, and then
// raises; afterwards it looks at the forms the fake store received, at the journal entries and at
// whether the cached page is gone. The page has to be dropped after a failed post too. Only a
// successful raise is journalled, and a refusal for being early is a normal result that carries
// the wait.
struct Raising : ::testing::Test {
    void SetUp() override {
        h.store.put_section({12, "Аккаунты", 101, testing::offers(100, 1)});
        h.sign_in();
    }

    // Hands out a copy of the session's client, so it may only be called after the sign-in. The
    // tests rely on copies sharing one page cache: a page loaded through one copy is looked up
    // through another.
    market::MarketClient client() { return *h.slots().session->client; }
    // The path has no leading slash, because this is the form under which the page cache knows the
    // page.
    std::string profile_path() const {
        return "users/" + std::to_string(h.market.account().user_id) + "/";
    }
    // The profile page sits in the client's page cache.
    void cache_profile() {
        // A read begun at the instant of an earlier drop would not be kept.
        h.clock().advance(std::chrono::seconds(1));
        auto read = h.run(market::load_profile_lots(client(), h.market.account().user_id));
        ASSERT_TRUE(read.ok());
        // Makes sure the page really is cached. Without this a later check that it is gone would
        // pass for nothing.
        ASSERT_TRUE(client().pages().cached_page(profile_path()));
    }
    std::vector<JournalEntry> journal() {
        return h.app().states().get<Automation>()->local_entries();
    }
    // The default ids 7 and 9 match no section of the fixture; the form is built from the
    // arguments alone.
    CommandResult raise(JsonValue node_ids = {7, 9}) {
        return h.call("lots_raise", {{"gameId", 41}, {"nodeIds", std::move(node_ids)}});
    }

    LotsHarness h;
};

TEST_F(Raising, ARaisePostsTheFormAndIsJournalled) {
    cache_profile();
    const auto raised = raise();
    ASSERT_TRUE(raised.ok()) << raised.error().message;
    EXPECT_EQ(raised->dump(), R"({"raised":true,"wait":null,"message":"Предложения подняты"})");
    // The first id is sent twice, as node_id and again in the list, and each id gets its own
    // node_ids[] field with the brackets percent-encoded.
    EXPECT_EQ(h.store.raise_forms(),
              std::vector<std::string>{"game_id=41&node_id=7&node_ids%5B%5D=7&node_ids%5B%5D=9"});
    const auto entries = journal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].area, JournalArea::Raise);
    EXPECT_EQ(entries[0].level, JournalLevel::Success);
    EXPECT_EQ(entries[0].message, "Лоты подняты вручную");
    // The journal entry is the one event the page is told of.
    EXPECT_EQ(h.names(), std::vector<std::string>{"automation-entry"});
    EXPECT_FALSE(client().pages().cached_page(profile_path())) << "the next profile read is fresh";
}

TEST_F(Raising, ARefusalForBeingEarlyTellsTheWaitAndIsNotJournalled) {
    h.store.answer_raise(json_answer(R"({"msg":"Подождите 5 минут.","error":1})"));
    const auto refused = raise();
    // Being early is no error for the command: it succeeds with raised false, so the caller can
    // read the wait.
    ASSERT_TRUE(refused.ok());
    // The 5 minutes in the marketplace's text become 300 seconds, and the text itself is passed on
    // unchanged.
    EXPECT_EQ(refused->dump(), R"({"raised":false,"wait":300,"message":"Подождите 5 минут."})");
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(h.names().empty()) << "no event: the wait goes to the caller only";
}

TEST_F(Raising, FailedPostsRejectAndStillDropTheCachedPages) {
    struct Case {
        const char* name;
        fakes::Response answer;
        core::ErrorKind kind;
    };
    const Case cases[] = {
        {"not JSON", fakes::Response::text(200, "<html>oops</html>", "text/html"),
         core::ErrorKind::Parse},
        {"JSON but no object", json_answer("[1]"), core::ErrorKind::Parse},
        {"too many requests", fakes::fault_response(fakes::MarketFault::RateLimit),
         core::ErrorKind::Network},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated for each case because the failure before it dropped the page.
        cache_profile();
        h.store.answer_raise(c.answer);
        const auto failed = raise();
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().kind, c.kind);
        // After a failed post it is unknown whether the lots moved, so the cached profile cannot
        // be relied on.
        EXPECT_FALSE(client().pages().cached_page(profile_path()));
    }
    EXPECT_TRUE(journal().empty());
}

TEST_F(Raising, NothingToRaiseRejectsAfterTakingItsSlot) {
    // Remembers the pacer's last request time. The clock then moves by a second, so that a slot
    // taken by the command shows as a different time.
    const auto before = h.app().states().get<Automation>()->pacer().snapshot().last_request;
    h.clock().advance(std::chrono::seconds(1));
    const auto refused = raise(JsonValue::array());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::Rejected);
    EXPECT_EQ(refused.error().message, "Нет разделов для поднятия");
    EXPECT_TRUE(h.store.raise_forms().empty());
    // The empty list is refused only after the pacer has given the command its slot, so the last
    // request time moves although no form was posted.
    EXPECT_NE(h.app().states().get<Automation>()->pacer().snapshot().last_request, before);
}

TEST_F(Raising, SectionIdsMustBeWholeNumbers) {
    // A string in place of the list, a string among the ids, a negative id and a fraction. A
    // single wrong id spoils the whole list, so 7 is not raised alone.
    for (const JsonValue& bad :
         {JsonValue("7"), JsonValue{7, "9"}, JsonValue{-1}, JsonValue{1.5}}) {
        // Bad arguments do not come back as a failed result: the refusal is thrown before the
        // command's own work, hence the catch. Only the beginning of the text is compared, because
        // the rest depends on the value.
        try {
            (void)raise(bad);
            ADD_FAILURE() << "accepted " << bad.dump();
        } catch (const BridgeRefusal& refusal) {
            EXPECT_TRUE(refusal.text().starts_with(
                "invalid args `nodeIds` for command `lots_raise`: invalid "))
                << refusal.text();
        }
    }
    EXPECT_TRUE(h.store.raise_forms().empty());
}

}  // namespace
}  // namespace zl::app
