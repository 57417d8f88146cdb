// Peeking into a game's general chat through the command against the fake marketplace.
#include <functional>

#include "desktop/chat/tests/chat_fixture.hpp"
#include "desktop/journal/pacing.hpp"
#include "tools/fakes/market/fake_market.hpp"

namespace zl::app {
namespace {

using namespace std::chrono_literals;
using fakes::FakeChatMessage;
using testing::ChatHarness;

// Compared as text, which fixes the field order too and requires an empty list for the messages
// rather than null.
constexpr std::string_view no_chat =
    R"({"exists":false,"total":0,"hidden":0,"mineVisible":false,"mineHidden":false,"messages":[]})";

// Signs in before each test, since a peek without a session is refused before it reads anything.
struct PromoPeekTest : ::testing::Test {
    void SetUp() override { h.sign_in(); }

    // Carries the signed-in account's id, the id by which the peek is expected to recognise its
    // own messages.
    FakeChatMessage own(std::uint64_t id, bool blocked = false) const {
        return {id, h.user(), "seller", "Куплю золото " + std::to_string(id), blocked};
    }
    // The author id is derived from the message id, so each of these messages has a different
    // author.
    static FakeChatMessage other(std::uint64_t id, bool blocked = false) {
        return {id, 7000 + id, "user" + std::to_string(id), "Привет " + std::to_string(id),
                blocked};
    }
    static std::vector<FakeChatMessage> others(std::uint64_t first, std::size_t count) {
        return fakes::numbered_messages(first, count);
    }
    // Keeps the order of the answer, so comparing the ids also checks that they run from oldest to
    // newest.
    static std::vector<std::uint64_t> shown_ids(const JsonValue& peek) {
        std::vector<std::uint64_t> out;
        for (const auto& message : peek["messages"]) out.push_back(message["id"]);
        return out;
    }

