#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autopilot/product.hpp"
#include "autopilot/telegram_settings.hpp"
#include "core/json_error.hpp"

namespace zl::autopilot {

// The state of a delivery job, in declared order.
enum class JobStatus : std::uint8_t {
    Waiting,
    Confirming,
    Delivering,
    Delivered,
    Unconfirmed,
    Refunded,
    Failed,
    Funds,
};

// One Telegram Stars or Premium delivery of the order book ("telegram-orders.json"). The
// program only reads these, repairs interrupted payments and writes them back, so every
// field is carried unchanged.
struct Job {
    std::string order_id;
    std::string buyer;
    std::uint64_t buyer_id = 0;
    std::string title;
    Product product = StarsProduct{};
    std::uint32_t pack = 0;
    std::optional<std::string> username;
    std::optional<std::string> recipient;
    bool confirmed = false;
    JobStatus status = JobStatus::Waiting;
    std::optional<std::string> note;
    std::optional<double> paid_ton;  // in the coin of `currency`
    bool test = false;
    std::int64_t created_at = 0;
    std::int64_t restarted_at = 0;
    std::int64_t updated_at = 0;
    std::uint64_t seen = 0;
    bool ready = true;
    double need_ton = 0;  // in `need_unit`
    WalletCoin currency = WalletCoin::Ton;
    WalletCoin need_unit = WalletCoin::Ton;
    std::int64_t funds_at = 0;
    bool funds_told = false;

    bool operator==(const Job&) const = default;
};

// Exact, case-sensitive names; any other is the reader's error listing all eight.
core::JsonResult<JobStatus> match_job_status(std::string_view name);
std::string_view job_status_name(JobStatus status);

// The whole record text: a JSON array of job objects. Any fault anywhere refuses the whole
// list; no job is skipped.
core::JsonResult<std::vector<Job>> read_job_list(std::string_view text);
// Compact, every one of the 23 keys in order, null for an absent value, non-ASCII unescaped.
std::string write_job_list(const std::vector<Job>& jobs);

}  // namespace zl::autopilot
