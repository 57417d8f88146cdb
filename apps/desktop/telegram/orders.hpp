#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "autopilot/telegram_jobs.hpp"
#include "core/async_mutex.hpp"
#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::app {

class AppContext;

inline constexpr std::string_view telegram_orders_record = "telegram-orders";
inline constexpr std::string_view interrupted_payment_note =
    "Лаунчер закрылся во время оплаты. Проверьте историю кошелька и отметьте, дошло ли";
inline constexpr std::string_view telegram_check_title = "Проверьте выдачу Telegram";

// The order book of this run, made by the first restore_telegram_orders and kept until exit.
class TelegramState {
  public:
    static constexpr std::string_view state_name = "TelegramState";

    // Held from the look at `orders` through the load, the notices and the rewrite, so the
    // book is loaded and announced once however many restores overlap.
    core::AsyncMutex loading;

    std::optional<std::vector<autopilot::Job>> orders() const {
        std::lock_guard lock(mutex_);
        return orders_;
    }
    void set_orders(std::vector<autopilot::Job> orders) {
        std::lock_guard lock(mutex_);
        orders_ = std::move(orders);
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::vector<autopilot::Job>> orders_;
};

// Jobs left "delivering" by a closed program become "unconfirmed" with the note; the
// positions of the repaired jobs, in list order.
std::vector<std::size_t> repair_interrupted_jobs(std::vector<autopilot::Job>& jobs);

// Loads "telegram-orders.json" into TelegramState once per run (made on first use), repairs
// interrupted payments, tells the seller of each non-test one and rewrites the file when
// anything was repaired. Fails only when the secrets cannot be read ("storage").
Task<core::Result<void>> restore_telegram_orders(AppContext& app);

// The end of every change of the Telegram secrets: the order book is loaded, then the
// secrets go up and the server's Telegram status is the answer.
Task<core::Result<JsonValue>> settle_telegram_secrets(AppContext& app);

}  // namespace zl::app
