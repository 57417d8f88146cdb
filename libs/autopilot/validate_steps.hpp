#pragma once

// The steps of validate_settings, one per section, each changing its section in place
// and stopping at the first refusal.

#include "autopilot/settings.hpp"
#include "core/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

// Returns the refusal of a step from the enclosing function.
#define ZL_TRY_VALID(expr)                             \
    do {                                               \
        if (auto zl_outcome_ = (expr); !zl_outcome_) { \
            return std::move(zl_outcome_).error();     \
        }                                              \
    } while (false)

namespace zl::autopilot {

core::Result<void> validate_withdraw(Withdraw& withdraw);
core::Result<void> validate_reviews_and_orders(Reviews& reviews, Orders& orders);
void validate_raise(Raise& raise);
core::Result<void> validate_dump(Dump& dump, Checker& checker);
core::Result<void> validate_autoreply(AutoReply& autoreply);
core::Result<void> validate_telegram(Telegram& telegram);
core::Result<void> validate_checker(Checker& checker);
core::Result<void> validate_promo(Promo& promo);
core::Result<void> validate_rent(Rent& rent);
core::Result<void> validate_trade(Trade& trade);
core::Result<void> validate_steam(Steam& steam);

// The checked-text form: the field takes the trimmed text `check_buyer_text` accepts.
core::Result<void> check_text_field(std::string& field, std::string_view label,
                                    bool after_completion);
// Checked, then refilled from `fallback` when empty.
core::Result<void> check_refilled_field(std::string& field, std::string_view label,
                                        bool after_completion, const std::string& fallback);
// A lot creator's title or description: trimmed, at most `limit` characters, no contact.
core::Result<void> check_creator_field(std::string& field, std::string_view label,
                                       std::size_t limit);

}  // namespace zl::autopilot
