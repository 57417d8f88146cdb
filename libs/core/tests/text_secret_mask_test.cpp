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

TEST(SecretMask, SeveralSecretsAtOnce) {
    EXPECT_EQ(mask_secrets("login alice password hunter22 secret " + key.substr(4, 10),
                           {"hunter22", "", key}),
              "login alice password *** secret ***");
}

}  // namespace
}  // namespace zl::core
