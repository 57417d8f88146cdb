// The maFile rules over the shared case file, the login rule and the stored text of the
// trade account.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "core/tests/build_paths.hpp"
#include "steam/mafile.hpp"

namespace zl::steam {
namespace {

using nlohmann::json;

// Reads the case file from the source tree at run time. If the file cannot be opened the text
// stays empty and json::parse throws, so the test fails instead of passing with no cases.
json read_cases() {
    std::ifstream in(zl::build_paths::source_dir() + "/libs/steam/tests/data/mafile-cases.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// Uses the same keys as the "guard" object of the case file, so one comparison covers the five
// fields and a mismatch prints both objects whole.
json guard_json(const SteamGuard& guard) {
    return {{"accountName", guard.account_name},
            {"steamId", guard.steam_id},
            {"sharedSecret", guard.shared_secret},
            {"identitySecret", guard.identity_secret},
            {"deviceId", guard.device_id}};
}

TEST(Mafile, EachCaseOfTheCaseFile) {
    const json cases = read_cases();
    // Without a lower bound, a case file that lost its rows would let the loop below pass while
    // checking nothing.
    ASSERT_GT(cases["mafile"].size(), 40u);
    for (const auto& c : cases["mafile"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        // A case gives its input either as raw "text", which can also hold something that is not
        // JSON, or as a "json" value that is dumped to text first.
        const std::string text =
            c.contains("text") ? c["text"].get<std::string>() : c["json"].dump();
        const auto parsed = parse_mafile(text);
        if (c.contains("error")) {
            // The streamed part runs only when the assertion fails, that is when parsed does hold
            // a guard, so the dereference is valid there.
            ASSERT_FALSE(parsed.ok()) << guard_json(*parsed).dump();
            EXPECT_EQ(parsed.error(), SteamError::invalid(c["error"].get<std::string>()));
        } else {
            ASSERT_TRUE(parsed.ok()) << parsed.error().text;
            EXPECT_EQ(guard_json(*parsed), c["guard"]);
        }
    }
}

TEST(Mafile, LoginRule) {
    // Held by name: a loop over a member of the temporary would read freed memory.
    const json cases = read_cases();
    // The count is exact, so a login case added to or removed from the case file needs this number
    // changed too.
    ASSERT_EQ(cases["login"].size(), 12u);
    for (const auto& c : cases["login"]) {
        const std::string text = c["text"].get<std::string>();
        SCOPED_TRACE(text);
        const auto checked = check_steam_login(text);
        if (c.contains("error")) {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), SteamError::invalid(c["error"].get<std::string>()));
        } else {
            ASSERT_TRUE(checked.ok());
            EXPECT_EQ(*checked, c["login"].get<std::string>());
        }
    }
}

TEST(Mafile, SecretKeepsItsTextWithoutWhiteSpace) {
    // White space goes from inside the secret as well as from its ends: here a leading U+2028, a
    // space in the middle and a trailing U+3000.
    const auto checked = check_guard_secret("\u2028AQIDBAUGBwgJ CgsMDQ4PEBESExQ=\u3000", "x");
    ASSERT_TRUE(checked.ok());
    EXPECT_EQ(*checked, "AQIDBAUGBwgJCgsMDQ4PEBESExQ=");
    // A character outside White_Space stays and spoils the text.
    EXPECT_FALSE(check_guard_secret("AQIDBAUGBwgJ\u200bCgsMDQ4PEBESExQ=", "x").ok());
}

// An id must lie above 76561197960265728 and fit 64 bits. It may be a JSON integer or a string of
// digits: white space around the digits is dropped, but a space between them refuses the text. A
// floating-point value is refused even when it is whole, as 7.6561198000265729e16 is.
TEST(Mafile, SteamIdValues) {
    const struct {
        json value;
        std::uint64_t id;  // 0: none
    } cases[] = {
        {json(76561197960265728ull), 0},
        {json(76561197960265729ull), 76561197960265729ull},
        {json(std::numeric_limits<std::uint64_t>::max()),
         std::numeric_limits<std::uint64_t>::max()},
        {json("18446744073709551615"), std::numeric_limits<std::uint64_t>::max()},
        {json("18446744073709551616"), 0},
        {json(-1), 0},
        {json(7.6561198000265729e16), 0},
        {json("-"), 0},
        {json(" 76561198000265728\n"), 76561198000265728ull},
        {json("7656119800026572 8"), 0},
        {json(nullptr), 0},
        {json::array({76561198000265728ull}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        // Zero can stand for "none" because no accepted id is that small.
        EXPECT_EQ(check_steam_id(c.value).value_or(0), c.id);
    }
}

TEST(TradeSecretsText, GoldenTexts) {
    const struct {
        const char* name;
        std::optional<SteamGuard> guard;
        std::string password;
        std::string text;
    } cases[] = {
        {"plain",
         SteamGuard{"alice", 76561198000265728ull, "AQIDBAUGBwgJCgsMDQ4PEBESExQ=",
                    "ZWZnaGlqa2xtbm9wcXJzdHV2d3g=", "android:39ebaffa-9356-6de2-d532-8b06b97746d2"},
         "p/w",
         R"({"guard":{"accountName":"alice","steamId":76561198000265728,)"
         R"("sharedSecret":"AQIDBAUGBwgJCgsMDQ4PEBESExQ=","identitySecret":)"
         R"("ZWZnaGlqa2xtbm9wcXJzdHV2d3g=","deviceId":)"
         R"("android:39ebaffa-9356-6de2-d532-8b06b97746d2"},"password":"p/w"})"},
        {"escapes and Cyrillic",
         SteamGuard{"Алиса\"q\\", std::numeric_limits<std::uint64_t>::max(), "a\nb", "\x1f\t", ""},
         "пароль\r\b\f",
         R"({"guard":{"accountName":"Алиса\"q\\","steamId":18446744073709551615,)"
         R"("sharedSecret":"a\nb","identitySecret":"\u001f\t","deviceId":""},)"
         R"("password":"пароль\r\b\f"})"},
        {"empty fields, a password of spaces", SteamGuard{}, "  ",
         R"({"guard":{"accountName":"","steamId":0,"sharedSecret":"","identitySecret":"",)"
         R"("deviceId":""},"password":"  "})"},
        {"no guard", std::nullopt, "x", R"({"guard":null,"password":"x"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trade_secrets_text(c.guard, c.password), c.text);
    }
}

}  // namespace
}  // namespace zl::steam
