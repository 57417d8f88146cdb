#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"
#include "ton/cell.hpp"

// The bag-of-cells form in which the wallet contracts' code is published.
namespace zl::ton {

// CRC-32C (Castagnoli): reflected polynomial 0x82F63B78, initial and final value all ones.
std::uint32_t crc32c(std::span<const std::uint8_t> bytes);

// Reads a bag of one root with a CRC-32C trailer (checked), with or without an index;
// cells refer only to cells after them. Exotic cells and cells with levels are refused,
// as are cache bits. The error text says what is wrong.
core::Result<CellRef, std::string> read_boc(std::span<const std::uint8_t> bytes);

}  // namespace zl::ton
