// The Telegram delivery's stored records: the order book "telegram-orders.json" and the
// secrets entry (wallet phrase, Fragment cookies, toncenter key, user agent). What the
// program wrote must read back as the same record, and writing it again gives the same text.
#include <string>
#include <vector>

#include "autopilot/telegram_jobs.hpp"
#include "desktop/telegram/orders.hpp"
#include "desktop/telegram/secrets.hpp"
#include "fuzz/fuzz_kit.hpp"

namespace {

using namespace zl;
using autopilot::Job;
using autopilot::JobStatus;

void order_book(std::string_view text) {
    auto read = autopilot::read_job_list(text);
    if (!read.ok()) {
        ZL_FUZZ_CHECK(!read.error().message().empty(), "a refused book says why");
        return;
    }
    const std::vector<Job> jobs = std::move(read).value();
    const std::string written = autopilot::write_job_list(jobs);
    auto again = autopilot::read_job_list(written);
    ZL_FUZZ_CHECK(again.ok(), "a written book reads back");
    ZL_FUZZ_CHECK(again.value() == jobs, "a written book holds the same jobs");
    ZL_FUZZ_CHECK(autopilot::write_job_list(again.value()) == written,
                  "a book written twice is the same text");

    // The start-up repair: only interrupted payments change, and the book stays readable.
    std::vector<Job> repaired = jobs;
    const auto positions = app::repair_interrupted_jobs(repaired);
    std::size_t delivering = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].status == JobStatus::Delivering) ++delivering;
        if (jobs[i].status != JobStatus::Delivering) {
            ZL_FUZZ_CHECK(repaired[i] == jobs[i], "a job not interrupted stays as it is");
        }
    }
    ZL_FUZZ_CHECK(positions.size() == delivering, "every interrupted payment is repaired");
    for (const std::size_t i : positions) {
        ZL_FUZZ_CHECK(repaired[i].status == JobStatus::Unconfirmed && repaired[i].note,
                      "a repaired job waits for the seller with the note");
    }
    ZL_FUZZ_CHECK(autopilot::read_job_list(autopilot::write_job_list(repaired)).ok(),
                  "a repaired book reads back");
}

void secrets(std::string_view text) {
    const auto read = app::parse_telegram_secrets(text);
    if (!read) return;
    const std::string written = app::serialize_telegram_secrets(*read);
    const auto again = app::parse_telegram_secrets(written);
    ZL_FUZZ_CHECK(again == read, "the secrets read back");
    ZL_FUZZ_CHECK(app::serialize_telegram_secrets(*again) == written,
                  "the secrets written twice are the same text");
    (void)app::telegram_secrets_kept(*read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    order_book(text);
    secrets(text);
    return 0;
}
