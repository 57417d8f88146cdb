/*
 * Guards the single pending switch with a mutex, so each operation sees or replaces a whole
 * record.
 */
#include "desktop/money/currency_state.hpp"

#include <utility>

namespace zl::app {

std::optional<PendingSwitch> CurrencyState::find(std::uint64_t owner) const {
    std::lock_guard lock(mutex_);
    if (!pending_ || pending_->owner != owner) return std::nullopt;
    return pending_;
}

void CurrencyState::put(PendingSwitch pending) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(pending);
}

void CurrencyState::put_back(PendingSwitch pending) {
    std::lock_guard lock(mutex_);
    if (!pending_) pending_ = std::move(pending);
}

std::optional<PendingSwitch> CurrencyState::take() {
    std::lock_guard lock(mutex_);
    // The exchange empties the slot explicitly; a moved-from optional would still count as holding
    // a value.
    return std::exchange(pending_, std::nullopt);
}

}  // namespace zl::app
