/*
 * Tests the client of an SMM panel: the form of the key, the request sent, the sorting of answers
 * into error kinds, the wording shown to the seller and the mapping of a service record. Tests of
 * sending go through the PanelCall fixture, which builds a client, posts one form to a fake panel
 * and returns JSON or a PanelError. The others call the parsing functions directly with tables of
 * values. A kind chosen in the sorting tests is what describe_twiboost_error later turns into an
 * AppError, so the two tables describe two halves of one path.
 */
#include "suppliers/panel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "apps/desktop/context/tests/virtual_run.hpp"
#include "core/tests/secret_echoes.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/smm/fake_smm.hpp"

namespace zl::suppliers {
namespace {

using core::AppError;
using core::ErrorKind;
using fakes::SmmAnswer;
using nlohmann::json;
using Kind = PanelErrorKind;

// One hint stands for every way a key can be malformed: too short, too long, empty or holding a
// foreign character.
const AppError key_hint{ErrorKind::Invalid,
                        "Вставьте API-ключ Twiboost из раздела API в личном кабинете"};
// 18 characters covering what a key may hold: letters of both cases, digits, hyphen and
// underscore.
const std::string good_key = "abcDEF0123456789-_";

// Every byte as %XX, as a panel quoting the request's form back might write it.
std::string percent_encoded(std::string_view text) {
    // Two hex digits per byte, high half first: '-' is 0x2D, so it gives %2D. Letters and digits
    // are encoded too, which a usual form encoder would leave alone, so the result shares no plain
    // run with the key.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that a byte of 0x80 or more shifts down to an index of 8 to 15 and not to a
    // negative one.
    for (const unsigned char c : text) {
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

TEST(PanelKey, FormIsCheckedAfterTrimming) {
    // The shortest and the longest length accepted. The table also tries one character less (15)
    // and one more (201), both refused.
    const std::string k16(16, 'k');
    const std::string k200(200, 'K');
    const struct {
        // Trimming takes Unicode blanks such as U+00A0 and U+2003 from the ends. A blank within
        // the key stays and makes it malformed, as do a dot and a Cyrillic letter.
        std::string pasted;
        core::Result<std::string> expected;
    } cases[] = {
        {"  " + good_key + " \n", good_key},
        {"\u00a0\t" + k16 + "\u2003", k16},
        {k200, k200},
        {std::string(15, 'k'), key_hint},
        {k200 + "K", key_hint},
        {"abcdefgh.12345678", key_hint},
        {"abcdefghж12345678", key_hint},
        {"abcdefgh 12345678", key_hint},
        {" \n", key_hint},
        {"", key_hint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        EXPECT_EQ(check_panel_key(c.pasted), c.expected);
    }
}

TEST(PanelClientBuild, TrailingSlashesGoAndABadKeySendsNothing) {
    // Both trailing slashes go, not just the last one, and the key is stored trimmed, ready to be
    // sent.
    auto built = build_panel_client(" " + good_key + " ", "https://p.test/api/v2//", "");
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->api_address, "https://p.test/api/v2");
    EXPECT_EQ(built->key, good_key);
    // A malformed key fails the build itself with the same hint as check_panel_key, so there is no
    // client that could send it.
    EXPECT_EQ(build_panel_client("short", "https://p.test/api/v2", "").error(), key_hint);
    ::setenv("ZUVELO_SMM_URL", "https://other.test/api/v2", 1);
    EXPECT_EQ(panel_api_url_from_env(), "https://other.test/api/v2");
    ::unsetenv("ZUVELO_SMM_URL");
    // With the variable unset again the built-in address has to come back, so the override is not
    // remembered between calls.
    EXPECT_EQ(panel_api_url_from_env(), default_panel_api_url);
}

// One call against the fake panel, on a virtual clock.
struct PanelCall : ::testing::Test {
    // Sends one form and returns what call_panel makes of the answer. The key has to be well
    // formed, since a failed build leaves no client to move from. The client is moved into the
    // coroutine, so a later call builds its own.
    core::Result<json, PanelError> call(std::string address, PanelParams params,
                                        const std::string& key = good_key) {
        auto client = build_panel_client(key, address, fakes::test_ca().ca_file());
        EXPECT_TRUE(client.ok());
        return app::testing::run_on_virtual_clock(
            runtime, clock, call_panel(runtime, std::move(*client), std::move(params)),
            {.step = std::chrono::milliseconds(500)});
    }
    // Shorthand for tests that care about the answer alone: it scripts one reply under the action
    // name "services" and then asks for that action. It sends good_key, so a test with another key
    // has to script the fake itself.
    core::Result<json, PanelError> call(SmmAnswer answer) {
        panel.script("services", {std::move(answer)});
        return call(panel.api_url(), {{"action", "services"}});
    }

    // Declared before runtime, which is constructed from it.
    core::VirtualClock clock;
    core::Runtime runtime{clock};
    fakes::FakeSmm panel;
};

TEST_F(PanelCall, PostsTheKeyFirstAsAForm) {
    // The space and the ampersand in the note would split or spoil the form if they were sent raw;
    // they have to come back intact in the pairs compared below.
    ASSERT_TRUE(call(panel.api_url(), {{"action", "services"}, {"note", "a b&c"}}).ok());
    const auto request = panel.http().log().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v2");
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("user-agent"), "ZuveloLauncher");
    EXPECT_FALSE(request.header("cookie").has_value());
    // A list of pairs and not a map, so the comparison also fixes the order, with the key ahead of
    // the caller's parameters.
    const fakes::FormPairs sent{{"key", good_key}, {"action", "services"}, {"note", "a b&c"}};
    EXPECT_EQ(panel.forms().back(), sent);
}

// A usable error member decides the result whatever the status, and its words pick the kind. Case
// is ignored, and when several words match, the order of the rules matters: "invalid key or
// balance" is a refused key, "Incorrect order id, balance kept" a missing order, and "Order for
// this link is already running" an active order and not a bad link. "Incorrect service ID" shows
// that "incorrect" alone picks nothing.
TEST_F(PanelCall, AnswersAreSortedIntoKinds) {
    const std::string html = "<html><body>Bad gateway</body></html>";
    const struct {
        const char* name;
        SmmAnswer answer;
        // Without a usable error the shape of the answer counts. HTML gives NoAnswer with the code
        // even at 200, while a JSON object with status 500 gives Other with "ошибка 500". An error
        // that is null, blank or an empty container counts as an unreadable answer, but 0 and "x"
        // are texts, and a filled object is shown as its JSON. An array with status 200 is handed
        // back as it is.
        core::Result<json, PanelError> expected;
    } cases[] = {
        {"key words in any case",
         {200, R"({"error":"INVALID KEY"})"},
         PanelError{"INVALID KEY", Kind::KeyRefused}},
        {"funds",
         {200, R"({"error":"Not enough funds"})"},
         PanelError{"Not enough funds", Kind::NoMoney}},
        {"key before balance",
         {200, R"({"error":"invalid key or balance"})"},
         PanelError{"invalid key or balance", Kind::KeyRefused}},
        {"order before balance",
         {200, R"({"error":"Incorrect order id, balance kept"})"},
         PanelError{"Incorrect order id, balance kept", Kind::OrderNotFound}},
        {"already before link",
         {400, R"({"error":"Order for this link is already running"})"},
         PanelError{"Order for this link is already running", Kind::ActiveOrder}},
        {"link",
         {200, R"({"error":"Профиль закрыт"})"},
         PanelError{"Профиль закрыт", Kind::BadLink}},
        {"no key word",
         {200, R"({"error":"Incorrect service ID"})"},
         PanelError{"Incorrect service ID", Kind::Other}},
        {"error object",
         {200, R"({"error":{"code":7,"text":"x"}})"},
         PanelError{R"({"code":7,"text":"x"})", Kind::Other}},
        // An error member that says nothing is the panel not answering, whatever its status.
        {"null error",
         {200, R"({"error":null})"},
         PanelError{"непонятный ответ, код 200", Kind::NoAnswer}},
        {"empty error",
         {400, R"({"error":""})"},
         PanelError{"непонятный ответ, код 400", Kind::NoAnswer}},
        {"blank error",
         {200, "{\"error\":\" \\t\\n\\u00a0\"}"},
         PanelError{"непонятный ответ, код 200", Kind::NoAnswer}},
        {"empty object error",
         {200, R"({"error":{}})"},
         PanelError{"непонятный ответ, код 200", Kind::NoAnswer}},
        {"empty array error",
         {500, R"({"error":[]})"},
         PanelError{"непонятный ответ, код 500", Kind::NoAnswer}},
        {"one letter is a text", {200, R"({"error":"x"})"}, PanelError{"x", Kind::Other}},
        {"a number is a text", {200, R"({"error":0})"}, PanelError{"0", Kind::Other}},
        {"html 502",
         {502, html, "text/html"},
         PanelError{"непонятный ответ, код 502", Kind::NoAnswer}},
        {"html 200",
         {200, html, "text/html"},
         PanelError{"непонятный ответ, код 200", Kind::NoAnswer}},
        {"500 without error", {500, R"({"status":"down"})"}, PanelError{"ошибка 500", Kind::Other}},
        {"array", {200, R"([{"service":1}])"}, json::parse(R"([{"service":1}])")},
        {"echoed key",
         {200, R"({"error":"Service off for )" + good_key + R"("})"},
         PanelError{"Service off for ***", Kind::Other}},
        {"key echoed percent-encoded in a link",
         {200, R"({"error":"Bad link https://x.test/?key=)" + percent_encoded(good_key) + R"("})"},
         PanelError{"Bad link https://x.test/?key=***", Kind::BadLink}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two rows echo good_key, plain and percent-encoded. The encoded one is masked
        // inside its link while the rest of the text stays, and the kind is still BadLink.
        EXPECT_EQ(call(c.answer), c.expected);
    }
}

TEST_F(PanelCall, EveryEchoOfTheKeyIsMasked) {
    // A key unlike good_key, so masking has to follow the key of this client.
    const std::string key = "Zk4q-Tr8vWx2YbN7mPq3LsD9fGh5JkC1";
    for (const auto& echo : zl::testing::secret_echoes(key)) {
        SCOPED_TRACE(echo.name);
        // Scripted here because the one-argument call would send good_key, and the echoes are made
        // from the key above.
        panel.script("services",
                     {{200, nlohmann::json{{"error", "Service off for " + echo.text}}.dump()}});
        // The outer parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ(call(panel.api_url(), {{"action", "services"}}, key),
                  (core::Result<json, PanelError>(PanelError{
                      "Service off for " + (echo.hidden ? std::string("***") : echo.text),
                      Kind::Other})));
    }
}

// Two kinds are told apart: NoAnswer when the panel was reached but gave no reply, and Unreachable
// when no connection could be made.
TEST_F(PanelCall, FailuresToSendAreNetworkKinds) {
    SmmAnswer dropped;
    dropped.drop = true;
    const auto no_answer = call(dropped);
    ASSERT_FALSE(no_answer.ok());
    EXPECT_EQ(no_answer.error().kind, Kind::NoAnswer);
    // Nothing listens on the discard port.
    const auto unreachable = call("https://127.0.0.1:9/api/v2", {{"action", "balance"}});
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().kind, Kind::Unreachable);
    // Just that there is some text is checked, not its wording; the seller sees it after "Twiboost
    // не ответил: ", which must not end in nothing.
    EXPECT_FALSE(unreachable.error().message.empty());
}

TEST_F(PanelCall, AnOversizedAnswerIsNoAnswer) {
    // The brackets make the body two bytes longer than panel_body_limit. Read in full it would be
    // a valid empty array, so the failure can come from its size alone.
    const auto big = call(SmmAnswer{200, "[" + std::string(panel_body_limit, ' ') + "]"});
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().kind, Kind::NoAnswer);
}

// A refused key and a lack of money get fixed sentences, and the panel's own words are dropped.
// The other refusals quote the panel after its name. Unreachable and NoAnswer become Network
// errors, where the rest are Invalid or Rejected, so code that looks at the kind can tell a failed
// connection from a refusal.
TEST(PanelErrors, WhatTheSellerSees) {
    const struct {
        PanelError error;
        AppError shown;
    } cases[] = {
        {{"invalid key", Kind::KeyRefused},
         {ErrorKind::Invalid, "Twiboost не принял API-ключ, проверьте его в разделе API кабинета"}},
        {{"no funds", Kind::NoMoney},
         {ErrorKind::Rejected, "На балансе Twiboost не хватает денег"}},
        {{"already", Kind::ActiveOrder}, {ErrorKind::Rejected, "Twiboost: already"}},
        {{"bad link", Kind::BadLink}, {ErrorKind::Rejected, "Twiboost: bad link"}},
        {{"order not found", Kind::OrderNotFound},
         {ErrorKind::Rejected, "Twiboost: order not found"}},
        {{"ошибка 500", Kind::Other}, {ErrorKind::Rejected, "Twiboost: ошибка 500"}},
        {{"refused", Kind::Unreachable}, {ErrorKind::Network, "Twiboost не ответил: refused"}},
        {{"непонятный ответ, код 502", Kind::NoAnswer},
         {ErrorKind::Network, "Twiboost не ответил: непонятный ответ, код 502"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.message);
        EXPECT_EQ(describe_twiboost_error(c.error), c.shown);
    }
}

// Three readers are run over each value, since a panel may write the same thing as a number, a
// text or a flag. None of them fails: a value of the wrong type gives nullopt, an empty text or
// false.
TEST(PanelValues, TolerantReaders) {
    const struct {
        json value;
        // nullopt means "not an amount" and differs from 0. A decimal comma is accepted, so "0,35"
        // is 0.35, and outer blanks are ignored, but "1 5" and "inf" are refused.
        std::optional<double> amount;
        // Filled from JSON strings alone and trimmed; a number gives an empty text, not its
        // digits.
        std::string text;
        // True for JSON true and for the texts "1" and "true" after trimming. "TRUE" and the
        // number 1 are not flags.
        bool flag;
    } cases[] = {
        {"0,35", 0.35, "0,35", false},
        {" 12.5 ", 12.5, "12.5", false},
        {12, 12.0, "", false},
        {-3, -3.0, "", false},
        {18446744073709551615ull, 18446744073709551615.0, "", false},
        {"1 5", std::nullopt, "1 5", false},
        {"n/a", std::nullopt, "n/a", false},
        {"inf", std::nullopt, "inf", false},
        {"", std::nullopt, "", false},
        {nullptr, std::nullopt, "", false},
        {true, std::nullopt, "", true},
        {false, std::nullopt, "", false},
        {" 1 ", 1.0, "1", true},
        {"true", std::nullopt, "true", true},
        {"TRUE", std::nullopt, "TRUE", false},
        {1, 1.0, "", false},
        {json::array(), std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        // 18446744073709551615 does not fit a double exactly; both sides round to 2^64, so the
        // exact comparison holds.
        EXPECT_EQ(read_json_amount(c.value), c.amount);
        EXPECT_EQ(read_json_text(c.value), c.text);
        EXPECT_EQ(read_json_flag(c.value), c.flag);
    }
}

// Bad numbers are bent into range, with one exception: a service without a usable id is dropped
// altogether.
TEST(PanelServices, NumbersAndFlagsOfAService) {
    // Stands for "no upper bound": it is what max becomes when it is missing or negative, and also
    // where larger values are cut, so 4294967296 turns into 4294967295.
    constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();
    const struct {
        const char* name;
        json service;
        // nullopt means that the service must be refused. Fractions are cut before the check for
        // zero, so 12.9 gives 12 while 0.5 gives 0 and is refused; 1e30 is held at the 64-bit
        // maximum.
        std::optional<std::uint64_t> id;
        // These defaults are the values expected when a service does not name the member, so a row
        // lists just what it changes. A min of 0 is raised to 1.
        std::uint32_t min = 1;
        // Zero and negative differ here: a max of 0 is kept as 0, while -4 counts as not given.
        // Texts are read as amounts and cut, so "7,9" gives 7.
        std::uint32_t max = u32_max;
        bool refill = false;
        // Either of two members can set it: "cancel" being false does not outweigh
        // "canceling_is_available" being true.
        bool cancel = false;
        double rate = 0;
    } cases[] = {
        {"id 0", {{"service", 0}}, std::nullopt},
        {"id text 0", {{"service", "0"}}, std::nullopt},
        {"negative id", {{"service", -5}}, std::nullopt},
        {"id text", {{"service", "abc"}}, std::nullopt},
        {"no id", {{"name", "x"}}, std::nullopt},
        {"fraction below 1", {{"service", 0.5}}, std::nullopt},
        {"not an object", json::array({12}), std::nullopt},
        {"fraction", {{"service", 12.9}}, 12},
        {"id as text", {{"service", "12"}}, 12},
        {"huge id", {{"service", 1e30}}, std::numeric_limits<std::uint64_t>::max()},
        {"min 0, max 0", {{"service", 1}, {"min", 0}, {"max", 0}}, 1, 1, 0},
        {"bounds past 32 bits",
         {{"service", 1}, {"min", 4294967296ull}, {"max", 4294967296ull}},
         1,
         u32_max,
         u32_max},
        {"negative bounds", {{"service", 1}, {"min", -4}, {"max", -4}}, 1, 1, u32_max},
        {"bounds as text", {{"service", 1}, {"min", "50"}, {"max", "7,9"}}, 1, 50, 7},
        {"cancel from the second flag",
         {{"service", 1}, {"cancel", false}, {"canceling_is_available", true}},
         1,
         1,
         u32_max,
         false,
         true},
        {"refill 1 is not a flag", {{"service", 1}, {"refill", 1}}, 1},
        {"refill text",
         {{"service", 1}, {"refill", " true "}, {"rate", "0,35"}},
         1,
         1,
         u32_max,
         true,
         false,
         0.35},
        {"rate no value", {{"service", 1}, {"rate", "free"}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mapped = map_panel_service(c.service);
        // ASSERT leaves the test on a mismatch, so below this line mapped and c.id are either both
        // set or both empty.
        ASSERT_EQ(mapped.has_value(), c.id.has_value());
        if (!mapped) continue;
        EXPECT_EQ(mapped->id, *c.id);
        EXPECT_EQ(mapped->min, c.min);
        EXPECT_EQ(mapped->max, c.max);
        EXPECT_EQ(mapped->refill, c.refill);
        EXPECT_EQ(mapped->cancel, c.cancel);
        // Compared exactly: reading "0,35" has to give the same double as the literal 0.35. A rate
        // that is no number, such as "free", gives 0.
        EXPECT_EQ(mapped->rate, c.rate);
    }
}

TEST(PanelServices, TheWholeRecordAsTheInterfaceGetsIt) {
    // Chosen to need conversion: the id is a text, the name has outer blanks, and the description
    // is a number, which has to become an empty text and not "5".
    const json service = {{"service", "7"},
                          {"name", " Подписчики "},
                          {"type", "Default"},
                          {"category", "YouTube"},
                          {"network", "YouTube"},
                          {"rate", 1.5},
                          {"min", 10},
                          {"max", 100},
                          {"description", 5}};
    const auto mapped = map_panel_service(service);
    ASSERT_TRUE(mapped);
    // Comparing the written JSON fixes the member names and their order as well as the values:
    // "type" arrives and "kind" leaves, and the link phrases are nested under "link" with keepRu
    // and keepEn.
    EXPECT_EQ(core::write_record_compact(*mapped),
              R"({"id":7,"name":"Подписчики","kind":"Default","category":"YouTube",)"
              R"("network":"YouTube","description":"","rate":1.5,"min":10,"max":100,)"
              R"("refill":false,"cancel":false,"link":{"ru":"ссылку на канал в YouTube",)"
              R"("en":"the link to your channel on YouTube","keepRu":"Канал должен быть )"
              R"(открытым до конца выполнения, ссылку не меняйте","keepEn":"Keep the channel )"
              R"(public until the order is done and do not change the link"}})");
}

// Every wording row, reached through the rule that picks it.
TEST(PanelServices, LinkPhrasesFollowNetworkAndName) {
    // The network decides how the place is named and the other words decide what is linked.
    // "telegram" and "Telegram Premium" both read as Telegram, and an empty network drops the "on
    // ..." part. The same word can lead to different links: likes go to a video on YouTube and to
    // a post or video on Instagram, but "Лайки на пост" on YouTube goes to a post.
    const struct {
        const char* network;
        const char* category;
        // Empty in most rows, so there the network and the name have to be enough to pick the
        // wording.
        const char* name;
        // When words compete, the more specific object wins: "Реакции на пост в закрытом канале"
        // links the post and not the channel, and on Twitch "Видео стрим" links a clip or
        // recording where "Зрители на стрим" links the channel. With no known object, Telegram
        // gets a bare link and Discord a page.
        const char* ru;
        const char* en;
        // What to keep up depends on the service, not just on the link. The row for reactions in a
        // closed channel does not ask for the channel to be public, while the other Telegram post
        // row does. Live services ask for the stream to be running before the order.
        const char* keep_en;
    } cases[] = {
        {"Telegram", "", "Подписчики в канал", "ссылку на канал или группу в Telegram",
         "the link to your channel or group on Telegram",
         "Keep the channel or group public until the order is done and do not change the link"},
        {"telegram", "", "Реакции на пост в закрытом канале", "ссылку на пост в Telegram",
         "the link to your post on Telegram",
         "Do not change the link or delete the post until the order is done"},
        {"Telegram Premium", "Просмотры", "на пост", "ссылку на пост в Telegram",
         "the link to your post on Telegram",
         "Keep the channel public until the order is done and do not delete the post"},
        {"Telegram", "", "Старты бота", "ссылку на бота в Telegram",
         "the link to your bot on Telegram",
         "Keep the bot running until the order is done and do not change the link"},
        {"Telegram", "", "Premium на 3 месяца", "ссылку в Telegram", "the link on Telegram",
         "Keep the page public until the order is done and do not change the link"},
        {"Twitter", "", "Spaces listeners", "ссылку на Space в Twitter",
         "the link to your Space on Twitter",
         "Order when the Space is already live and keep it running until the order is done"},
        {"Twitch", "", "Зрители на стрим", "ссылку на канал с трансляцией в Twitch",
         "the link to your channel with the stream on Twitch",
         "Order when the stream is already live and keep it running until the order is done"},
        {"YouTube", "", "Зрители на стрим", "ссылку на прямой эфир в YouTube",
         "the link to your live stream on YouTube",
         "Order when the stream is already live and keep it running until the order is done"},
        {"YouTube", "YouTube", "Подписчики", "ссылку на канал в YouTube",
         "the link to your channel on YouTube",
         "Keep the channel public until the order is done and do not change the link"},
        {"VK", "", "Друзья на страницу", "ссылку на группу или профиль в VK",
         "the link to your group or profile on VK",
         "Keep the group or profile public until the order is done and do not change the link"},
        {"Instagram", "", "Подписчики", "ссылку на профиль в Instagram",
         "the link to your profile on Instagram",
         "Keep the profile public until the order is done and do not change the link"},
        {"Spotify", "", "Plays", "ссылку на трек или плейлист в Spotify",
         "the link to your track or playlist on Spotify",
         "Keep the track or playlist public until the order is done and do not change the link"},
        {"Twitch", "", "Просмотры клипа", "ссылку на клип или запись в Twitch",
         "the link to your clip or recording on Twitch",
         "Keep the clip or recording public until the order is done and do not change the link"},
        {"Twitch", "", "Видео стрим", "ссылку на клип или запись в Twitch",
         "the link to your clip or recording on Twitch",
         "Keep the clip or recording public until the order is done and do not change the link"},
        {"YouTube", "Community", "Лайки на пост", "ссылку на пост в YouTube",
         "the link to your post on YouTube",
         "Keep the profile and the post public until the order is done and do not delete the post"},
        {"Twitter", "", "Ретвиты", "ссылку на пост в Twitter", "the link to your post on Twitter",
         "Keep the profile and the post public until the order is done and do not delete the post"},
        {"YouTube", "", "Лайки", "ссылку на видео в YouTube", "the link to your video on YouTube",
         "Keep the profile and the video public until the order is done and do not delete the "
         "video"},
        {"Instagram", "", "Лайки", "ссылку на пост или видео в Instagram",
         "the link to your post or video on Instagram",
         "Keep the profile and the post public until the order is done and do not delete it"},
        {"", "", "Лайки", "ссылку на пост или видео", "the link to your post or video",
         "Keep the profile and the post public until the order is done and do not delete it"},
        {"Discord", "", "Онлайн сервера", "ссылку на страницу в Discord",
         "the link to your page on Discord",
         "Keep the page public until the order is done and do not change the link"},
    };
    for (const auto& c : cases) {
        // The std::string is needed to start the joining, since two char pointers cannot be added.
        SCOPED_TRACE(std::string(c.network) + " / " + c.name);
        const PanelLink link = panel_link_phrases(c.network, c.category, c.name);
        EXPECT_EQ(link.ru, c.ru);
        EXPECT_EQ(link.en, c.en);
        EXPECT_EQ(link.keep_en, c.keep_en);
        // The Russian text is checked here just for being present; the record test above spells
        // out one such sentence in full, so a change of wording in other rows goes unnoticed by
        // these tests.
        EXPECT_FALSE(link.keep_ru.empty());
    }
}

}  // namespace
}  // namespace zl::suppliers
