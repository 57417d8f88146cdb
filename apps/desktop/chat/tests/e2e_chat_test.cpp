// The chat tools end to end: the program in browser mode previews an auto-reply at the
// computer's local time and peeks into a game's chat on the fake marketplace.
#include <chrono>
#include <ctime>

#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/market/pages_chat.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// The program runs three hours east of UTC, whatever the machine's own zone.
constexpr std::chrono::hours zone_offset{3};

// "HH:MM" and "DD.MM" on the program's local clock at this moment.
std::pair<std::string, std::string> local_time_and_date() {
    // Shifting the instant first and then splitting it as UTC gives the program's wall clock
    // without touching the time zone of the test process.
    const std::time_t now =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + zone_offset);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // Each result is five characters and a terminator, so eight bytes are enough.
    char time[8];
    char date[8];
    std::strftime(time, sizeof time, "%H:%M", &utc);
    std::strftime(date, sizeof date, "%d.%m", &utc);
    return {time, date};
}

class ChatEndToEnd : public EndToEnd {
  protected:
    // POSIX zone strings count hours west of UTC as positive, so "ZLT-3" lies three hours east and
    // has to agree with zone_offset.
    void SetUp() override { start_with_fakes({{"TZ", "ZLT-3"}}); }

    fakes::FakeChats chats{market};
};

TEST_F(ChatEndToEnd, PreviewAndPromotionPeek) {
    // The away text is switched off here, yet it is expected in the answer: the preview follows
    // the "away" flag of the call, which is true.
    const Json reply = {
        {"greetingEnabled", true},
        {"greeting", "Здравствуйте, {покупатель}! Сейчас {время}, {дата}."},
        {"awayEnabled", false},
        {"away", "Сейчас я не на связи, отвечу утром."},
        {"rules",
         {{{"id", 2},
           {"enabled", true},
           {"name", "Сроки выдачи"},
           {"triggers", "как быстро, сколько ждать"},
           {"text", "Обычно выдаю в течение нескольких минут."}}}},
    };
    const Json call = {
        {"reply", reply}, {"text", "А сколько ждать?"}, {"firstContact", true}, {"away", true}};
    // The program runs on the real clock, so the minute may turn during the call. The time is
    // taken on both sides and either reading is accepted: a call begun at 09:05 may answer 09:06.
    const auto before = local_time_and_date();
    const Json preview = invoke_ok("autoreply_preview", call);
    const auto after = local_time_and_date();
    auto expected = [](const std::pair<std::string, std::string>& at) {
        return "Здравствуйте, neo_gamer! Сейчас " + at.first + ", " + at.second +
               ".\n\nОбычно выдаю в течение нескольких минут.\n\nСейчас я не на связи, отвечу "
               "утром.";
    };
    ASSERT_TRUE(preview["text"].is_string()) << preview.dump();
    const std::string text = preview["text"];
    EXPECT_TRUE(text == expected(before) || text == expected(after)) << text;
    EXPECT_EQ(preview["labels"], (Json{"приветствие", "«Сроки выдачи»", "нет на месте"}));

    // A repeat contact, not away, with a message that hits no trigger leaves nothing to say.
    Json quiet = call;
    quiet["text"] = "Спасибо!";
    quiet["firstContact"] = false;
    quiet["away"] = false;
    EXPECT_EQ(invoke("autoreply_preview", quiet.dump()).body, R"({"text":null,"labels":[]})");

    // An argument that cannot be read is answered with a bare JSON string, while a command's own
    // failure, as in the signed-out peek below, is an object with kind and message.
    Json broken = call;
    broken["reply"]["rules"] = nullptr;
    const Reply refused = invoke("autoreply_preview", broken.dump());
    EXPECT_EQ(refused.status, 400u);
    ASSERT_TRUE(refused.json().is_string()) << refused.body;
    EXPECT_TRUE(refused.json().get<std::string>().starts_with(
        "invalid args `reply` for command `autoreply_preview`: "))
        << refused.body;

    // Signed out: refused before the marketplace is asked.
    std::vector<fakes::FakeChatMessage> messages = fakes::numbered_messages(1, 11);
    // Ids start at 1, so index 4 is message 5, now the account's own, and index 9 is message 10,
    // now blocked.
    messages[4] = {5, market.account().user_id, market.account().username, "Куплю золото", false};
    messages[9].blocked = true;
    chats.put_chat("game-41", messages);
    const Reply signed_out = invoke("promo_peek", R"({"gameId":41})");
    EXPECT_EQ(signed_out.status, 400u);
    EXPECT_EQ(signed_out.body, R"({"kind":"unauthorized","message":"Сессия не найдена"})");
    // The refusal has to come before the history is requested, not after a failed request.
    EXPECT_EQ(market.count("/chat/history"), 0u);

    sign_in_through_proxy();
    const Json peek = invoke_ok("promo_peek", {{"gameId", 41}});
    // This is the first read of the chat, which also shows that the signed-out attempt left
    // nothing behind.
    EXPECT_EQ(chats.reads("game-41"), 1u);
    EXPECT_EQ(peek["exists"], true);
    EXPECT_EQ(peek["total"], 11);
    EXPECT_EQ(peek["hidden"], 1);
    EXPECT_EQ(peek["mineVisible"], true);
    EXPECT_EQ(peek["mineHidden"], false);
    ASSERT_EQ(peek["messages"].size(), 8u);
    // Without blocked message 10 there are ten visible ones. The last eight are 3 to 9 and 11, so
    // index 0 is id 3, index 2 is the own message 5 and index 7 is id 11.
    EXPECT_EQ(peek["messages"][0],
              (Json{{"id", 3}, {"author", "user5003"}, {"text", "Сообщение 3"}, {"mine", false}}));
    EXPECT_EQ(peek["messages"][2],
              (Json{{"id", 5}, {"author", "seller"}, {"text", "Куплю золото"}, {"mine", true}}));
    EXPECT_EQ(peek["messages"][7]["id"], 11);

    // At once again: the page cache answers.
    messages.push_back({12, 42, "new", "Новое", false});
    // The chat now has twelve messages, so an answer equal to the earlier peek can only come from
    // the cached page.
    chats.put_chat("game-41", messages);
    EXPECT_EQ(invoke_ok("promo_peek", {{"gameId", 41}}), peek);
    EXPECT_EQ(chats.reads("game-41"), 1u);

    // A game without a general chat.
    chats.put_answer("game-42", R"({"chat":false})");
    // A missing chat is a successful answer with every field at its default, not an error.
    EXPECT_EQ(invoke("promo_peek", R"({"gameId":42})").body,
              R"({"exists":false,"total":0,"hidden":0,"mineVisible":false,"mineHidden":false,)"
              R"("messages":[]})");
}

}  // namespace
}  // namespace zl::app
