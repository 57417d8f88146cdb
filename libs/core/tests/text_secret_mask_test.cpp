// The one masking rule for what outside services answer.
#include <gtest/gtest.h>

#include "core/secret_mask.hpp"
#include "core/tests/secret_echoes.hpp"

namespace zl::core {
namespace {

const std::string key = "Zk4q-Tr8vWx2YbN7mPq3LsD9fGh5JkC1";  // 32 characters

TEST(SecretMask, EveryEchoOfAKeyIsHidden) {
    for (const auto& echo : testing::secret_echoes(key)) {
        SCOPED_TRACE(echo.name);
        const std::string text = "bad key (" + echo.text + ") given";
        EXPECT_EQ(mask_secret(text, key), echo.hidden ? "bad key (***) given" : text);
    }
}

TEST(SecretMask, RunsCountFromEightCharacters) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {key.substr(3, 7), key.substr(3, 7)},
        {key.substr(3, 8), "***"},
        {key.substr(3, 9) + "!", "***!"},
        // A run broken by one other character: two pieces of 8 and of 7.
        {key.substr(0, 8) + "#" + key.substr(9, 7), "***#" + key.substr(9, 7)},
        {key + key, "******"},
        {"b64 Wms0cS1Ucjh2V3gy", "b64 ***"},
        {"K%3Ce", "K%3Ce"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_secret(c.text, key), c.expected) << c.text;
}

TEST(SecretMask, ShortSecretsOnlyWhole) {
    const std::string short_key = "K<e&y\"9";  // 7 characters
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"bad key " + short_key + " given", "bad key *** given"},
        {"k<E&Y\"9", "***"},
        {"K&lt;e&amp;y&quot;9", "***"},
        {"K&#60;e&#38;y&#x22;9!", "***!"},
        {"K%3Ce%26y%229", "***"},
        {"K%3ce&amp;y\"9.", "***."},
        {"K<e&y\"", "K<e&y\""},
        {"K&lt e&y\"9", "K&lt e&y\"9"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_secret(c.text, short_key), c.expected) << c.text;
    EXPECT_EQ(mask_secret("abc-abc-abc", "abc"), "***-***-***");
    EXPECT_EQ(mask_secret("text", ""), "text");
}

// Encoded stretches where a quote begins or ends: the whole stretch is hidden, never a part
// of it, and a stretch that only looks like one is read as its characters.
TEST(SecretMask, EncodedStretchesAtTheEdgesOfAQuote) {
    const std::string short_key = "K<e&y\"9";  // 7 characters
    const struct {
        const char* name;
        std::string secret;
        std::string text;
        std::string expected;
    } cases[] = {
        // Base64 "az4/fng+P35xPj9+": every run of 8 of the URL-safe form holds "_" or "-".
        {"URL-safe base64", "k>?~x>?~q>?~", "echo az4_fng-P35xPj9- here", "echo *** here"},
        {"percent-encoding to the end", short_key, "K%3Ce%26y%22%39", "***"},
        {"a long secret's run percent-encoded to the end", key,
         "key " + testing::percent_of(key.substr(2, 10)), "key ***"},
        {"references at both ends", short_key, "&#75;&lt;e&amp;y&quot;&#57;", "***"},
        {"hexadecimal references at both ends", short_key, "(&#x4b;&lt;e&amp;y&quot;&#x39)",
         "(***)"},
        // The reference stands for two bytes, of which the secret shares the first only.
        {"a quote never ends inside a reference", "abcdefgh\xD0\xBA", "abcdefgh&#1083;",
         "***&#1083;"},
        {"a lone percent sign at the end", key, key.substr(0, 8) + "%", "***%"},
        {"one digit after the percent sign at the end", key, key.substr(0, 8) + "%4", "***%4"},
        {"a reference without digits", key, "&#" + key.substr(0, 8), "&#***"},
        // No character has that number: the text holds the secret's own characters.
        {"a reference beyond the last character", "a<b&#99999999;", "a&lt;b&#99999999;", "***"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask_secret(c.text, c.secret), c.expected) << c.name;
    }
}

TEST(SecretMask, SeveralSecretsAtOnce) {
    EXPECT_EQ(mask_secrets("login alice password hunter22 secret " + key.substr(4, 10),
                           {"hunter22", "", key}),
              "login alice password *** secret ***");
}

}  // namespace
}  // namespace zl::core
