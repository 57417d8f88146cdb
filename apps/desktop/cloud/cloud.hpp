#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "autopilot/settings.hpp"
#include "core/http_types.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::core {
class AsyncMutex;
class HttpClient;
class SecretStore;
}  // namespace zl::core
namespace zl::egress {
class ChangeSignal;
}

namespace zl::app {

class AppContext;

// The stored sign-in of the server link, as the sign-in concern hands it over.
struct ServerSession {
    std::string token;             // bearer token of every /api/v1/ request
    std::uint64_t account_id = 0;  // the account the server's overview belongs to
    bool member = false;           // signed in as a team member, not the owner
    JsonValue session = nullptr;   // what the connect call uploads under "session"
};
// Reads the stored sign-in; none while signed out. May block (credential store), so it is
// called on the blocking pool.
using SessionSource = std::function<std::optional<ServerSession>()>;

// Where the program's server lives and how the program names itself to it.
struct ServerEndpoint {
    std::string base_url;  // without a trailing "/"
    std::string version;   // "x-launcher-version" and the user agent
    std::string ca_file;   // PEM bundle instead of the system's, for tests
};
inline constexpr std::string_view default_server_url = "https://cloud.zuvelolauncher.app";
// ZUVELO_SERVER_URL (else the built-in address) and ZUVELO_CA_FILE.
ServerEndpoint server_endpoint_from_env(std::string version);

// The server link: the last overview (none before the first) and the numbers of
// "cloud.json", each behind its own lock, plus what the link keeps between rounds.
class CloudState {
  public:
    static constexpr std::string_view state_name = "CloudState";
    CloudState();
    ~CloudState();
    CloudState(const CloudState&) = delete;
    CloudState& operator=(const CloudState&) = delete;
    struct Seen {
        std::uint64_t user_id = 0;
        std::int64_t notices_seen = 0;
        bool operator==(const Seen&) const = default;
    };

    std::optional<nlohmann::ordered_json> overview() const;
    void set_overview(nlohmann::ordered_json overview);
    Seen seen() const;
    void set_seen(Seen seen);

    // Seams the sign-in and start-up fill; without a session source nobody is signed in.
    void set_endpoint(ServerEndpoint endpoint);
    ServerEndpoint endpoint() const;
    void set_session_source(SessionSource source);
    SessionSource session_source() const;
    void set_secret_store(std::shared_ptr<core::SecretStore> store);
    std::shared_ptr<core::SecretStore> secret_store() const;
    // Set by start-up when "settings.json" could not be read and the defaults apply: the
    // server's copy then wins over the local one, and nothing is uploaded until it has been
    // taken (a copy that fails our validation keeps the mark).
    std::atomic<bool> settings_reset{false};

    // The link's own bookkeeping, under one lock.
    struct Link {
        bool connected = false;   // the change stream answered last time
        bool registered = false;  // the connect call succeeded for `token`
        std::string token;
        std::optional<std::string> error;
        std::optional<std::int64_t> checked_at;
        std::optional<std::chrono::steady_clock::time_point> failing_since;
        std::optional<autopilot::Settings> uploaded;  // the last settings sent
        std::optional<std::int64_t> sales_seen;
        std::optional<std::int64_t> checker_seen;
        std::string cursor;           // of the change feed
        bool reset_reported = false;  // the seller knows the server's copy did not fit
        // The server's price changes already announced, by journal id, for this account.
        std::optional<std::uint64_t> price_account;
        std::set<std::uint64_t> prices_seen;
    };
    template <class F>
    auto with_link(F&& f) {
        std::lock_guard lock(link_mutex_);
        return f(link_);
    }
    // Held by each settings upload, so two rounds never send the same change twice.
    core::AsyncMutex& push_lock() { return *pushing_; }
    // Given when the stored session changed: the loops look again at once.
    egress::ChangeSignal& wake_signal() { return *wake_; }

