/*
 * Tests the primitives under the phrase and key code against published values: the word list,
 * HMAC-SHA512, Ed25519 public keys, SLIP-0010 derivation and the PBKDF2 wrapper. Short vectors
 * stand in the code, while the longer sets are read from text files in the test data directory.
 * The tests that read files also check how many cases they ran, so a file that yields none cannot
 * pass.
 */
#include "ton/crypto.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/build_paths.hpp"
#include "ton/keys.hpp"
#include "ton/tests/hex.hpp"
#include "ton/word_list.hpp"

namespace zl::ton {
namespace {

using testing::from_hex;
using testing::to_hex;

// The path starts at the source tree, so the tests find their files whatever the working directory
// is.
std::string data_path(const std::string& name) {
    return zl::build_paths::source_dir() + "/libs/ton/tests/data/" + name;
}

TEST(WordList, IsThePublishedEnglishList) {
    std::string text;
    for (const auto word : bip39_words()) {
        text += word;
        text += '\n';
    }
    // The hash covers the words with a newline after each, the last one too, so a changed, missing
    // or moved word gives another value.
    EXPECT_EQ(to_hex(sha256(as_bytes(text))),
              "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
}

// The lookup neither trims nor changes case: "Abandon" and "abandon " are not found. Callers have
// to clean the words first, as normalize_phrase does.
TEST(WordList, IndexFindsExactWordsOnly) {
    const struct {
        std::string_view word;
        std::optional<std::uint16_t> index;
    } cases[] = {
        {"abandon", 0},
        {"ability", 1},
        {"about", 3},
        {"zoo", 2047},
        {"Abandon", std::nullopt},
        {"abando", std::nullopt},
        {"abandons", std::nullopt},
        {"", std::nullopt},
        {"abandon ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bip39_word_index(c.word), c.index) << c.word;
    // Looks up every word of the list, so the first and last positions are covered as well.
    for (std::size_t i = 0; i < bip39_words().size(); ++i) {
        ASSERT_EQ(bip39_word_index(bip39_words()[i]), i);
    }
}

// The HMAC-SHA512 cases of RFC 4231 as the cryptography project's vector file holds them.
TEST(HmacSha512, Rfc4231Cases) {
    std::ifstream file(data_path("rfc-4231-sha512.txt"));
    ASSERT_TRUE(file) << "missing vector file";
    std::string line, key, message;
    int checked = 0;
    while (std::getline(file, line)) {
        const auto value = [&](std::string_view name) -> std::optional<std::string> {
            // rfind with position 0 can match at the start of the line and nowhere else, so this
            // is a prefix test.
            if (line.rfind(name, 0) != 0) return std::nullopt;
            return line.substr(name.size());
        };
        if (auto k = value("Key = ")) key = *k;
        if (auto m = value("Msg = ")) message = *m;
        // Key and message are remembered from earlier lines, and the MD line completes a case, so
        // it has to come after both. Lines with other prefixes are skipped.
        if (auto md = value("MD = ")) {
            const auto k = from_hex(key);
            const auto m = from_hex(message);
            EXPECT_EQ(to_hex(hmac_sha512(k, {m}).view()), *md) << "case " << checked + 1;
            // The same message handed over in two pieces.
            const std::size_t half = m.size() / 2;
            EXPECT_EQ(
                to_hex(hmac_sha512(k, {ByteView(m).first(half), ByteView(m).subspan(half)}).view()),
                *md);
            ++checked;
        }
    }
    // Without this count, a file whose lines match no prefix would pass with nothing compared.
    EXPECT_EQ(checked, 6);
}

// An empty key has to count as a key of length zero, and an empty list of pieces as an empty
// message; ton_entropy passes such an empty list.
TEST(HmacSha512, EmptyKeyAndMessage) {
    // HMAC-SHA512 with an empty key over nothing (the value every HMAC implementation gives).
    EXPECT_EQ(to_hex(hmac_sha512({}, {}).view()),
              "b936cee86c9f87aa5d3c6f2e84cb5a4239a5fe50480a6ec66b70ab5b1f4ac6730c6c515421b327ec1d"
              "69402e53dfb49ad7381eb067b338fd7b0cb22247225d47");
}

TEST(Ed25519, Rfc8032Test1) {
    const auto seed = from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const auto public_key = ed25519_public_key(std::span<const std::uint8_t, 32>(seed.data(), 32));
    ASSERT_TRUE(public_key);
    EXPECT_EQ(to_hex(*public_key),
              "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
}

TEST(Ed25519, PublicKeysOfTheSignInputSet) {
    std::ifstream file(data_path("ed25519-keys.txt"));
    ASSERT_TRUE(file) << "missing vector file";
    std::string line;
    int checked = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string seed_hex, public_hex;
        fields >> seed_hex >> public_hex;
        const auto seed = from_hex(seed_hex);
        // The fixed-size span below needs exactly 32 bytes behind the pointer, so the length is
        // checked before it is made.
        ASSERT_EQ(seed.size(), 32u);
        const auto public_key =
            ed25519_public_key(std::span<const std::uint8_t, 32>(seed.data(), 32));
        ASSERT_TRUE(public_key);
        // ASSERT stops at the first wrong key. The number shown counts key pairs, without the
        // blank and # lines.
        ASSERT_EQ(to_hex(*public_key), public_hex) << "line " << checked + 1;
        ++checked;
    }
    EXPECT_EQ(checked, 1024);
}

TEST(Slip10, Ed25519TestVector1) {
    const auto seed = from_hex("000102030405060708090a0b0c0d0e0f");
    Slip10Node node = slip10_master(seed);
    EXPECT_EQ(to_hex(node.key.view()),
              "2b4be7f19ee27bbf30c667b642d5f4aa69fd169872f8fc3059c08ebae2eb19e7");
    EXPECT_EQ(to_hex(node.chain_code.view()),
              "90046a93de5380a72b5e45010748567d5ea02bbf6522f979e05c0d8d8ca9fffb");
    // Walks five hardened steps and compares the last key alone. Each node is computed from the
    // one before, so a mistake in an earlier step would show in the final value.
    for (const std::uint32_t index : {0u, 1u, 2u, 2u, 1000000000u}) {
        node = slip10_hardened_child(node, index);
    }
    EXPECT_EQ(to_hex(node.key.view()),
              "8f94d394a8e8fd6b1bc2f3f49f5c47e385281d5c17e65324b0f62483e37e8793");
}

// Zero rounds must be reported as a failure, and one round is the smallest count accepted. The
// bytes produced are not compared here.
TEST(Pbkdf2Sha512, RefusesZeroRounds) {
    std::array<std::uint8_t, 64> out{};
    EXPECT_FALSE(pbkdf2_sha512(as_bytes("p"), as_bytes("s"), 0, out));
    EXPECT_TRUE(pbkdf2_sha512(as_bytes("p"), as_bytes("s"), 1, out));
}

}  // namespace
}  // namespace zl::ton
