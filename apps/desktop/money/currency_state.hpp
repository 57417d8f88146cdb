#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autopilot/currency_rate.hpp"

namespace zl::app {

// A currency switch prepared and waiting for the seller's confirmation.
struct PendingSwitch {
    std::uint64_t owner = 0;  // the marketplace account that prepared it
    std::string from;         // the account currency's sign before; empty without a card
    std::vector<std::uint64_t> sections;  // the sampled sections, ascending
    autopilot::PriceMap prices;           // their showcase prices before the switch
};

// What lasts between the two calls of a switch's confirmation round trip: one slot for
// the whole program, never written to disk. The lock is held only to look, store or take.
class CurrencyState {
  public:
    static constexpr std::string_view state_name = "CurrencyState";

    // A copy of the record when `owner` prepared it; another account's counts as none.
    std::optional<PendingSwitch> find(std::uint64_t owner) const;
    // Stores the record in place of whatever is there.
    void put(PendingSwitch pending);
    // Stores the record again unless another one came meanwhile.
    void put_back(PendingSwitch pending);
    // Takes the record out; the slot is empty afterwards.
    std::optional<PendingSwitch> take();

  private:
    mutable std::mutex mutex_;
    std::optional<PendingSwitch> pending_;
};

}  // namespace zl::app
