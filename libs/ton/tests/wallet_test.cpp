/*
 * Pins wallet derivation to known values, from the contract's cells up to the finished address.
 * The lower tests give a public key directly and check the data cell and account id, so a failure
 * there points at the cell layout. The later ones start from a phrase and also cover key
 * derivation, so they fail as well when the layout is wrong.
 */
#include "ton/wallet.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ton/address.hpp"
#include "ton/tests/hex.hpp"

namespace zl::ton {
namespace {

using autopilot::WalletVersion;
using testing::abandon_times;
using testing::tenant_phrase;
using testing::to_hex;

// One key gives two ids because the version selects both the code cell and the wallet id stored in
// the data cell, and both are hashed.
TEST(WalletAccount, ZeroPublicKey) {
    const std::array<std::uint8_t, 32> zero{};
    const struct {
        WalletVersion version;
        const char* account;
    } cases[] = {
        {WalletVersion::V4r2, "f0c4c1c69a8227f77ea088dadd8adf14610c8de361779411c5c43c45aa2737e6"},
        {WalletVersion::V5r1, "e0e92fabe2b74d53e3eebe0486bf54887f212d3f79b884593347b834b776b20a"},
    };
    for (const auto& c : cases) {
        const auto id = wallet_account_id(c.version, zero);
        ASSERT_TRUE(id.ok()) << id.error();
        EXPECT_EQ(to_hex(id.value()), c.account);
    }
}

TEST(WalletData, FieldsOfTheTwoVersions) {
    std::array<std::uint8_t, 32> key{};
    key.fill(0xee);
    const auto w5 = wallet_data_cell(WalletVersion::V5r1, key);
    const auto v4 = wallet_data_cell(WalletVersion::V4r2, key);
    ASSERT_TRUE(w5.ok() && v4.ok());
    // 1 + 32 + 32 + 256 + 1 bits; v4R2 lacks the leading bit and has 321.
    EXPECT_EQ(w5.value()->bit_count(), 322u);
    // The leading W5 bit shifts everything after it by one, so key bytes ee show up as 77 in the
    // W5 hex but stay ee in v4R2. The unused bits of the last byte are expected to be zero.
    EXPECT_EQ(v4.value()->bit_count(), 321u);
    // W5: 1, seqno 0, 2147483409 = 7fffff11, the key, 0.
    EXPECT_EQ(to_hex(w5.value()->data()),
              "800000003fffff88f77777777777777777777777777777777777777777777777777777777777"
              "777700");
    // v4R2: seqno 0, 698983191 = 29a9a317, the key, 0.
    EXPECT_EQ(to_hex(v4.value()->data()),
              "00000000"
              "29a9a317" +
                  std::string(64, 'e') + "00");
}

// The same words give different keys under the two schemes, hence different addresses for the
// tenant phrase with multichain on and off.
TEST(WalletFromMnemonic, AddressesOfThePhraseTable) {
    const std::string abandon = abandon_times(11, "about");
    const std::string tenant(tenant_phrase);
    const struct {
        std::string phrase;
        bool multichain;
        WalletVersion version;
        const char* address;
    } cases[] = {
        {abandon, true, WalletVersion::V5r1, "UQBHyu-oZVDHRYQ1-rKlGqpHy5yAqanPBirEQNMNOmfHLtaT"},
        {abandon, true, WalletVersion::V4r2, "UQAzWZa6nM5mJev91wGc7VCSfBoIsYRqKJpV78N8Add9-RKY"},
        {tenant, false, WalletVersion::V5r1, "UQBCoy7AbL0LboTl8s3-2Oyt5swOGhM8O92eVt5_7F_jwLDc"},
        {tenant, false, WalletVersion::V4r2, "UQCJ9bF956LfmnrJc2NTqxepEyoh3OuEEG4uZ0M07E6FAZbX"},
        {tenant, true, WalletVersion::V5r1, "UQCWfxoZ9ni95oOlPLrecH3mFjmv5zuUUPPRPYPtH0Azxmsc"},
        {tenant, true, WalletVersion::V4r2, "UQAZuxszPmAlgydVHgnJ8CF5_sQ7e4-xn-BTki1wOtjByGzE"},
    };
    for (const auto& c : cases) {
        const auto wallet = wallet_from_mnemonic(c.phrase, c.version, c.multichain);
        ASSERT_TRUE(wallet.ok()) << fragment_error_text(wallet.error());
        const std::string address = friendly_address(wallet.value());
        EXPECT_EQ(address, c.address);
        // 36 bytes in base64: a flag byte, the workchain, the 32-byte id and a two-byte checksum.
        EXPECT_EQ(address.size(), 48u);
        EXPECT_EQ(wallet->version, c.version);
        EXPECT_EQ(wallet->workchain, 0);
        EXPECT_EQ(wallet->wallet_id, c.version == WalletVersion::V5r1 ? 2147483409u : 698983191u);
        // The secret key is 64 bytes with the public key as its second half, which starts at hex
        // digit 64.
        EXPECT_EQ(to_hex(wallet->secret_key.view()).substr(64), to_hex(wallet->public_key));
        const auto read = read_friendly_address(address);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->account_id, wallet->account_id);
    }
}

TEST(WalletFromMnemonic, PhraseFailuresPassThrough) {
    const auto short_phrase =
        wallet_from_mnemonic(abandon_times(14, "address"), WalletVersion::V5r1, true);
    ASSERT_FALSE(short_phrase.ok());
    EXPECT_EQ(fragment_error_text(short_phrase.error()),
              "Нужна фраза из 12 или 24 слов, сейчас слов: 15");
    // These 12 words are valid in the multichain table above but not as a TON phrase, so the
    // scheme flag decides.
    const auto ton_twelve =
        wallet_from_mnemonic(abandon_times(11, "about"), WalletVersion::V4r2, false);
    ASSERT_FALSE(ton_twelve.ok());
    EXPECT_EQ(fragment_error_text(ton_twelve.error()),
              "Фраза не подходит: проверьте слова и их порядок");
}

}  // namespace
}  // namespace zl::ton
