#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "autopilot/telegram_settings.hpp"
#include "core/result.hpp"
#include "ton/cell.hpp"

// The code cells of the two wallet contracts, carried as bag-of-cells constants.
namespace zl::ton {

std::span<const std::uint8_t> wallet_code_boc(autopilot::WalletVersion version);
// The code cell of the version, read from its constant on first use.
const core::Result<CellRef, std::string>& wallet_code_cell(autopilot::WalletVersion version);

}  // namespace zl::ton
