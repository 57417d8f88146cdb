/*
 * Makes immutable cells and collects bits for them. CellBuilder gathers bits and references
 * without reporting errors, and its build() passes them to Cell::make, which checks the limits and
 * computes depth and hash. Children must exist before their parent, because the parent's hash
 * covers their depths and hashes.
 */
#include "ton/cell.hpp"

#include <algorithm>
#include <utility>

namespace zl::ton {

core::Result<CellRef, std::string> Cell::make(std::span<const std::uint8_t> data,
                                              std::size_t bit_count, std::vector<CellRef> refs) {
    if (bit_count > cell_max_bits) {
        return std::string("в ячейке больше 1023 бит");
    }
    if (refs.size() > cell_max_refs) {
        return std::string("в ячейке больше 4 ссылок");
    }
    const std::size_t byte_count = (bit_count + 7) / 8;
    if (data.size() < byte_count) {
        return std::string("в ячейке меньше данных, чем бит");
    }
    // The depth and hash steps below dereference each child, so a null one has to be refused
    // first.
    for (const auto& ref : refs) {
        if (!ref) return std::string("пустая ссылка в ячейке");
    }
    std::shared_ptr<Cell> cell(new Cell());
    std::copy_n(data.begin(), byte_count, cell->data_.begin());
    cell->bit_count_ = bit_count;
    // The representation: d1 (references; ordinary, level 0), d2, the data with the
    // completion bit, then each child's depth and each child's hash.
    std::array<std::uint8_t, 2 + 128 + cell_max_refs*(2 + 32)> repr{};
    std::size_t at = 0;
    repr[at++] = static_cast<std::uint8_t>(refs.size());
    // The largest cell, 1023 bits, gives 127 + 128 = 255, which still fits the byte.
    repr[at++] = static_cast<std::uint8_t>(bit_count / 8 + byte_count);
    std::copy_n(cell->data_.begin(), byte_count, repr.begin() + static_cast<std::ptrdiff_t>(at));
    if (bit_count % 8 != 0) {
        const unsigned used = bit_count % 8;
        std::uint8_t& last = repr[at + byte_count - 1];
        // With 3 bits used, the mask keeps 0xE0 and the completion bit is 0x10, so 0xBF becomes
        // 0xB0.
        last = static_cast<std::uint8_t>((last & (0xFF00u >> used)) | (0x80u >> used));
        // The stored copy gets no completion bit, only zeros past the last data bit.
        cell->data_[byte_count - 1] &= static_cast<std::uint8_t>(0xFF00u >> used);
    }
    at += byte_count;
    std::uint16_t depth = 0;
    for (const auto& ref : refs) {
        repr[at++] = static_cast<std::uint8_t>(ref->depth() >> 8);
        repr[at++] = static_cast<std::uint8_t>(ref->depth());
        depth = std::max<std::uint16_t>(depth, static_cast<std::uint16_t>(ref->depth() + 1));
    }
    // A second loop is needed because the representation puts all depths before the first hash.
    for (const auto& ref : refs) {
        std::copy(ref->hash().begin(), ref->hash().end(),
                  repr.begin() + static_cast<std::ptrdiff_t>(at));
        at += ref->hash().size();
    }
    cell->hash_ = sha256(ByteView(repr.data(), at));
    cell->depth_ = depth;
    cell->refs_ = std::move(refs);
    return CellRef(std::move(cell));
}

CellBuilder& CellBuilder::store_bit(bool bit) {
    // Bits past the limit are counted but not written, so the array is not overrun and build()
    // still sees that the cell is too long.
    if (bit_count_ < cell_max_bits && bit) {
        data_[bit_count_ / 8] |= static_cast<std::uint8_t>(0x80u >> (bit_count_ % 8));
    }
    ++bit_count_;
    return *this;
}

CellBuilder& CellBuilder::store_uint(std::uint64_t value, unsigned width) {
    // The test of i comes first because shifting a 64-bit value by 64 or more is undefined;
    // positions above 64 are stored as zeros.
    for (unsigned i = width; i > 0; --i) store_bit(i <= 64 && ((value >> (i - 1)) & 1u));
    return *this;
}

CellBuilder& CellBuilder::store_bytes(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) store_uint(b, 8);
    return *this;
}

CellBuilder& CellBuilder::store_ref(CellRef ref) {
    refs_.push_back(std::move(ref));
    return *this;
}

core::Result<CellRef, std::string> CellBuilder::build() const {
    return Cell::make(data_, bit_count_, refs_);
}

}  // namespace zl::ton
