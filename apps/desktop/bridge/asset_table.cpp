/*
 * Finds an embedded file by path through a perfect hash, and computes the layout that makes this
 * possible. build_phf spreads the keys over small buckets and searches for one displacement pair
 * per bucket, so that n keys fill exactly n slots. AssetTable::find repeats the same arithmetic
 * with the stored seed and pairs. Both sides go through phf_hash and phf_slot, so a change to
 * either invalidates every table built before it.
 */
#include "desktop/bridge/asset_table.hpp"

#include <algorithm>
#include <numeric>

namespace zl::app {

namespace {

constexpr std::uint32_t keys_per_bucket = 4;

std::uint64_t mix(std::uint64_t x) {
    // splitmix64's finaliser
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// Rounds up, so 9 keys give (9 + 3) / 4 = 3 buckets. The floor of 1 keeps the modulo by the bucket
// count defined when there are no keys.
std::uint32_t bucket_count(std::size_t keys) {
    return std::max<std::uint32_t>(1,
                                   std::uint32_t((keys + keys_per_bucket - 1) / keys_per_bucket));
}

}  // namespace

PhfHash phf_hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;  // FNV-1a over the key, seeded
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    const std::uint64_t a = mix(h);
    const std::uint64_t b = mix(a ^ seed);
    return PhfHash{std::uint32_t(a >> 32), std::uint32_t(a), std::uint32_t(b)};
}

// The sum wraps at 32 bits before the modulo, identically for builder and lookup. With f1 = 7, f2
// = 5, d1 = 2, d2 = 1 and 10 slots it is 20 % 10 = 0. `slots` must not be zero.
std::uint32_t phf_slot(const PhfHash& hash, std::uint32_t d1, std::uint32_t d2,
                       std::uint32_t slots) {
    return (d2 + hash.f1 * d1 + hash.f2) % slots;
}

const EmbeddedFile* AssetTable::find(std::string_view path) const {
    if (files.empty()) return nullptr;
    const PhfHash hash = phf_hash(path, seed);
    const std::uint32_t buckets = std::uint32_t(displacements.size() / 2);
    const std::uint32_t bucket = hash.bucket % buckets;
    const std::uint32_t slot = phf_slot(hash, displacements[bucket * 2],
                                        displacements[bucket * 2 + 1], std::uint32_t(files.size()));
    const EmbeddedFile& candidate = files[slot];
    // An unknown path also lands on some slot, so only this comparison tells a hit from a miss.
    return candidate.path == path ? &candidate : nullptr;
}

// Returns nothing when seeds 1 to 63 all fail. Equal keys hash alike under every seed and so can
// never be placed.
std::optional<PhfLayout> build_phf(std::span<const std::string> keys) {
    const auto n = std::uint32_t(keys.size());
    const std::uint32_t buckets = bucket_count(keys.size());
    for (std::uint64_t seed = 1; seed < 64; ++seed) {
        std::vector<PhfHash> hashes;
        hashes.reserve(n);
        std::vector<std::vector<std::uint32_t>> members(buckets);
        for (std::uint32_t i = 0; i < n; ++i) {
            hashes.push_back(phf_hash(keys[i], seed));
            members[hashes.back().bucket % buckets].push_back(i);
        }
        // Largest buckets first: they are the hardest to place.
        std::vector<std::uint32_t> order(buckets);
        std::iota(order.begin(), order.end(), 0u);
        // Stable, so buckets of equal size keep their index order and the same keys give the same
        // layout.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return members[a].size() > members[b].size();
        });

        PhfLayout layout;
        layout.seed = seed;
        layout.displacements.assign(std::size_t(buckets) * 2, 0);
        layout.slot_of_key.assign(n, 0);
        std::vector<bool> taken(n, false);
        bool placed_all = true;
        for (std::uint32_t bucket : order) {
            const auto& keys_here = members[bucket];
            if (keys_here.empty()) continue;
            bool placed = false;
            std::vector<std::uint32_t> slots(keys_here.size());
            for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                // d2 shifts the whole bucket together, while d1 changes the spacing between its
                // keys.
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    bool fits = true;
                    for (std::size_t k = 0; k < keys_here.size() && fits; ++k) {
                        slots[k] = phf_slot(hashes[keys_here[k]], d1, d2, n);
                        if (taken[slots[k]]) fits = false;
                        // `taken` is updated only once the whole bucket fits, so clashes within
                        // the bucket are checked here.
                        for (std::size_t j = 0; j < k && fits; ++j) fits = slots[j] != slots[k];
                    }
                    if (!fits) continue;
                    placed = true;
                    layout.displacements[bucket * 2] = d1;
                    layout.displacements[bucket * 2 + 1] = d2;
                    for (std::size_t k = 0; k < keys_here.size(); ++k) {
                        taken[slots[k]] = true;
                        layout.slot_of_key[keys_here[k]] = slots[k];
                    }
                }
            }
            if (!placed) {
                placed_all = false;
                break;
            }
        }
        if (placed_all) return layout;
    }
    return std::nullopt;
}

}  // namespace zl::app
