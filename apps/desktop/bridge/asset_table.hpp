#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zl::app {

// One embedded interface file: its request path and its Brotli stream in the blob.
struct EmbeddedFile {
    std::string_view path;  // begins with "/"
    std::uint32_t offset = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;  // decompressed
};

// The interface files compiled into the program: a perfect-hash map from path to
// compressed bytes. A lookup hashes the path once, reads one displacement pair and
// compares the one candidate key; it never allocates and never scans.
struct AssetTable {
    std::uint64_t seed = 0;
    std::span<const std::uint32_t> displacements;  // two per bucket
    std::span<const EmbeddedFile> files;           // in slot order
    const unsigned char* blob = nullptr;
    // 'sha256-...' of every embedded script, for the page's content security policy.
    std::span<const std::string_view> script_hashes;

    const EmbeddedFile* find(std::string_view path) const;
    std::string_view compressed(const EmbeddedFile& file) const {
        return {reinterpret_cast<const char*>(blob) + file.offset, file.compressed_size};
    }
};

// The hash the table and its generator share.
struct PhfHash {
    std::uint32_t bucket;
    std::uint32_t f1;
    std::uint32_t f2;
};
PhfHash phf_hash(std::string_view key, std::uint64_t seed);
std::uint32_t phf_slot(const PhfHash& hash, std::uint32_t d1, std::uint32_t d2,
                       std::uint32_t slots);

// What the generator computes: a seed, the displacement pairs and each key's slot.
struct PhfLayout {
    std::uint64_t seed = 0;
    std::vector<std::uint32_t> displacements;
    std::vector<std::uint32_t> slot_of_key;  // by the keys' input order
};
// Keys must be distinct.
std::optional<PhfLayout> build_phf(std::span<const std::string> keys);

}  // namespace zl::app
