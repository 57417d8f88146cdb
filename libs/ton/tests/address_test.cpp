/*
 * Tests the reader and writer of friendly TON addresses. One known address is read, written again
 * and read back; then a table of damaged and specially built texts goes through the reader.
 * encode_with_flag gives its addresses a correct CRC, so where one of them is refused, the flag
 * byte is the cause.
 */
#include "ton/address.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

#include "ton/tests/hex.hpp"

namespace zl::ton {
namespace {

using testing::from_hex;
using testing::to_hex;

// The same account twice: as a bounceable address, and as the hex of its 32-byte id.
const std::string usdt_master = "EQCxE6mUtQJKFnGfaROTKOt1lZbDiiX1kCixRv7Nw2Id_sDs";
const std::string usdt_account = "b113a994b5024a16719f69139328eb759596c38a25f59028b146fecdc3621dfe";

// The length is not checked, so the hex must be the 64 digits that fill an AccountId.
AccountId account(const std::string& hex) {
    AccountId id{};
    const auto bytes = from_hex(hex);
    std::copy(bytes.begin(), bytes.end(), id.begin());
    return id;
}

// The 36 bytes of an address with a given flag and a correct CRC, in standard Base64.
std::string encode_with_flag(std::uint8_t flag, std::int8_t workchain, const AccountId& id) {
    std::array<std::uint8_t, 36> raw{};
    // Byte 0 is the flag, byte 1 the workchain (-1 becomes 0xFF), bytes 2 to 33 the account, and
    // the last two the CRC of those 34, high byte first.
    raw[0] = flag;
    raw[1] = static_cast<std::uint8_t>(workchain);
    std::copy(id.begin(), id.end(), raw.begin() + 2);
    const std::uint16_t crc = crc16_xmodem(std::span(raw).first(34));
    raw[34] = static_cast<std::uint8_t>(crc >> 8);
    raw[35] = static_cast<std::uint8_t>(crc);
    std::array<unsigned char, 64> out{};
    // 36 bytes encode to 48 characters without padding; the closing NUL also fits in the buffer
    // and is not counted in the length.
    const int length = EVP_EncodeBlock(out.data(), raw.data(), raw.size());
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

TEST(FriendlyAddress, UsdtMasterReadsAndWritesBack) {
    const auto read = read_friendly_address(usdt_master);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->bounceable);
    EXPECT_EQ(read->workchain, 0);
    EXPECT_EQ(to_hex(read->account_id), usdt_account);
    // The writer makes the non-bounceable form: "UQ" replaces "EQ", and the ending differs because
    // the CRC covers the flag.
    const std::string written = friendly_address(0, account(usdt_account));
    EXPECT_EQ(written, "UQCxE6mUtQJKFnGfaROTKOt1lZbDiiX1kCixRv7Nw2Id_p0p");
    const auto back = read_friendly_address(written);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->bounceable);
    EXPECT_EQ(back->account_id, read->account_id);
}

TEST(FriendlyAddress, ReaderRefusals) {
    std::string wrong_crc = usdt_master;
    // The last character carries the low bits of the CRC, so the address bytes stay right and the
    // checksum goes wrong.
    wrong_crc.back() = 't';
    std::string wrong_account = usdt_master;
    // The choice between two letters makes sure the character really changes.
    wrong_account[10] = wrong_account[10] == 'A' ? 'B' : 'A';
    const AccountId id = account(usdt_account);
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {usdt_master, true},
        {wrong_crc, false},
        {wrong_account, false},
        {usdt_master.substr(0, 47), false},
        {usdt_master + "A", false},
        {usdt_master.substr(0, 47) + "=", false},
        {usdt_master.substr(0, 46) + "*s", false},
        // The standard alphabet reads as well.
        {encode_with_flag(0x11, 0, id), true},
        {encode_with_flag(0x51, -1, id), true},
        // Test network (0x80) and unknown flags.
        {encode_with_flag(0x91, 0, id), false},
        {encode_with_flag(0xd1, 0, id), false},
        {encode_with_flag(0x10, 0, id), false},
        {encode_with_flag(0x52, 0, id), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_friendly_address(c.text).has_value(), c.valid) << c.text;
    const auto master = read_friendly_address(encode_with_flag(0x51, -1, id));
    ASSERT_TRUE(master);
    // The workchain byte 0xFF has to come back as -1, not 255.
    EXPECT_EQ(master->workchain, -1);
    EXPECT_FALSE(master->bounceable);
}

}  // namespace
}  // namespace zl::ton
