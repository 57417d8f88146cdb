#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ton/crypto.hpp"

// Ordinary TON cells: up to 1023 data bits and 4 references, with the representation
// hash and depth worked out once, when the cell is made.
namespace zl::ton {

inline constexpr std::size_t cell_max_bits = 1023;
inline constexpr std::size_t cell_max_refs = 4;

class Cell;
using CellRef = std::shared_ptr<const Cell>;

class Cell {
  public:
    // `data` holds ceil(bits / 8) bytes, the bits from the most significant one; bits past
    // `bit_count` are ignored. The error text says what limit was passed.
    static core::Result<CellRef, std::string> make(std::span<const std::uint8_t> data,
                                                   std::size_t bit_count,
                                                   std::vector<CellRef> refs);

    std::size_t bit_count() const noexcept { return bit_count_; }
    std::span<const std::uint8_t> data() const noexcept {
        return {data_.data(), (bit_count_ + 7) / 8};
    }
    const std::vector<CellRef>& refs() const noexcept { return refs_; }
    const Sha256& hash() const noexcept { return hash_; }
    std::uint16_t depth() const noexcept { return depth_; }

  private:
    Cell() = default;

    std::array<std::uint8_t, (cell_max_bits + 7) / 8> data_{};
    std::size_t bit_count_ = 0;
    std::vector<CellRef> refs_;
    Sha256 hash_{};
    std::uint16_t depth_ = 0;
};

// Writes bits from the most significant end; build() refuses a cell past the limits.
class CellBuilder {
  public:
    CellBuilder& store_bit(bool bit);
    // The lowest `width` bits of `value` (width at most 64), most significant first.
    CellBuilder& store_uint(std::uint64_t value, unsigned width);
    CellBuilder& store_bytes(std::span<const std::uint8_t> bytes);
    CellBuilder& store_ref(CellRef ref);

    std::size_t bit_count() const noexcept { return bit_count_; }
    core::Result<CellRef, std::string> build() const;

  private:
    std::array<std::uint8_t, (cell_max_bits + 7) / 8 + 1> data_{};
    std::size_t bit_count_ = 0;  // may pass the limit; build() then refuses
    std::vector<CellRef> refs_;
};

}  // namespace zl::ton
