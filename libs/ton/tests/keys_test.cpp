#include "ton/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ton/phrase.hpp"
#include "ton/tests/hex.hpp"

namespace zl::ton {
namespace {

using testing::abandon_times;
using testing::tenant_phrase;
using testing::to_hex;

TEST(Bip39Seed, WithoutPassphrase) {
    EXPECT_EQ(to_hex(bip39_seed(phrase_words(abandon_times(11, "about"))).view()),
              "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc19a5ac40b389cd370d0"
              "86206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4");
}

TEST(DeriveKeyPair, MultichainFollowsTheTonPathOfSlip10) {
    const auto pair = derive_key_pair(abandon_times(11, "about"), true);
    ASSERT_TRUE(pair.ok()) << fragment_error_text(pair.error());
    const std::string secret = to_hex(pair->secret_key.view());
    EXPECT_EQ(secret.substr(0, 64),
              "b477ef5ed17fb8a2b8faddd7a9835a227243a82c70b190c7af4896155aa7df9f");
    EXPECT_EQ(to_hex(pair->public_key),
              "7952e94118f34607c75e23258dd9220d66ccac5a3ee074125c25068e8107bfbf");
    EXPECT_EQ(secret.substr(64), to_hex(pair->public_key));
}

TEST(DeriveKeyPair, OnePhraseGivesTwoKeysUnderTheTwoSchemes) {
    const auto ton = derive_key_pair(tenant_phrase, false);
    const auto multichain = derive_key_pair(tenant_phrase, true);
    ASSERT_TRUE(ton.ok()) << fragment_error_text(ton.error());
    ASSERT_TRUE(multichain.ok()) << fragment_error_text(multichain.error());
    EXPECT_NE(ton->public_key, multichain->public_key);
    EXPECT_NE(ton->secret_key, multichain->secret_key);
    EXPECT_EQ(to_hex(ton->secret_key.view()).substr(64), to_hex(ton->public_key));
    // Typed carelessly, the same phrase gives the same key.
    const auto messy =
        derive_key_pair("1. TENANT, \n" + std::string(tenant_phrase.substr(7)), false);
    ASSERT_TRUE(messy.ok());
    EXPECT_EQ(messy->public_key, ton->public_key);
}

TEST(DeriveKeyPair, RefusalsNameNoWordOfThePhrase) {
    const std::string count_text = "Нужна фраза из 12 или 24 слов, сейчас слов: ";
    const std::string refused = "Фраза не подходит: проверьте слова и их порядок";
    std::string swapped(tenant_phrase);
    swapped.replace(0, std::string("tenant also").size(), "also tenant");
    const struct {
        std::string phrase;
        bool multichain;
        std::string expected;
    } cases[] = {
        {abandon_times(14, "address"), true, count_text + "15"},
        {abandon_times(14, "address"), false, count_text + "15"},
        {abandon_times(10, "about"), true, count_text + "11"},
        {abandon_times(12, "about"), true, count_text + "13"},
        {abandon_times(22, "art"), true, count_text + "23"},
        {abandon_times(24, "art"), false, count_text + "25"},
        {"", false, count_text + "0"},
        {abandon_times(11, "about"), false, refused},
        {abandon_times(11, "above"), true, refused},
        {abandon_times(23, "art"), false, refused},
        {swapped, false, refused},
        {swapped, true, refused},
        {abandon_times(10, "well-known about"), true, refused},
    };
    for (const auto& c : cases) {
        const auto pair = derive_key_pair(c.phrase, c.multichain);
        ASSERT_FALSE(pair.ok()) << c.phrase;
        const std::string text = fragment_error_text(pair.error());
        EXPECT_EQ(text, c.expected) << c.phrase;
        for (const auto& word : phrase_words(c.phrase)) {
            EXPECT_EQ(text.find(std::string_view(word.data(), word.size())), std::string::npos)
                << text;
        }
    }
}

}  // namespace
}  // namespace zl::ton
