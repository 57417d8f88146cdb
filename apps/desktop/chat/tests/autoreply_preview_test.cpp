// The auto-reply preview through its command: the editor's section read as it stands, the
// answer at the computer's local time.
#include "desktop/chat/tests/chat_fixture.hpp"

namespace zl::app {
namespace {

using namespace std::chrono;
using testing::ChatHarness;

// The reply section goes in as raw JSON rather than as a typed value, so a test can also pass
// shapes that the command's reader must refuse.
JsonValue args(JsonValue reply, std::string text, bool first_contact, bool away) {
    return {{"reply", std::move(reply)},
            {"text", std::move(text)},
            {"firstContact", first_contact},
            {"away", away}};
}

struct AutoreplyPreview : ::testing::Test {
    // 06:05 UTC on the 7th of March is 09:05 in a zone three hours ahead.
    void SetUp() override {
        // The clock holds UTC and the offset is set apart from it, so a preview that ignored the
        // offset would print 06:05 instead of 09:05.
        h.clock().set_system_time(sys_days{year{2025} / March / 7} + hours(6) + minutes(5));
        h.clock().set_utc_offset(hours(3));
    }

    ChatHarness h;
};

TEST_F(AutoreplyPreview, AnswersTheThreePiecesAtLocalTime) {
    // The rule's second trigger matches although the message differs in case and ends in a
    // question mark. The away text carries stray spaces before its comma and full stop, which the
    // expected answer no longer has.
    const JsonValue reply = {
        {"greeting", "Здравствуйте, {покупатель}! Сейчас {время}, {дата}."},
        {"away", "Я не на месте ,  отвечу позже ."},
        {"rules",
         {{{"id", 2},
           {"enabled", true},
           {"name", "Сроки выдачи"},
           {"triggers", "как быстро, сколько ждать"},
           {"text", "Выдаю за пару минут"}}}},
    };
    const auto preview = h.call("autoreply_preview", args(reply, "Сколько ждать?", true, true));
    ASSERT_TRUE(preview.ok()) << preview.error().message;
    // Comparing the whole dump fixes the order of the pieces, greeting, rule, away, the blank line
    // between them and one label for each piece.
    EXPECT_EQ(
        preview->dump(),
        R"({"text":"Здравствуйте, neo_gamer! Сейчас 09:05, 07.03.\n\nВыдаю за пару минут\n\n)"
        R"(Я не на месте, отвечу позже.","labels":["приветствие","«Сроки выдачи»","нет на месте"]})");
    EXPECT_TRUE(h.market.log().empty()) << "the preview asks nobody";
}

TEST_F(AutoreplyPreview, ReadsTheSectionUnvalidatedWithItsDefaults) {
    // {} is the default section: its greeting, its example rules switched off.
    auto preview =
        h.call("autoreply_preview", args(JsonValue::object(), "Есть в наличии?", true, false));
    ASSERT_TRUE(preview.ok());
    // The greeting is the only label, so none of the default section's example rules added a
    // reply.
    EXPECT_EQ(preview->dump(),
              R"({"text":"Здравствуйте, neo_gamer! 👋 Спасибо, что написали, скоро отвечу.",)"
              R"("labels":["приветствие"]})");

    // A rule that validation would refuse (id 0, no name, triggers unnormalised) still answers.
    const JsonValue rough = {
        {"rules", {{{"id", 0}, {"name", ""}, {"triggers", "\n наличии \n"}, {"text", " Да "}}}}};
    // The trigger matches once its line breaks and spaces are trimmed and case is ignored. The
    // rule has no "enabled" key and still answers, its text loses the outer spaces, and its empty
    // name is shown as «ответ».
    preview = h.call("autoreply_preview", args(rough, "в НАЛИЧИИ", false, false));
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview->dump(), R"({"text":"Да","labels":["«ответ»"]})");

    // With no matching trigger, no first contact and no away flag there is no piece to join: the
    // text is null, not an empty string.
    preview = h.call("autoreply_preview", args(rough, "привет", false, false));
    ASSERT_TRUE(preview.ok());
    EXPECT_EQ(preview->dump(), R"({"text":null,"labels":[]})");
}

TEST_F(AutoreplyPreview, ASectionItsReaderRefusesIsTheBridgesRefusal) {
    // These fail on type or shape, not on meaning: a null where a text or list belongs, a word for
    // a boolean, 60.0 for the minutes, and a section written as a positional array with an extra
    // entry at its end.
    const JsonValue refused[] = {
        nullptr,
        "autoreply",
        {{"greeting", nullptr}},
        {{"enabled", "yes"}},
        {{"rules", nullptr}},
        {{"rules", {nullptr}}},
        {{"rules", {{{"cooldownMinutes", 60.0}}}}},
        JsonValue::array({true, true, "", false, "", "", "", JsonValue::array(), false, "",
                          JsonValue::array(), false, "", "extra"}),
    };
    for (const auto& reply : refused) {
        // A refused argument is thrown as BridgeRefusal and not returned as a failed result, so
        // reaching the line after the call means the section was accepted.
        try {
            (void)h.call("autoreply_preview", args(reply, "привет", true, true));
            ADD_FAILURE() << "accepted " << reply.dump();
        } catch (const BridgeRefusal& refusal) {
            EXPECT_TRUE(refusal.text().starts_with(
                "invalid args `reply` for command `autoreply_preview`: "))
                << refusal.text();
        }
    }
}

}  // namespace
}  // namespace zl::app
