/*
 * Tests how cells are built, hashed and limited. The hash table compares cells made with
 * CellBuilder against fixed SHA-256 values, along with their bit count and depth. The other tests
 * cover depth over uneven branches, the limits of 1023 bits and 4 references, the bit order of
 * writes, and Cell::make with stray bits in its input. The helper build unwraps a finished cell
 * for tests that expect success.
 */
#include "ton/cell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ton/tests/hex.hpp"

namespace zl::ton {
namespace {

using testing::to_hex;

// A failed build becomes an exception carrying the error text, which GoogleTest reports as a
// failure. Tests that expect an error call the builder's own build() instead.
CellRef build(const CellBuilder& builder) {
    auto cell = builder.build();
    if (!cell) throw std::runtime_error(cell.error());
    return cell.value();
}

CellRef empty_cell() {
    return build(CellBuilder{});
}

// Returns the builder and not a cell, so that the caller can see build() refuse 1024 bits.
CellBuilder ones(std::size_t count) {
    CellBuilder builder;
    for (std::size_t i = 0; i < count; ++i) builder.store_bit(true);
    return builder;
}

// Each expected hash is SHA-256 of the representation written beside it (d1, d2, data
// with the completion bit, child depths, child hashes).
TEST(CellHash, HandBuiltCells) {
    const CellRef empty = empty_cell();
    CellBuilder mid;
    mid.store_uint(1, 8).store_ref(empty);
    const CellRef mid_cell = build(mid);
    CellBuilder four;
    // The same cell may be referenced several times; its depth and hash enter the representation
    // once per reference.
    for (int i = 0; i < 4; ++i) four.store_ref(empty);
    CellBuilder tree;
    tree.store_ref(mid_cell);
    CellBuilder seven;
    // Seven bits 1010101 and the completion bit make 10101011, which is ab.
    seven.store_uint(0b1010101, 7);
    const struct {
        const char* name;
        CellRef cell;
        // The bit count decides the second byte, d2, as full bytes plus started bytes: 7 bits give
        // 0 + 1 = 1, 8 bits give 1 + 1 = 2, and 1023 bits give 127 + 128 = 255, or ff.
        std::size_t bits;
        std::uint16_t depth;
        const char* hash;
    } cases[] = {
        // 00 00
        {"empty", empty, 0, 0, "96a296d224f285c67bee93c30f8a309157f0daa35dc5b87e410b78630a09cfc7"},
        // 00 01 c0
        {"bit 1", build(CellBuilder{}.store_bit(true)), 1, 0,
         "7c6c1a965fd501d2938c2c0e06626bdaa3531357016e169070c9ef79c4c46bc0"},
        // 00 01 40
        {"bit 0", build(CellBuilder{}.store_bit(false)), 1, 0,
         "90aec8965afabb16ebc3cb9b408ebae71b618d78788bc80d09843593cac98da4"},
        // 00 01 ab: seven bits and the completion bit fill the byte
        {"7 bits", build(seven), 7, 0,
         "0f256f7b1b4050029094540c7b94ecf7a50ec0fe281f5c4513c21896b4aab68f"},
        // 00 02 ab: the same byte as eight bits
        {"byte", build(CellBuilder{}.store_uint(0xab, 8)), 8, 0,
         "57c2a1a13baa2762109ed68be0c396f2303ce17e3dde7917d0e74b4072b1dbc7"},
        // 00 ff, then 128 bytes ff
        {"1023 bits", build(ones(1023)), 1023, 0,
         "82970d4664b7683c3d14d49b1f9ff34966128170301a7becc27af1adbe6a31c9"},
        // 04 00, 4 x 00 00, 4 x the empty hash
        {"4 refs", build(four), 0, 1,
         "2a6109474805b984fe2125a54016161fc8c819fc010905d0c2e7067cf23f8980"},
        // 01 02 01 00 00 <empty>
        {"one level", mid_cell, 8, 1,
         "f24c8820adcaa5550693171613589ec14fa037e9d811341ac99e13285d956f99"},
        // 01 00 00 01 <one level>
        {"two levels", build(tree), 0, 2,
         "6e384d8e5f7979a8c69d2163acc6d395865579e98e7b203c678283926d28f356"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cell->bit_count(), c.bits) << c.name;
        EXPECT_EQ(c.cell->depth(), c.depth) << c.name;
        EXPECT_EQ(to_hex(c.cell->hash()), c.hash) << c.name;
    }
}

TEST(CellHash, DepthFollowsTheDeepestChild) {
    const CellRef empty = empty_cell();
    const CellRef deep = build(CellBuilder{}.store_ref(build(CellBuilder{}.store_ref(empty))));
    // The shallow child comes first, so taking the depth from the first reference would give 1
    // instead of 3.
    const CellRef root = build(CellBuilder{}.store_ref(empty).store_ref(deep));
    EXPECT_EQ(deep->depth(), 2);
    EXPECT_EQ(root->depth(), 3);
}

TEST(CellBuilder, LimitsOfBitsAndReferences) {
    EXPECT_TRUE(ones(1023).build().ok());
    // The store calls accept the extra bit without complaint; the error appears in build().
    EXPECT_EQ(ones(1024).build().error(), "в ячейке больше 1023 бит");
    CellBuilder four;
    CellBuilder five;
    for (int i = 0; i < 4; ++i) four.store_ref(empty_cell());
    for (int i = 0; i < 5; ++i) five.store_ref(empty_cell());
    EXPECT_TRUE(four.build().ok());
    EXPECT_EQ(five.build().error(), "в ячейке больше 4 ссылок");
}

TEST(CellBuilder, WritesFromTheMostSignificantBit) {
    CellBuilder builder;
    // Only the low four bits of 0x1ff fit in the width of 4, so 1111 is written and the higher
    // bits are dropped.
    builder.store_uint(5, 3).store_uint(0x1ff, 4).store_bytes(std::vector<std::uint8_t>{0x80});
    const CellRef cell = build(builder);
    // 3 + 4 + 8 bits take two bytes. data() leaves the unused last bit zero; with the completion
    // bit in it, the second byte would be 01.
    ASSERT_EQ(cell->bit_count(), 15u);
    // 101, 1111, 1000 0000 -> 1011 1111, 0000 000
    EXPECT_EQ(to_hex(cell->data()), "bf00");
    // 64 is the full width of the value, where a shift by the whole width would be undefined in
    // C++.
    EXPECT_EQ(to_hex(build(CellBuilder{}.store_uint(~0ull, 64))->data()), "ffffffffffffffff");
}

TEST(CellMake, IgnoresBitsPastTheCount) {
    const std::vector<std::uint8_t> dirty = {0xff};
    // One bit of 0xff counts, so the other seven must be cleared before hashing. The hash then
    // equals that of "bit 1" in the table above, which was made by the builder.
    const auto cell = Cell::make(dirty, 1, {});
    ASSERT_TRUE(cell.ok());
    EXPECT_EQ(to_hex(cell.value()->data()), "80");
    EXPECT_EQ(to_hex(cell.value()->hash()),
              "7c6c1a965fd501d2938c2c0e06626bdaa3531357016e169070c9ef79c4c46bc0");
}

}  // namespace
}  // namespace zl::ton