  private:
    mutable std::mutex overview_mutex_;
    std::optional<nlohmann::ordered_json> overview_;
    mutable std::mutex seen_mutex_;
    Seen seen_;
    mutable std::mutex seams_mutex_;
    ServerEndpoint endpoint_ = {std::string(default_server_url), "0.1.0", {}};
    SessionSource session_;
    std::shared_ptr<core::SecretStore> secrets_;
    std::mutex link_mutex_;
    Link link_;
    std::unique_ptr<core::AsyncMutex> pushing_;
    std::unique_ptr<egress::ChangeSignal> wake_;
};

// The stored sign-in, read on the blocking pool; none while signed out.
Task<std::optional<ServerSession>> read_server_session(AppContext& app);

// ---- Requests ----

// A query value with everything but the unreserved characters percent-encoded.
std::string encode_query_value(std::string_view text);
// The base address joined with `path` ("/api/health").
std::string server_url(const ServerEndpoint& endpoint, std::string_view path);
std::string server_url(AppContext& app, std::string_view path);
// User agent "ZuveloLauncher/<version>", 15 s per request.
core::Result<core::HttpClient> server_client(const ServerEndpoint& endpoint);

inline constexpr std::chrono::seconds server_request_limit{45};
// One authenticated JSON request under "/api/v1/" with "x-launcher-version"; the answer's
// JSON or the link's error ("unauthorized" "Сначала войдите в Zuvelo" while signed out).
Task<core::Result<JsonValue>> server_request(AppContext& app, core::HttpMethod method,
                                                  std::string path,
                                                  std::optional<JsonValue> body = std::nullopt);
// The error of an answer that came back (status and body), as server_request gives it;
// none for a usable 2xx answer, whose JSON then goes to `value`.
std::optional<core::AppError> map_server_answer(int status, std::string_view body,
                                                JsonValue* value);

// Remote command: post, then at most 8 polls, each retried after 1.5 s on "network" up to
// 4 times. The finished answer's "result", or its error.
inline constexpr int cloud_command_polls = 8;
inline constexpr int cloud_poll_retries = 4;
inline constexpr std::chrono::milliseconds cloud_poll_retry_pause{1500};
Task<core::Result<JsonValue>> cloud_command(AppContext& app, std::string action_key,
                                                 JsonValue args);
// The error of a finished answer's "error" member, by the kinds a remote command may keep.
core::AppError cloud_command_error(const JsonValue& error);

// Forwards an action to the server: with `owner_only`, the owner check first.
Task<core::Result<JsonValue>> forward(AppContext& app, std::string action_key, JsonValue args,
                                           bool owner_only);

// ---- Uploads ----

// {"value": the entry's text, or null without an entry}.
JsonValue secret_upload_body(const std::optional<std::string>& text);
// Owner check, the credential entry, then POST `path` with secret_upload_body.
Task<core::Result<void>> upload_secret_entry(AppContext& app, std::string entry,
                                                  std::string path);
// Each feature's credential entry and where its copy goes on the server.
struct SecretUpload {
    std::string_view entry;
    std::string_view path;
};
inline constexpr std::array<SecretUpload, 7> secret_uploads = {{
    {"rent-secrets", "/api/v1/cloud/rent"},
    {"telegram-secrets", "/api/v1/cloud/telegram"},
    {"smm-secrets", "/api/v1/cloud/smm"},
    {"trade-secrets", "/api/v1/cloud/trade"},
    {"topup-secrets", "/api/v1/cloud/topup"},
    {"fox-secrets", "/api/v1/cloud/fox"},
    {"tg-proxy", "/api/v1/cloud/tgproxy"},
}};
// A credential-store entry's text (none without one), read on the blocking pool.
Task<core::Result<std::optional<std::string>>> read_secret_text(AppContext& app,
                                                                     std::string entry);
// Stores the text, or deletes the entry without one, on the blocking pool.
Task<core::Result<void>> write_secret_text(AppContext& app, std::string entry,
                                                std::optional<std::string> text);
// upload_secret_entry for an entry of the table ("rent-secrets" ...); "internal" for any other.
Task<core::Result<void>> upload_feature_secrets(AppContext& app, std::string_view entry);
// The settings as uploaded: autostart forced off (it is this computer's business).
autopilot::Settings settings_for_upload(const autopilot::Settings& settings);
// Uploads the current settings when they differ from the last upload. Never fails; a
// failure is left for the next round.
Task<void> push_cloud_settings(AppContext& app);
// The connect call's body: the session, the features' secrets and the Telegram jobs.
Task<core::Result<JsonValue>> cloud_connect_body(AppContext& app,
                                                      const ServerSession& session);
Task<core::Result<void>> cloud_connect(AppContext& app, const ServerSession& session);
// "telegram-orders.json" when its text starts (after white space) with "[".
std::optional<std::string> read_telegram_orders_text(AppContext& app);

// ---- Overview and status ----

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
// {connected, overview, error, checkedAt}.
JsonValue cloud_status(CloudState& state);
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
