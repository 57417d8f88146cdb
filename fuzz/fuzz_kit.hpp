// What every fuzz target shares: the input as text, its parts, a scratch folder and a
// check that stops the run so the fuzzer keeps the input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#define ZL_FUZZ_CHECK(condition, what)                                                          \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, what); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)

namespace zl::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Seeds keep their parts readable: they are separated by a line holding "@@".
inline constexpr std::string_view part_separator = "\n@@\n";

// The first `count` - 1 parts, then the rest; missing parts are empty.
inline std::vector<std::string_view> split_parts(std::string_view text, std::size_t count) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const auto at = text.find(part_separator);
        if (at == std::string_view::npos) break;
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + part_separator.size());
    }
    parts.push_back(text);
    parts.resize(count);
    return parts;
}

// A folder of this process only, removed when it ends.
inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zuvelo-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_folder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// A fresh, empty folder inside the scratch folder.
inline std::filesystem::path fresh_folder(std::string_view name) {
    const std::filesystem::path folder = scratch_folder() / std::string(name);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace zl::fuzz
