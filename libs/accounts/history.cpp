/*
 * Keeps the record of past uploads and converts it to and from JSON text. The updating functions
 * change the caller's history in place and store nothing, so the caller has to write the text out
 * afterwards. Both batch functions go through stamp_known, which keeps batches and fingerprint
 * times in step.
 */
#include "accounts/history.hpp"

#include <algorithm>
#include <utility>

namespace zl::accounts {

core::JsonResult<ImportHistory> read_import_history(std::string_view text) {
    return core::read_record_text<ImportHistory>(text);
}

std::string write_import_history(const ImportHistory& history) {
    return core::write_record_compact(history);
}

void stamp_known(ImportHistory& history, std::int64_t at,
                 const std::vector<std::string>& fingerprints) {
    for (const auto& fingerprint : fingerprints) history.known[fingerprint] = at;
    if (history.known.size() > max_known) {
        // Key order first, then a stable sort on time: among equal times the smaller key
        // goes first.
        std::vector<std::pair<std::string, std::int64_t>> entries(history.known.begin(),
                                                                  history.known.end());
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        // With 50,003 entries the surplus is 3, and the three at the front of the sorted list are
        // erased.
        const std::size_t surplus = entries.size() - max_known;
        for (std::size_t i = 0; i < surplus; ++i) history.known.erase(entries[i].first);
    }
}

void record_batch(ImportHistory& history, Batch batch,
                  const std::vector<std::string>& fingerprints) {
    // The time is read before the batch is moved from on the next line.
    stamp_known(history, batch.at, fingerprints);
    history.batches.insert(history.batches.begin(), std::move(batch));
    if (history.batches.size() > max_batches) history.batches.resize(max_batches);
}

void update_front_batch(ImportHistory& history, Batch batch,
                        const std::vector<std::string>& fingerprints) {
    // With no batch to replace, the first update adds one.
    if (history.batches.empty()) {
        record_batch(history, std::move(batch), fingerprints);
        return;
    }
    stamp_known(history, batch.at, fingerprints);
    history.batches.front() = std::move(batch);
}

}  // namespace zl::accounts
