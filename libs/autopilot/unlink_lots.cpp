/*
 * Removes given lot ids from the automation settings in place. Two helpers do the work: one for
 * lists of entries that carry a lot_id, one for bare id lists, and only the first feeds the
 * result. With no ids nothing changes and the answer is false.
 */
#include "autopilot/unlink_lots.hpp"

#include <algorithm>

namespace zl::autopilot {

namespace {

// Works for any entry type with a lot_id member. Repeated entries of one lot all go.
template <class Entry>
bool drop_entries(std::vector<Entry>& entries, const std::vector<std::uint64_t>& ids) {
    const auto removed = std::erase_if(entries, [&](const Entry& entry) {
        return std::find(ids.begin(), ids.end(), entry.lot_id) != ids.end();
    });
    return removed > 0;
}

// Returns nothing because skipped ids do not count towards the result of unlink_lots.
void drop_ids(std::vector<std::uint64_t>& list, const std::vector<std::uint64_t>& ids) {
    std::erase_if(
        list, [&](std::uint64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
}

}  // namespace

bool unlink_lots(Settings& settings, const std::vector<std::uint64_t>& ids) {
    // Every list is visited: `||` would stop at the first one that shrank.
    bool shrank = false;
    shrank |= drop_entries(settings.dump.lots, ids);
    shrank |= drop_entries(settings.rent.lots, ids);
    shrank |= drop_entries(settings.smm.lots, ids);
    shrank |= drop_entries(settings.topup.lots, ids);
    shrank |= drop_entries(settings.fox.lots, ids);
    shrank |= drop_entries(settings.trade.lots, ids);
    shrank |= drop_entries(settings.telegram.lots, ids);
    shrank |= drop_entries(settings.telegram.gifts.lots, ids);
    shrank |= drop_entries(settings.telegram.gifts.nfts, ids);
    drop_ids(settings.telegram.skipped_lots, ids);
    drop_ids(settings.telegram.gifts.skipped_lots, ids);
    return shrank;
}

}  // namespace zl::autopilot
