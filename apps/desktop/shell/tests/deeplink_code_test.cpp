/*
 * Checks how an invite code is pulled out of free text, links and clipboard contents. A table
 * pairs each input with the grouped code expected from parse_invite_code, or with no code at all.
 * A second test covers invite_from_clipboard_text, which also has to cope with a missing text and
 * with embedded NUL characters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/shell/deeplink.hpp"

namespace zl::app {
namespace {

struct CodeCase {
    const char* name;
    std::string text;
    // std::nullopt means the text must yield no code.
    std::optional<std::string> code;
};

// Canonical form: four dash-joined groups of four, upper case. Inputs in other spellings must come
// back in exactly this shape.
const std::string code = "ABCD-EFGH-JKMN-PQRS";

// Counts copies, not bytes: 1980 copies of "ж" are 1980 scalars but 3960 bytes.
std::string repeat(std::string_view segment, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += segment;
    return out;
}

TEST(InviteCode, FindsTheCodeInTextsAndLinks) {
    // In links only the last non-empty segment counts, so a trailing "/" is harmless while
    // "&ref=tg" leaves "tg" as the candidate. At the length limit, 1980 letters, one space and the
    // 19 characters of the code make exactly 2000 scalars; with 1990 letters only 9 characters of
    // the code fall inside.
    const CodeCase cases[] = {
        {"grouped", code, code},
        {"plain", "ABCDEFGHJKMNPQRS", code},
        {"lower case", "abcd-efgh-jkmn-pqrs", code},
        {"spaces between groups", "abcd efgh jkmn pqrs", code},
        {"white space around, NBSP included", "\t \u00A0ABCDEFGHJKMNPQRS\u2003\n", code},
        {"i, l and o read as digits", "iLoO-ilOo-2345-6789", "1100-1100-2345-6789"},
        {"all digits", "0123456789012345", "0123-4567-8901-2345"},
        {"holds a U", "ABCD-EFGH-JKMN-PQRU", std::nullopt},
        {"15 characters", "ABCD-EFGH-JKMN-PQR", std::nullopt},
        {"17 characters", "ABCD-EFGH-JKMN-PQRST", std::nullopt},
        {"empty", "", std::nullopt},
        {"white space only", " \t\n", std::nullopt},
        {"separators only", "/ #?= / ", std::nullopt},
        {"garbage", "hello, world!", std::nullopt},
        {"scheme link", "zuvelo-launcher://join/" + code, code},
        {"scheme link without path word", "zuvelo-launcher://abcdefghjkmnpqrs", code},
        {"https link", "https://zuvelolauncher.app/join/" + code, code},
        {"trailing slash", "https://zuvelolauncher.app/join/" + code + "/", code},
        {"trailing question mark", "zuvelo-launcher://join/" + code + "?", code},
        {"query value", "https://zuvelolauncher.app/join?code=" + code, code},
        {"another parameter after the code",
         "https://zuvelolauncher.app/join?code=" + code + "&ref=tg", std::nullopt},
        {"fragment after the code", "https://zuvelolauncher.app/join/" + code + "#top",
         std::nullopt},
        {"earlier segment never looked at", "zuvelo-launcher://" + code + "/join", std::nullopt},
        {"last segment of 15 hides a valid earlier one", "https://x/" + code + "/ABCDEFGHJKMNPQR",
         std::nullopt},
        {"Cyrillic message around a dashed code",
         "Привет! Вот код приглашения " + code + " — вводи в лаунчере", code},
        {"Latin word and colon join the candidate", "Code: " + code, std::nullopt},
        // Scalars are counted, not bytes: each "ж" takes two bytes.
        {"code ends at scalar 2000", repeat("ж", 1980) + " " + code, code},
        {"code runs past scalar 2000", repeat("ж", 1990) + " " + code, std::nullopt},
        {"code after scalar 2000", repeat("ж", 2000) + code, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_invite_code(c.text), c.code) << c.name;
    }
}

TEST(InviteCode, ClipboardTextEndsAtItsFirstNul) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL inside the string; a plain literal would end there and add
    // nothing.
    EXPECT_EQ(invite_from_clipboard_text("Код: "s + code + "\0ZZZZ"s), code);
    // A leading NUL leaves an empty text, so the code behind it is not found.
    EXPECT_EQ(invite_from_clipboard_text("\0"s + code), std::nullopt);
    EXPECT_EQ(invite_from_clipboard_text(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zl::app
