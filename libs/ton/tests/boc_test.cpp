/*
 * Tests the checksums, the built-in wallet code and the reader of serialized cells, read_boc. The
 * stored code must have the expected size and root hash, and must fail once a byte is changed.
 * Small bags written out in hex then show what the reader accepts and which error text it gives
 * for broken ones. The helper bag adds a matching CRC-32C, so those bags get past the checksum and
 * reach the rule under test.
 */
#include "ton/boc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ton/address.hpp"
#include "ton/tests/hex.hpp"
#include "ton/wallet_code.hpp"

namespace zl::ton {
namespace {

using autopilot::WalletVersion;
using testing::from_hex;
using testing::to_hex;

// Both functions are run over the usual check string "123456789" and over no bytes at all, where
// both must give 0.
TEST(Checksums, CheckValuesOfTheCatalogue) {
    EXPECT_EQ(crc32c(as_bytes("123456789")), 0xE3069283u);
    EXPECT_EQ(crc16_xmodem(as_bytes("123456789")), 0x31C3u);
    EXPECT_EQ(crc32c({}), 0u);
    EXPECT_EQ(crc16_xmodem({}), 0u);
}

// Pins size and root hash for both wallet versions. The hash covers the whole cell tree, so a
// change in a nested cell shows up here as well.
TEST(WalletCode, PublishedCodeCells) {
    const struct {
        WalletVersion version;
        std::size_t size;
        const char* hash;
    } cases[] = {
        {WalletVersion::V4r2, 740,
         "feb5ff6820e2ff0d9483e7e0d62c817d846789fb4ae580c878866d959dabd5c0"},
        {WalletVersion::V5r1, 657,
         "20834b7b72b112147e1b2fb457b84e74d1a30f04f737d4f62a668e9552d2b72f"},
    };
    for (const auto& c : cases) {
        const auto boc = wallet_code_boc(c.version);
        ASSERT_EQ(boc.size(), c.size);
        // Byte 4 follows the four magic bytes and holds the flags: 0x40 for the CRC and 1 for the
        // size of a reference.
        EXPECT_EQ(boc[4], 0x41);
        const auto& code = wallet_code_cell(c.version);
        ASSERT_TRUE(code.ok()) << code.error();
        EXPECT_EQ(to_hex(code.value()->hash()), c.hash);
        // Read again from the bytes, the same cell comes out.
        const auto again = read_boc(boc);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again.value()->hash(), code.value()->hash());
    }
}

TEST(WalletCode, OneChangedByteFailsTheChecksum) {
    const std::string crc_failure = "код повреждён: не сходится CRC-32C";
    for (const WalletVersion version : {WalletVersion::V4r2, WalletVersion::V5r1}) {
        const auto boc = wallet_code_boc(version);
        // The places are the cell count in the header (byte 6), the middle, the last byte before
        // the CRC, and the last byte of the CRC itself. The first one expects the checksum error
        // too, so the reader must compare the CRC before it complains about header values.
        for (const std::size_t at :
             {std::size_t{6}, boc.size() / 2, boc.size() - 5, boc.size() - 1}) {
            std::vector<std::uint8_t> changed(boc.begin(), boc.end());
            // XOR with 1 flips a single bit, so the byte is sure to differ, and a CRC detects
            // every single-bit change.
            changed[at] ^= 0x01;
            const auto read = read_boc(changed);
            ASSERT_FALSE(read.ok()) << at;
            EXPECT_EQ(read.error(), crc_failure) << at;
        }
    }
}

// A bag from its header and cells in hex, with its CRC-32C appended.
std::vector<std::uint8_t> bag(const std::string& hex) {
    auto bytes = from_hex(hex);
    const std::uint32_t crc = crc32c(bytes);
    // The CRC is appended with its lowest byte first: 0xE3069283 would be written as 83 92 06 e3.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return bytes;
}

TEST(ReadBoc, SmallBags) {
    // magic, flags 0x41 (CRC, 1-byte references), 1-byte offsets, 1 cell, 1 root, 0 absent,
    // 2 bytes of cells, root 0, then the cell: d1 00 d2 00.
    const auto empty =
        read_boc(bag("b5ee9c72"
                     "41"
                     "01"
                     "01"
                     "01"
                     "00"
                     "02"
                     "00"
                     "0000"));
    ASSERT_TRUE(empty.ok()) << empty.error();
    // This is the hash of the empty cell, SHA-256 of the two bytes 00 00.
    EXPECT_EQ(to_hex(empty.value()->hash()),
              "96a296d224f285c67bee93c30f8a309157f0daa35dc5b87e410b78630a09cfc7");
    // Two cells, the root (one bit: d2 01, data c0) refers to an empty cell; with an index.
    const auto tree =
        read_boc(bag("b5ee9c72"
                     "c1"
                     "01"
                     "02"
                     "01"
                     "00"
                     "06"
                     "00"
                     "0406"
                     "0101c001"
                     "0000"));
    // Flags c1 are 41 plus the index bit 0x80. The index bytes 04 and 06 are the ends of the
    // cells: four bytes for the root, then two for the empty cell.
    ASSERT_TRUE(tree.ok()) << tree.error();
    // The data byte c0 is 1100 0000: one data bit, then the completion bit, which must not be
    // counted.
    EXPECT_EQ(tree.value()->bit_count(), 1u);
    ASSERT_EQ(tree.value()->refs().size(), 1u);
    EXPECT_EQ(tree.value()->depth(), 1);
}

// Pairs each malformed bag with the exact error text expected for it. "no CRC" is taken from plain
// hex because its flags promise no checksum, and "too short" because the four magic bytes are all
// it has; it shares its error with a wrong magic.
TEST(ReadBoc, RefusesWhatTheWalletCodeNeverHas) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Some cases are easier to see in numbers. "reference back" has cell 1 point to cell 0,
        // and "reference to itself" has cell 0 point to 0; references must go to a higher number,
        // which rules out cycles. "root outside" names root 1 in a bag of one cell. "a byte left
        // over" declares two bytes of cells and carries three.
        std::string error;
    } cases[] = {
        {"no magic",
         bag("b5ee9c73"
             "41"
             "01"
             "01"
             "01"
             "00"
             "02"
             "00"
             "0000"),
         "не код контракта (нет метки b5ee9c72)"},
        {"no CRC",
         from_hex("b5ee9c72"
                  "01"
                  "01"
                  "01"
                  "01"
                  "00"
                  "02"
                  "00"
                  "0000"),
         "у кода нет контрольной суммы CRC-32C"},
        {"cache bits",
         bag("b5ee9c72"
             "61"
             "01"
             "01"
             "01"
             "00"
             "02"
             "00"
             "0000"),
         "неизвестный формат кода"},
        {"two roots",
         bag("b5ee9c72"
             "41"
             "01"
             "02"
             "02"
             "00"
             "04"
             "00"
             "01"
             "0000"
             "0000"),
         "в коде не один корень"},
        {"exotic cell",
         bag("b5ee9c72"
             "41"
             "01"
             "01"
             "01"
             "00"
             "02"
             "00"
             "0800"),
         "в коде особые ячейки или уровни"},
        {"level",
         bag("b5ee9c72"
             "41"
             "01"
             "01"
             "01"
             "00"
             "02"
             "00"
             "2000"),
         "в коде особые ячейки или уровни"},
        {"reference back",
         bag("b5ee9c72"
             "41"
             "01"
             "02"
             "01"
             "00"
             "05"
             "00"
             "0000"
             "010000"),
         "ссылка ячейки кода указывает не вперёд"},
        {"reference to itself",
         bag("b5ee9c72"
             "41"
             "01"
             "01"
             "01"
             "00"
             "03"
             "00"
             "010000"),
         "ссылка ячейки кода указывает не вперёд"},
        {"cells cut short",
         bag("b5ee9c72"
             "41"
             "01"
             "01"
             "01"
             "00"
             "03"
             "00"
             "0002"),
         "код обрывается"},
        {"a byte left over",
         bag("b5ee9c72"
             "41"
             "01"
             "01"
             "01"
             "00"
             "02"
             "00"
             "000000"),
         "размер кода не сходится"},
        {"no completion bit",
         bag("b5ee9c72"
             "41"
             "01"
             "01"
             "01"
             "00"
             "03"
             "00"
             "000100"),
         "ячейка без завершающего бита"},
        {"root outside",
         bag("b5ee9c72"
             "41"
             "01"
             "01"
             "01"
             "00"
             "02"
             "01"
             "0000"),
         "корень кода вне списка ячеек"},
        {"too short", from_hex("b5ee9c72"), "не код контракта (нет метки b5ee9c72)"},
    };
    for (const auto& c : cases) {
        const auto read = read_boc(c.bytes);
        // ASSERT ends the test at the first bag that is accepted, since a successful read has no
        // error to compare.
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace zl::ton
