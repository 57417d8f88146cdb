/*
 * Pins the exact JSON text of the automation statuses and the chat preview. Statuses are turned
 * into a JSON value and dumped compactly, while chat messages are written straight to text, so the
 * two differ in key order. Whole strings are compared, which makes a renamed, missing or reordered
 * key fail.
 */
#include "autopilot/automation_status.hpp"
#include "core/json_value.hpp"

#include <gtest/gtest.h>

namespace zl::autopilot {
namespace {

TEST(AutomationStatus, InitialPartsWriteEveryFieldWithNullForAbsent) {
    EXPECT_EQ(core::dump_json_compact(online_status_to_value({})),
              R"({"active":false,"lastAt":null,"note":null})");
    EXPECT_EQ(core::dump_json_compact(replies_status_to_value({})),
              R"({"active":false,"lastAt":null,"note":null,"replied":0})");
    EXPECT_EQ(core::dump_json_compact(reviews_status_to_value({})),
              R"({"checkedAt":null,"note":null,"replied":0})");
}

// An empty note that is set must stay distinguishable from one that is absent, which is written as
// null.
TEST(AutomationStatus, EmptyNoteIsAStringNotNull) {
    OnlineStatus online;
    online.last_at = 1700000000;
    online.note = "";
    EXPECT_EQ(core::dump_json_compact(online_status_to_value(online)),
              R"({"active":false,"lastAt":1700000000,"note":""})");
}

TEST(AutomationStatus, PromoEntriesListKeysInByteOrder) {
    EXPECT_EQ(core::dump_json_compact(promo_status_to_value({})), "[]");
    PromoStatus fresh;
    fresh.game_id = 5;
    // The values are positional: `sent` is 3 although it comes last in the JSON. The -1 checks
    // that a negative time is written as a number and not taken for an absent one.
    PromoStatus busy{7, -1, 1700000600, 3, "Нет текстов", true};
    EXPECT_EQ(
        core::dump_json_compact(promo_status_to_value({fresh, busy})),
        R"([{"gameId":5,"lastAt":null,"nextAt":null,"note":null,"problem":false,"sent":0},)"
        R"({"gameId":7,"lastAt":-1,"nextAt":1700000600,"note":"Нет текстов","problem":true,"sent":3}])");
}

// "id" comes before "author" here, which sorted keys would not give. Quotes and line breaks are
// escaped, Cyrillic and emoji are not.
TEST(ChatPreview, MessagesKeepDeclarationOrder) {
    const std::vector<ChatMessageView> messages = {
        {12, "", "Куплю \"голду\"\n", false},
        {13, "Продавец", "🤝", true},
    };
    EXPECT_EQ(write_chat_messages_compact(messages),
              R"([{"id":12,"author":"","text":"Куплю \"голду\"\n","mine":false},)"
              R"({"id":13,"author":"Продавец","text":"🤝","mine":true}])");
    EXPECT_EQ(write_chat_messages_compact({}), "[]");
}

}  // namespace
}  // namespace zl::autopilot
