#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"

// The computer's own daily budget of characters for the free translation service.
namespace zl::translator {

inline constexpr std::uint64_t daily_char_limit = 5000;
inline constexpr std::string_view usage_file_name = "translator-usage.json";

struct Usage {
    std::string day;  // UTC date "YYYY-MM-DD"; empty when nothing was read
    std::uint64_t used = 0;
    bool exhausted = false;

    bool operator==(const Usage&) const = default;
};

// The file's content; nothing when it is not a usage record (wrong type, a key twice,
// trailing text, not JSON).
std::optional<Usage> read_usage(std::string_view text);
std::string write_usage(const Usage& usage);

// The UTC calendar date of an instant.
std::string utc_day(std::chrono::system_clock::time_point when);

// Overflow-proof: a huge count from a file never wraps into an allowance.
bool quota_allows(const Usage& usage, std::uint64_t chars);
void count_translated(Usage& usage, std::uint64_t chars);
void mark_quota_exhausted(Usage& usage);

// What `translator_status` shows.
struct QuotaStatus {
    std::uint64_t used = 0;  // at most the limit
    std::uint64_t limit = daily_char_limit;
    std::uint64_t percent = 0;
    bool exhausted = false;

    bool operator==(const QuotaStatus&) const = default;
};
QuotaStatus quota_status(const Usage& usage);

}  // namespace zl::translator

template <>
struct zl::core::JsonRecord<zl::translator::Usage> {
    static constexpr std::string_view expecting = "struct Usage";
    static constexpr auto fields = std::tuple{
        field("day", &zl::translator::Usage::day),
        field("used", &zl::translator::Usage::used),
        field("exhausted", &zl::translator::Usage::exhausted),
    };
    static zl::translator::Usage defaults() { return {}; }
};
