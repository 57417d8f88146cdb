#pragma once

#include <cstdint>
#include <vector>

#include "autopilot/settings.hpp"

namespace zl::autopilot {

// Drops the lots `ids` from every automation that may be bound to them: the lot entries of
// "dump", "rent", "smm", "topup", "fox", "trade" and "telegram", the gift and NFT entries of
// "telegram.gifts", and the skipped ids of "telegram" and its gifts; the rest keep their
// order. True when an entry list got shorter (a skipped id alone binds nothing).
bool unlink_lots(Settings& settings, const std::vector<std::uint64_t>& ids);

}  // namespace zl::autopilot
