/*
 * Keeps the daily character count: reads and writes the record, decides whether a text still fits,
 * adds what was translated and sums it up for display. Nothing here compares the record's day with
 * today or resets it, so that is up to the caller.
 */
#include "translator/quota.hpp"

#include <cstdio>
#include <limits>

namespace zl::translator {

std::optional<Usage> read_usage(std::string_view text) {
    auto read = core::read_record_text<Usage>(text);
    if (!read.ok()) return std::nullopt;
    return std::move(read).value();
}

std::string write_usage(const Usage& usage) {
    return core::write_record_compact(usage);
}

std::string utc_day(std::chrono::system_clock::time_point when) {
    // Rounding down, not toward zero, gives the right day for instants before 1970 as well.
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(when)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

bool quota_allows(const Usage& usage, std::uint64_t chars) {
    // The middle test keeps the subtraction from wrapping below zero. With 4900 used, 100
    // characters pass and 101 do not.
    return !usage.exhausted && chars <= daily_char_limit && usage.used <= daily_char_limit - chars;
}

void count_translated(Usage& usage, std::uint64_t chars) {
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - usage.used;
    // Adding stops at the largest value instead of wrapping to a small count.
    usage.used += chars < room ? chars : room;
}

void mark_quota_exhausted(Usage& usage) {
    usage.exhausted = true;
}

QuotaStatus quota_status(const Usage& usage) {
    const bool full = usage.used >= daily_char_limit;
    QuotaStatus status;
    status.used = full ? daily_char_limit : usage.used;
    // Division rounds down, so 4999 used shows 99. The product cannot overflow, because it is
    // computed only for counts below the limit.
    status.percent = usage.exhausted || full ? 100 : usage.used * 100 / daily_char_limit;
    status.exhausted = usage.exhausted || full;
    return status;
}

}  // namespace zl::translator
