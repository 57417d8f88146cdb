/*
 * Pairs the titles of new lots with offer ids taken from one read of a section's rows.
 * match_created_offers turns the rows into candidates sorted by id, then hands them to one of two
 * matchers, depending on whether the earlier ids are known. Both fill `out` by title index and
 * mark a candidate as taken, so no candidate serves two titles. A title left without a match stays
 * empty in the result.
 */
#include "zuvelo/lots_discovery.hpp"

#include <algorithm>

#include "zuvelo/label_key.hpp"

namespace zl::market {

namespace {

struct Candidate {
    std::uint64_t id = 0;
    std::string key;
    bool taken = false;
};

// Greedy in title order: an earlier title picks first. Two equal titles against equal rows 10 and
// 12 get 12 and then 10.
void match_with_known(const std::vector<std::string>& titles, std::vector<Candidate>& candidates,
                      std::vector<std::optional<std::uint64_t>>& out) {
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::string key = title_match_key(titles[i]);
        // An empty key is a prefix of every candidate's key, so the second search would match it
        // to an unrelated row. The title can still be paired among the leftovers.
        if (key.empty()) continue;
        Candidate* best = nullptr;
        for (auto& candidate : candidates) {
            // Sorted ascending, so a later equal match has the larger id.
            if (!candidate.taken && candidate.key == key) best = &candidate;
        }
        if (!best) {
            for (auto& candidate : candidates) {
                if (candidate.taken || !candidate.key.starts_with(key)) continue;
                // With `<=`, equal lengths go to the later candidate, hence the larger id.
                if (!best || candidate.key.size() <= best->key.size()) best = &candidate;
            }
        }
        if (best) {
            best->taken = true;
            out[i] = best->id;
        }
    }
    std::vector<std::size_t> unmatched;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!out[i]) unmatched.push_back(i);
    }
    std::vector<std::uint64_t> leftover;
    for (const auto& candidate : candidates) {
        if (!candidate.taken) leftover.push_back(candidate.id);
    }
    // Only an exact pairing is safe; otherwise the seller binds them by hand.
    if (unmatched.empty() || unmatched.size() != leftover.size()) return;
    // Both lists ascend, by title index and by id: titles 0 and 2 with leftovers 7 and 9 give 0 to
    // 7 and 2 to 9.
    for (std::size_t i = 0; i < unmatched.size(); ++i) out[unmatched[i]] = leftover[i];
}

void match_without_known(const std::vector<std::string>& titles, std::vector<Candidate>& candidates,
                         std::vector<std::optional<std::uint64_t>>& out) {
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::string key = title_match_key(titles[i]);
        if (key.empty()) continue;
        Candidate* only = nullptr;
        std::size_t count = 0;
        for (auto& candidate : candidates) {
            if (candidate.key != key) continue;
            only = &candidate;
            ++count;
        }
        // Taken candidates are still counted, so of two equal titles with one matching row only
        // the first gets its id, and two matching rows give none.
        if (count != 1 || only->taken) continue;
        only->taken = true;
        out[i] = only->id;
    }
}

}  // namespace

std::string title_match_key(std::string_view title) {
    return normalize_label(title);
}

std::vector<std::optional<std::uint64_t>> match_created_offers(
    const std::vector<std::string>& titles, const std::vector<SectionRow>& rows,
    const std::optional<std::set<std::uint64_t>>& known) {
    std::vector<Candidate> candidates;
    for (const auto& [id, title] : rows) {
        // An empty set differs from no set: it keeps every row and still selects the matcher that
        // may guess.
        if (known && known->contains(id)) continue;
        candidates.push_back({id, title_match_key(title)});
    }
    // The larger-id tie rule and the pairing of leftovers both depend on this order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.id < b.id; });
    std::vector<std::optional<std::uint64_t>> out(titles.size());
    if (known) {
        match_with_known(titles, candidates, out);
    } else {
        match_without_known(titles, candidates, out);
    }
    return out;
}

}  // namespace zl::market