    ChatHarness h;
};

TEST_F(PromoPeekTest, CountsFlagsAndTheLastVisibleMessages) {
    using Messages = std::vector<FakeChatMessage>;
    // Takes the front part by value and returns the extended copy, so calls can be nested to
    // append several parts.
    auto with = [](Messages front, const Messages& back) {
        front.insert(front.end(), back.begin(), back.end());
        return front;
    };
    // Two windows are at work. mine_visible looks at the ten newest messages, blocked ones
    // included, while the list holds the last eight unblocked ones. With an own message 1 followed
    // by 2 to 10, the own one is tenth newest, so the flag is true although the list starts at 3;
    // one more message pushes it out. The hidden count and mine_hidden cover the whole chat.
    const struct {
        const char* name;
        Messages messages;
        std::uint64_t total;
        std::uint64_t hidden;
        bool mine_visible;
        bool mine_hidden;
        std::vector<std::uint64_t> shown;
    } cases[] = {
        {"no messages", {}, 0, 0, false, false, {}},
        {"twelve visible", others(1, 12), 12, 0, false, false, {5, 6, 7, 8, 9, 10, 11, 12}},
        {"three, two blocked", {other(1), other(2, true), other(3, true)}, 3, 2, false, false, {1}},
        {"own message tenth newest",
         with({own(1)}, others(2, 9)),
         10,
         0,
         true,
         false,
         {3, 4, 5, 6, 7, 8, 9, 10}},
        {"own message eleventh newest",
         with({own(1)}, others(2, 10)),
         11,
         0,
         false,
         false,
         {4, 5, 6, 7, 8, 9, 10, 11}},
        // Among the visible ones it is the tenth newest, but a blocked one came after it.
        {"blocked ones count among the ten",
         with(with({own(1)}, others(2, 9)), {other(11, true)}),
         11,
         1,
         false,
         false,
         {3, 4, 5, 6, 7, 8, 9, 10}},
        {"own blocked message among the newest",
         {other(1), other(2), own(3, true), other(4)},
         4,
         1,
         false,
         true,
         {1, 2, 4}},
        {"own message blocked long ago",
         with({own(1, true)}, others(2, 12)),
         13,
         1,
         false,
         true,
         {6, 7, 8, 9, 10, 11, 12, 13}},
        {"own visible and own blocked", with({own(1, true)}, {own(2)}), 2, 1, true, true, {2}},
        {"blocked newest never listed",
         with(others(1, 9), {other(10, true)}),
         10,
         1,
         false,
         false,
         {2, 3, 4, 5, 6, 7, 8, 9}},
        {"listed out of order", {other(3), own(1), other(2)}, 3, 0, true, false, {1, 2, 3}},
    };
    // Each case gets a game id of its own, because a second peek at the same game would be
    // answered from the page cache with the previous case's messages.
    std::uint64_t game = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++game;
        h.chats.put_chat("game-" + std::to_string(game), c.messages);
        const auto peek = h.peek(game);
        ASSERT_TRUE(peek.ok()) << peek.error().message;
        EXPECT_EQ((*peek)["exists"], true);
        EXPECT_EQ((*peek)["total"], c.total);
        EXPECT_EQ((*peek)["hidden"], c.hidden);
        EXPECT_EQ((*peek)["mineVisible"], c.mine_visible);
        EXPECT_EQ((*peek)["mineHidden"], c.mine_hidden);
        EXPECT_EQ(shown_ids(*peek), c.shown);
        // One peek costs one read of the chat, whatever the number of messages.
        EXPECT_EQ(h.chats.reads("game-" + std::to_string(game)), 1u);
    }
}

TEST_F(PromoPeekTest, ShownMessagesCarryAuthorTextAndOwnership) {
    // Each "ж" takes two bytes in UTF-8, so this text is 280 characters but 560 bytes. It must
    // come back whole, which a limit counted in bytes would not allow.
    std::string exactly;
    for (int i = 0; i < 280; ++i) exactly += "ж";
    const std::string longer = exactly + "ы";
    // The marketplace may leave out the author's name or the author's id. A missing name becomes
    // an empty string, and a message without an id still shows the name it has.
    FakeChatMessage nameless{3, 2222, std::nullopt, "Без имени", false};
    FakeChatMessage no_author{4, std::nullopt, "гость", "Строка 1\nСтрока 2", false};
    h.chats.put_chat("game-41", {own(1),
                                 {2, 3333, "Покупатель", exactly, false},
                                 nameless,
                                 no_author,
                                 {5, 3333, "Покупатель", longer, false}});
    const auto peek = h.peek(41);
    ASSERT_TRUE(peek.ok()) << peek.error().message;
    const auto& shown = (*peek)["messages"];
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].dump(), R"({"id":1,"author":"seller","text":"Куплю золото 1","mine":true})");
    EXPECT_EQ(shown[1]["text"], exactly);
    EXPECT_EQ(shown[2]["author"], "");
    EXPECT_EQ(shown[2]["mine"], false);
    EXPECT_EQ(shown[3]["text"], "Строка 1\nСтрока 2");
    EXPECT_EQ(shown[3]["author"], "гость");
    // Of 281 characters the first 280 are kept and an ellipsis is added, so the cut text is again
    // 281 characters long.
    EXPECT_EQ(shown[4]["text"], exactly + "…");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check on the summary fields and their order.
    EXPECT_EQ(peek->dump().rfind(R"({"exists":true,"total":5,"hidden":0,"mineVisible":true,)"
                                 R"("mineHidden":false,"messages":[)",
                                 0),
              0u)
        << peek->dump();
}

TEST_F(PromoPeekTest, AnswersWithoutAChat) {
    // Null or false under "chat" means the game has no chat. An object means it exists, and a
    // messages member that is missing or is not a list counts as no messages. A missing "chat",
    // any other kind of value there, or an array around the answer is a parse failure.
    const struct {
        const char* answer;
        std::optional<std::string_view> result;  // none: a "parse" failure
    } cases[] = {
        {R"({"chat":null})", no_chat},
        {R"({"chat":false})", no_chat},
        {R"({"chat":{"node":{"name":"game-1","id":1}}})",
         R"({"exists":true,"total":0,"hidden":0,"mineVisible":false,"mineHidden":false,"messages":[]})"},
        {R"({"chat":{"messages":{"id":1}}})",
         R"({"exists":true,"total":0,"hidden":0,"mineVisible":false,"mineHidden":false,"messages":[]})"},
        {R"({})", std::nullopt},
        {R"({"chat":true})", std::nullopt},
        {R"({"chat":"game-1"})", std::nullopt},
        {R"([{"chat":null}])", std::nullopt},
    };
    std::uint64_t game = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A new game for each answer keeps the page cache out of the comparison.
        ++game;
        h.chats.put_answer("game-" + std::to_string(game), c.answer);
        const auto peek = h.peek(game);
        if (c.result) {
            ASSERT_TRUE(peek.ok()) << peek.error().message;
            EXPECT_EQ(peek->dump(), *c.result);
        } else {
            ASSERT_FALSE(peek.ok());
            EXPECT_EQ(peek.error().kind, core::ErrorKind::Parse);
        }
    }
}

