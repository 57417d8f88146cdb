// The pure rules: error texts, profile links, profile XML, JSON value rules, asset reading
// and the encoding of query texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "steam/inventory.hpp"
#include "steam/profile_link.hpp"
#include "steam/query_text.hpp"
#include "steam/steam_error.hpp"

namespace zl::steam {
namespace {

using core::AppError;
using core::ErrorKind;
using nlohmann::json;

// In the last row only the first letter changes. describe_steam_error hands that text on
// untouched, so the capital comes from make_app_error.
TEST(SteamErrorText, EachKindReachesTheSellerAsWritten) {
    const struct {
        SteamError error;
        AppError shown;
    } cases[] = {
        {SteamError::network("HTTP 500"), {ErrorKind::Network, "Steam не ответил: HTTP 500"}},
        {SteamError::parse("инвентарь не JSON"),
         {ErrorKind::Parse, "Steam ответил непонятно: инвентарь не JSON"}},
        {SteamError::rejected("Steam ограничил запросы инвентаря, попробуйте через минуту"),
         {ErrorKind::Rejected, "Steam ограничил запросы инвентаря, попробуйте через минуту"}},
        {SteamError::invalid("shared_secret не подходит"),
         {ErrorKind::Invalid, "Shared_secret не подходит"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.text);
        EXPECT_EQ(describe_steam_error(c.error), c.shown);
    }
}

// Every refused text gives this one error, whatever was wrong with it.
const SteamError link_error = SteamError::invalid(std::string(profile_link_error));

// The rows fix which reading wins when a text allows several. "partner=" in any letter case comes
// before "/profiles/": with an empty partner the link is refused, although a good profile number
// stands in the same text. A partner number is added to 76561197960265728, so partner=40000000
// gives 76561198000265728. A text of digits alone is read as an id or refused, and never becomes a
// custom name, as "12345" shows.
TEST(ProfileLink, PastedTextsResolveByTheRules) {
    // One character past the longest accepted name. The table takes names of 2 and 32 characters
    // and refuses those of 1 and 33.
    const std::string long_name(33, 'a');
    // Holds a complete profile path that would resolve behind a normal host name, so it is the 300
    // characters in front that get the text refused.
    const std::string padded = std::string(300, 'x') + "/profiles/76561198000265728/";
    const struct {
        std::string pasted;
        core::Result<ProfileRef, SteamError> expected;
    } cases[] = {
        {"", link_error},
        {" \t\n\u00a0", link_error},
        {"12345", link_error},
        {"76561197960265728", link_error},
        {"76561197960265729", ProfileRef(76561197960265729ull)},
        {"  76561197960265729\n", ProfileRef(76561197960265729ull)},
        {"+76561197960265729", link_error},
        {"99999999999999999999", link_error},
        {"https://steamcommunity.com/tradeoffer/new/?partner=1&token=abc",
         ProfileRef(76561197960265729ull)},
        {"https://steamcommunity.com/tradeoffer/new/?partner=40000000&token=x",
         ProfileRef(76561198000265728ull)},
        {"https://steamcommunity.com/tradeoffer/new/?Partner=40000000",
         ProfileRef(76561198000265728ull)},
        {"https://steamcommunity.com/tradeoffer/new/?PARTNER=1", ProfileRef(76561197960265729ull)},
        {"https://steamcommunity.com/profiles/76561198000265728/?partner=&x=1", link_error},
        {"partner=99999999999999999999", link_error},
        // Account 0 would be the base, which is no profile (found by fuzzing).
        {"https://steamcommunity.com/tradeoffer/new/?partner=0&token=x", link_error},
        {"partner=00", link_error},
        {"https://steamcommunity.com/profiles/76561198000265728/inventory/",
         ProfileRef(76561198000265728ull)},
        {"https://steamcommunity.com/PROFILES/76561198000265728", ProfileRef(76561198000265728ull)},
        {"https://steamcommunity.com/profiles/123/", link_error},
        {"https://steamcommunity.com/id/Some_Name-1/inventory/#730",
         ProfileRef(CustomName{"Some_Name-1"})},
        {"https://steamcommunity.com/id/someone?l=ru", ProfileRef(CustomName{"someone"})},
        {"https://steamcommunity.com/id/x/", link_error},
        {"https://steamcommunity.com/id/ab/", ProfileRef(CustomName{"ab"})},
        {"\r\r\rprofiles", ProfileRef(CustomName{"profiles"})},
        // "/profiles/" is looked for before "/id/", wherever each stands in the text.
        {"https://steamcommunity.com/id/profiles/", link_error},
        {"https://steamcommunity.com/id/Profiles/inventory/", link_error},
        {"https://steamcommunity.com/id/known3/profiles/76561197960265732/",
         ProfileRef(76561197960265732ull)},
        {"https://steamcommunity.com/id/known3/profiles/", link_error},
        {"https://steamcommunity.com/profiles/76561198000265728/id/x/",
         ProfileRef(76561198000265728ull)},
        {"https://steamcommunity.com/id/" + std::string(32, 'a') + "/",
         ProfileRef(CustomName{std::string(32, 'a')})},
        {"https://steamcommunity.com/id/" + long_name + "/", link_error},
        {"someone", ProfileRef(CustomName{"someone"})},
        {"some_name", ProfileRef(CustomName{"some_name"})},
        {"Some-Name", ProfileRef(CustomName{"Some-Name"})},
        {"some name", link_error},
        {"some.name", link_error},
        {"a.b", link_error},
        {"s", link_error},
        {"имя", link_error},
        {padded, link_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        // Comparing whole results checks the value and the error at once, and also whether a link
        // became a number or a custom name.
        EXPECT_EQ(parse_profile_link(c.pasted), c.expected);
    }
}

// parse_steam_id64 is looser than the link rule in one way and stricter in another. It takes a
// leading '+', which a pasted link may not have, but does not trim, so a leading space refuses the
// text, whereas parse_profile_link accepts spaces around the same number. The lowest accepted
// value is 76561197960265729 and the highest 18446744073709551615; one more overflows and gives
// nullopt.
TEST(ProfileLink, SteamId64CheckAndItsPieces) {
    EXPECT_EQ(parse_steam_id64("+76561197960265729"), 76561197960265729ull);
    EXPECT_EQ(parse_steam_id64("18446744073709551615"), 18446744073709551615ull);
    for (const char* text : {"", "+", "-", "-76561197960265729", "76561197960265728",
                             "7656119796026572a", "18446744073709551616", " 76561197960265729"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_steam_id64(text), std::nullopt);
    }
    // The run of digits begins exactly at the given index and ends at the first other character,
    // here the 'c'.
    EXPECT_EQ(digits_after("ab123c", 2), "123");
    EXPECT_EQ(digits_after("ab123c", 5), "");
    // An index past the end gives an empty text, where std::string_view::substr would throw.
    EXPECT_EQ(digits_after("ab", 7), "");
    // The two kinds of profile get different paths, and both end in a slash.
    EXPECT_EQ(profile_page_url("https://steamcommunity.com", ProfileRef(76561197960265729ull)),
              "https://steamcommunity.com/profiles/76561197960265729/");
    EXPECT_EQ(profile_page_url("https://steamcommunity.com", ProfileRef(CustomName{"Ab_1"})),
              "https://steamcommunity.com/id/Ab_1/");
}

// An opening tag counts only when written exactly as the name in angle brackets: other letter case
// or an attribute hides the element, and steamID64 is not mistaken for steamID. Without a closing
// tag the result is empty. White space is trimmed outside the CDATA wrapper and again inside it,
// so "  <![CDATA[ Name ]]>  " gives "Name". The wrapper comes off only when its closing "]]>" is
// there too; otherwise the content is returned as it stands.
TEST(ProfileXml, FirstElementContentTrimmedAndUnwrapped) {
    const struct {
        std::string xml;
        std::string expected;
    } cases[] = {
        {"<steamID>  <![CDATA[ Name ]]>  </steamID>", "Name"},
        {"<steamID><![CDATA[]]></steamID>", ""},
        {"<steamID><![CDATA[x]]></steamID>", "x"},
        {"<steamID><![CDATA[]></steamID>", "<![CDATA[]>"},
        {"<steamID><![CDATA[abc</steamID>", "<![CDATA[abc"},
        {"<steamID>Plain</steamID><steamID>Second</steamID>", "Plain"},
        {"<steamID>open only", ""},
        {"<steamID a=\"1\">Name</steamID>", ""},
        {"<steamid>Name</steamid>", ""},
        {"<steamID64>1</steamID64><steamID>Name</steamID>", "Name"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(read_profile_xml(c.xml, "steamID"), c.expected);
    }
    EXPECT_EQ(read_profile_steam_id("<steamID64> 76561197960265729 </steamID64>"),
              76561197960265729ull);
    // The number in the XML obeys the same lower bound as one in a link, so the value just below
    // the first valid id is refused even though the element is well formed.
    EXPECT_EQ(read_profile_steam_id("<steamID64>76561197960265728</steamID64>"), std::nullopt);
    EXPECT_EQ(read_profile_steam_id("<steamID64>76561197960265729"), std::nullopt);
}

// A flag is set by true, by a whole number above 0 and by the strings "1" and "true" in exactly
// that spelling. The text of a string is its content and that of a number its printed form, while
// booleans, null, arrays and objects give an empty text. The two readings are independent: true
// sets the flag but has no text, and "yes" has a text but does not set the flag.
TEST(SteamValues, FlagAndTextRules) {
    const struct {
        const char* json_text;  // nullptr: absent
        bool flag;
        std::string text;
    } cases[] = {
        {"true", true, ""},
        {"1", true, "1"},
        {"7", true, "7"},
        {"\"1\"", true, "1"},
        {"\"true\"", true, "true"},
        {"false", false, ""},
        {"0", false, "0"},
        {"-1", false, "-1"},
        {"1.0", false, "1.0"},
        {"1e0", false, "1.0"},
        {"\"True\"", false, "True"},
        {"\"yes\"", false, "yes"},
        {"null", false, ""},
        {nullptr, false, ""},
        {"42", true, "42"},
        {"[1]", false, ""},
        {"{\"a\":1}", false, ""},
        {"2.5", false, "2.5"},
        // Whole numbers past 64 bits are still whole numbers above 0.
        {"18446744073709551615", true, "18446744073709551615"},
        {"18446744073709551616", true, "1.8446744073709552e+19"},
        {"340282366920938463463374607431768211457", true, "3.402823669209385e+38"},
        {"-18446744073709551617", false, "-1.8446744073709552e+19"},
        // Only the written form counts: a fraction or an exponent is never a whole number.
        {"9223372036854775807", true, "9223372036854775807"},
        {"-9223372036854775808", false, "-9223372036854775808"},
        {"-0", false, "0"},
        {"0.0", false, "0.0"},
        {"1E2", false, "100.0"},
        {"1e19", false, "1e+19"},
        {"1e20", false, "1e+20"},
        {"2e30", false, "2e+30"},
        {"18446744073709551616.5", false, "1.8446744073709552e+19"},
        {"18446744073709551616e0", false, "1.8446744073709552e+19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json_text ? c.json_text : "(absent)");
        // json::parse would turn both 18446744073709551616 and 18446744073709551616e0 into the
        // same double, yet the first must set the flag and the second must not. Text goes through
        // parse_steam_json because that difference has to survive parsing.
        const json value = c.json_text ? parse_steam_json(c.json_text) : json();
        // An absent field is a null pointer, while a field holding JSON null is a pointer to a
        // null value. Both must read as false and empty, so callers need not tell them apart.
        const json* given = c.json_text ? &value : nullptr;
        EXPECT_EQ(read_steam_flag(given), c.flag);
        EXPECT_EQ(read_steam_text(given), c.text);
    }
}

// An asset finds its description by classid and instanceid together, and a number matches a string
// with the same digits. When two descriptions share a key the later one replaces the earlier
// whole: asset 311 is named "New" and has an empty hash name, not the "Old" of the entry before
// it. An asset with no matching description, or one that is not an object, gives nullopt.
TEST(ParseInventory, AssetsFindTheirDescriptions) {
    const json page = json::parse(R"({"descriptions": [
        {"classid": "310", "instanceid": "0", "name": "Name", "market_name": "Market",
         "market_hash_name": "Hash", "icon_url_large": "", "icon_url": "small",
         "tradable": 1, "marketable": "1", "extra": true},
        {"classid": 311, "instanceid": 0, "name": "Old", "market_hash_name": "Old"},
        {"classid": "311", "instanceid": "0", "name": "New", "icon_url_large": "big",
         "icon_url": "small", "tradable": 0, "marketable": true},
        {"classid": "312", "instanceid": "0"}
    ]})");
    DescriptionIndex index = index_descriptions(page);
    // The expected address is this prefix, the icon text and "/360fx360f". An empty icon_url_large
    // falls back to icon_url, so the first item uses "small" and the item named "New" uses "big".
    // With neither field the image stays empty and no bare prefix is returned, as asset 312 shows.
    const std::string image = std::string(steam_image_url) + "/economy/image/";
    const struct {
        const char* asset;
        std::optional<InventoryItem> expected;
    } cases[] = {
        {R"({"classid": 310, "instanceid": "0", "amount": "5"})",
         InventoryItem{"Name", "Market", "Hash", image + "small/360fx360f", true, true}},
        {R"({"classid": "311", "instanceid": 0})",
         InventoryItem{"New", "", "", image + "big/360fx360f", false, true}},
        {R"({"classid": "312", "instanceid": "0"})", InventoryItem{}},
        {R"({"classid": "310", "instanceid": "1"})", std::nullopt},
        {R"({"classid": "999"})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asset);
        EXPECT_EQ(parse_inventory(json::parse(c.asset), index), c.expected);
    }
    // Descriptions of the wrong type count as none, so a malformed page gives an empty index
    // instead of an exception.
    EXPECT_TRUE(index_descriptions(json::parse(R"({"descriptions": {}})")).empty());
}

// Trimming comes before the cut: "  x  " with limit 1 gives "x", while cutting first would keep
// only a space. The no-break space U+00A0 is trimmed like ASCII white space. The cut in turn comes
// before the encoding, so the limit says nothing about the length of the result: "Нож" with limit
// 2 keeps two letters of two bytes each and yields twelve characters.
TEST(QueryText, TrimmedCutByCharactersAndFormEncoded) {
    const std::string long_ascii = std::string(200, 'a');
    // Each letter takes two bytes in UTF-8, so this is 200 characters but 400 bytes. A limit that
    // counted bytes would keep only 100 of them and fail the two rows that use it.
    const std::string cyrillic_200 = [] {
        std::string text;
        for (int i = 0; i < 200; ++i) text += "ж";
        return text;
    }();
    // The letter is the bytes D0 B6, so the encoded text is 200 times 6, or 1200 characters.
    std::string cyrillic_encoded;
    for (int i = 0; i < 200; ++i) cyrillic_encoded += "%D0%B6";
    const struct {
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"AK-47 | Redline (Field-Tested)", 200, "AK-47+%7C+Redline+%28Field-Tested%29"},
        {"a & b=c", 200, "a+%26+b%3Dc"},
        {"~", 200, "%7E"},
        {"StatTrak™", 200, "StatTrak%E2%84%A2"},
        {"*-._", 200, "*-._"},
        {"", 200, ""},
        {" \t\u00a0 ", 200, ""},
        {"  x  ", 1, "x"},
        {long_ascii + "b", 200, long_ascii},
        {long_ascii.substr(0, 199) + "b", 200, long_ascii.substr(0, 199) + "b"},
        {long_ascii + "bcd" + std::string(47, 'e'), 200, long_ascii},
        {cyrillic_200 + "ж", 200, cyrillic_encoded},
        {"   " + cyrillic_200 + "   ", 200, cyrillic_encoded},
        {"Нож", 2, "%D0%9D%D0%BE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encode_query_text(c.text, c.limit), c.expected);
    }
}

}  // namespace
}  // namespace zl::steam
