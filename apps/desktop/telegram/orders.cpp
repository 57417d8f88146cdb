/*
 * Brings the stored order book into memory and marks payments that were cut off by a closed
 * program. restore_telegram_orders reads the secrets, takes the loading lock, loads and repairs
 * the list, raises notices, rewrites the file if needed and only then publishes the list in
 * TelegramState. settle_telegram_secrets runs that restore before it hands over to the upload and
 * status request.
 */
#include "desktop/telegram/orders.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

#include "core/data_files.hpp"
#include "core/runtime.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/telegram/secrets.hpp"

namespace zl::app {

using autopilot::Job;
using autopilot::JobStatus;

// Changes the jobs in place, so a second pass over the same list finds nothing. With Delivering at
// positions 0 and 2 of three jobs, the answer is {0, 2}.
std::vector<std::size_t> repair_interrupted_jobs(std::vector<Job>& jobs) {
    std::vector<std::size_t> repaired;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].status != JobStatus::Delivering) continue;
        jobs[i].status = JobStatus::Unconfirmed;
        jobs[i].note = std::string(interrupted_payment_note);
        repaired.push_back(i);
    }
    return repaired;
}

namespace {

// The stored book; empty when the file is missing, unreadable or refused.
std::vector<Job> load_order_book(const core::Folders& folders) {
    // A book that cannot be read becomes an empty list with nothing to repair, so the restore
    // leaves its file unwritten.
    const auto text = core::read_data_file(folders, telegram_orders_record);
    if (!text) return {};
    auto jobs = autopilot::read_job_list(*text);
    if (!jobs) return {};
    return std::move(jobs).value();
}

}  // namespace

Task<core::Result<void>> restore_telegram_orders(AppContext& app) {
    // Only success matters here. A failure leaves the book unset, so a later call tries again.
    auto secrets = co_await read_telegram_secrets(app);
    if (!secrets) co_return secrets.error();
    auto state =
        app.states().get_or_manage<TelegramState>([] { return std::make_shared<TelegramState>(); });
    auto guard = co_await state->loading.lock();
    if (state->orders()) co_return core::Result<void>{};

    const core::Folders folders = app.folders();
    // Captures the folders by value, because the work may be run apart from this coroutine.
    auto read = [folders] { return load_order_book(folders); };
    std::vector<Job> jobs;
    if (app.runtime()) {
        jobs = co_await core::run_blocking(*app.runtime(), std::move(read));
    } else {
        jobs = read();
    }
    const auto repaired = repair_interrupted_jobs(jobs);
    for (const std::size_t i : repaired) {
        // Test jobs are repaired and saved too, but raise no notice. For order A1 the link is
        // "orders/A1/".
        if (jobs[i].test) continue;
        push_notice(app, NoticeKind::Problem, std::string(telegram_check_title),
                    std::string(interrupted_payment_note), "orders/" + jobs[i].order_id + "/");
    }
    if (!repaired.empty()) {
        // A failed rewrite repairs the same jobs again at the next start.
        auto write = [folders, text = autopilot::write_job_list(jobs)] {
            return core::write_data_file(folders, telegram_orders_record, text);
        };
        if (app.runtime()) {
            (void)co_await core::run_blocking(*app.runtime(), std::move(write));
        } else {
            (void)write();
        }
    }
    state->set_orders(std::move(jobs));
    co_return core::Result<void>{};
}

Task<core::Result<JsonValue>> settle_telegram_secrets(AppContext& app) {
    auto restored = co_await restore_telegram_orders(app);
    if (!restored) co_return restored.error();
    co_return co_await resync_telegram_secrets(app);
}

}  // namespace zl::app
