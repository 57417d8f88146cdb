#pragma once

#include "autopilot/settings.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <vector>

namespace zl::autopilot {

// The single gate every settings tree passes before the program keeps it: returns the
// tree normalised (numbers clamped, texts trimmed and refilled, lists sorted and cleaned)
// or the first violated rule as kind "invalid" with its Russian message. The sections go
// in a fixed order (withdraw, reviews and orders, raise, dump, autoreply, telegram,
// checker, promo, rent, trade, smm, topup, fox, steam); "general" is not examined.
core::Result<Settings> validate_settings(Settings settings);

// The validators of single sections, changing them in place. `telegram_lot_ids` are the
// lot ids of the Stars and Premium lots, which no gift lot may take.
core::Result<void> validate_gifts_settings(Gifts& gifts,
                                           const std::vector<std::uint64_t>& telegram_lot_ids);
core::Result<void> validate_smm_settings(Smm& smm);
core::Result<void> validate_topup_settings(Topup& topup);
core::Result<void> validate_fox_settings(Fox& fox);

}  // namespace zl::autopilot