TEST_F(PromoPeekTest, MarketplaceFailuresKeepTheirOwnText) {
    // A body that is not JSON at all is reported in the marketplace reader's own words, which the
    // command passes on unchanged.
    h.chats.put_answer("game-7", "<html>oops</html>");
    auto peek = h.peek(7);
    ASSERT_FALSE(peek.ok());
    EXPECT_EQ(
        peek.error(),
        (core::AppError{core::ErrorKind::Parse,
                        "не удалось разобрать страницу Zuvelo: chat/history ответил не JSON"}));

    h.chats.put_chat("game-8", others(1, 2));
    // Only the next history request fails; the one after it is answered normally.
    h.market.fail_next(fakes::MarketFault::ServerError, 1, "/chat/history");
    peek = h.peek(8);
    ASSERT_FALSE(peek.ok());
    EXPECT_EQ(peek.error().kind, core::ErrorKind::Network);
    // A failure is not kept: the next peek asks again.
    peek = h.peek(8);
    ASSERT_TRUE(peek.ok()) << peek.error().message;
    EXPECT_EQ((*peek)["total"], 2);
    // One request for game 7 and two for game 8, the failed one included.
    EXPECT_EQ(h.market.count("/chat/history"), 3u);
}

TEST_F(PromoPeekTest, ASecondPeekWithinTwentySecondsComesFromThePageCache) {
    h.chats.put_chat("game-41", others(1, 3));
    ASSERT_TRUE(h.peek(41).ok());
    // The fourth message is there at once, but 15 seconds later the peek still counts three
    // because the cached page answers.
    h.chats.put_chat("game-41", others(1, 4));
    h.clock().advance(15s);
    auto again = h.peek(41);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["total"], 3);
    EXPECT_EQ(h.chats.reads("game-41"), 1u);
    // Another game is its own page.
    h.chats.put_chat("game-42", others(1, 1));
    ASSERT_TRUE(h.peek(42).ok());
    EXPECT_EQ(h.chats.reads("game-42"), 1u);

    // Together with the 15 seconds above at least 21 have passed since the first read, which is
    // beyond the twenty the page is kept.
    h.clock().advance(6s);
    again = h.peek(41);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["total"], 4);
    EXPECT_EQ(h.chats.reads("game-41"), 2u);
}

TEST_F(PromoPeekTest, TheRequestWaitsItsTurnAtTheSharedPacer) {
    h.chats.put_chat("game-41", others(1, 1));
    // This is the harness's virtual clock, so the minute of waiting takes no real time.
    const auto start = h.clock().steady_now();
    // Holds back requests for the next 60 seconds; the peek has to wait that out instead of going
    // straight to the marketplace.
    h.run(hold_back_requests(h.app(), 60s));
    ASSERT_TRUE(h.peek(41).ok());
    EXPECT_GE(h.clock().steady_now() - start, 60s);
    // The elapsed time alone would not show that the peek used the shared pacer. The pacer's last
    // slot must also lie after the hold.
    const auto slot = h.pacer().snapshot().last_request;
    ASSERT_TRUE(slot.has_value());
    EXPECT_GE(*slot - start, 60s);
    EXPECT_EQ(h.chats.reads("game-41"), 1u);
}

TEST(PromoPeekSession, WithoutAUsableSessionNothingIsAskedOrPaced) {
    // A plain test without the fixture, because the harness must start signed out.
    ChatHarness h;
    h.chats.put_chat("game-41", fakes::numbered_messages(1, 2));
    const core::AppError refused{core::ErrorKind::Unauthorized, "Сессия не найдена"};
    auto refuses_untouched = [&] {
        // An unchanged last slot proves that the refused peek did not take a turn at the pacer,
        // which would have delayed other requests for nothing.
        const auto before = h.pacer().snapshot().last_request;
        // Moves the clock so that a slot taken by the peek would carry a different time from the
        // one remembered above.
        h.clock().advance(1s);
        const auto peek = h.peek(41);
        ASSERT_FALSE(peek.ok());
        EXPECT_EQ(peek.error(), refused);
        EXPECT_EQ(h.pacer().snapshot().last_request, before);
    };
    refuses_untouched();
    // A banned account counts as none, whatever the guard's own reason.
    h.sign_in();
    // The session stays in its slot and only its client is marked as banned, yet the error must
    // equal the one for having no session.
    h.slots().session->client->set_banned(true);
    refuses_untouched();
    // Covers both attempts: neither the signed-out nor the banned one may have read the chat.
    EXPECT_EQ(h.chats.reads("game-41"), 0u);
    EXPECT_EQ(h.market.count("/chat/history"), 0u);
}

}  // namespace
}  // namespace zl::app
