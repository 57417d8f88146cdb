#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/cloud/cloud_json.hpp"

namespace zl::app {

// The link's rounds: connect, the overview and what it brings, the status, and the sync
// and change-watch loops start-up starts.

// The connect call's body: the session, the features' secrets and the Telegram jobs.
Task<core::Result<JsonValue>> cloud_connect_body(AppContext& app, const ServerSession& session);
Task<core::Result<void>> cloud_connect(AppContext& app, const ServerSession& session);
// "telegram-orders.json" when its text starts (after white space) with "[".
std::optional<std::string> read_telegram_orders_text(AppContext& app);

inline constexpr std::string_view cloud_file_name = "cloud.json";
std::optional<std::filesystem::path> cloud_json_path(AppContext& app);
// {"userId": u64, "noticesSeen": i64}; read back by the set-up step (parse_cloud_file).
std::string serialize_cloud_file(const CloudState::Seen& seen);

// The notice merge, the server's settings, the overview itself and the signals.
Task<void> apply_cloud_overview(AppContext& app, JsonValue overview, std::uint64_t account_id);
// The merge alone; true when it brought an order.
bool merge_cloud_notices(AppContext& app, const JsonValue& overview, std::uint64_t account_id);
// The server's undercutting changed a lot's price: its new "dump" success entries in the
// journal raise the desktop notification "Цена изменена" (when `notifyDump` is on). The
// first overview of an account only marks what is there.
void announce_price_changes(AppContext& app, const JsonValue& overview, std::uint64_t account_id);
// What `cloud_overview` answers and "cloud-changed" carries.
struct CloudStatus {
    bool connected = false;
    JsonValue overview = nullptr;  // the last overview, null before the first
    std::optional<std::string> error;
    std::optional<std::int64_t> checked_at;
};
CloudStatus cloud_status(CloudState& state);
// Counters and checker signals for a status object ("counters", "cloud"); true when its
// sales count differs from the one seen before (the first count only sets the reference).
bool announce_status(AppContext& app, const JsonValue& status);
bool server_lacks_currency_feature(AppContext& app);
void drop_sales_cache_on_orders_change(AppContext& app);

// A failed refresh: told at once while no overview was ever received, else once the
// failures have lasted 120 s.
void note_cloud_failure(AppContext& app, const core::AppError& error);

inline constexpr std::chrono::seconds sync_interval_connected{45};
inline constexpr std::chrono::seconds sync_interval_disconnected{20};
inline constexpr std::chrono::seconds watch_error_pause{8};
// One round of the sync loop: connect when needed, push settings, fetch and apply the
// overview. Does nothing while signed out.
Task<void> cloud_sync_round(AppContext& app);
Task<void> run_cloud_sync_loop(AppContext& app);
// One long poll of the change feed and what it says; false after an error.
Task<bool> watch_cloud_changes_once(AppContext& app);
Task<void> watch_cloud_changes(AppContext& app);
// For sign-in and sign-out: the stored session changed, so the sync loop and the change
// watcher stop their pause and look again now (a new session connects and uploads at
// once instead of after 20 s).
void wake_cloud_link(AppContext& app);
// The set-up seams: each starts its loop on the runtime. The first also points the link
// at the configured server, naming the program by `version`.
void start_watch_cloud_changes(AppContext& app, std::string version);
void start_cloud_sync_loop(AppContext& app);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::CloudStatus> {
    using R = zl::app::CloudStatus;
    static constexpr std::string_view expecting = "struct CloudStatus";
    static constexpr auto fields = std::tuple{
        field("connected", &R::connected),
        field("overview", &R::overview),
        field("error", &R::error),
        field("checkedAt", &R::checked_at),
    };
    static R defaults() { return {}; }
};
