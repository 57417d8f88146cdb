#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "autopilot/settings.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::core {
class AsyncMutex;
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

// The sign-in's check that the signed-in seller is the account's owner, not a team member
// ("forbidden" with its text otherwise); the sign-in sits above the link, so start-up hands
// it in.
using OwnerCheck = std::function<Task<core::Result<void>>(AppContext&)>;
// Drops the orders' cached sales list when the server says the orders changed; the orders
// sit above the link, so start-up hands it in.
using SalesCacheDrop = std::function<void(AppContext&)>;

// Where the program's server lives and how the program names itself to it.
struct ServerEndpoint {
    std::string base_url;  // without a trailing "/"
    std::string version;   // "x-launcher-version" and the user agent
    std::string ca_file;   // PEM bundle instead of the system's, for tests
};
inline constexpr std::string_view default_server_url = "https://cloud.zuvelolauncher.app";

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
    void set_owner_check(OwnerCheck check);
    OwnerCheck owner_check() const;
    void set_sales_cache_drop(SalesCacheDrop drop);
    SalesCacheDrop sales_cache_drop() const;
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
    OwnerCheck owner_check_;
    SalesCacheDrop sales_cache_drop_;
    std::mutex link_mutex_;
    Link link_;
    std::unique_ptr<core::AsyncMutex> pushing_;
    std::unique_ptr<egress::ChangeSignal> wake_;
};

// The link's state, none before start-up manages it.
std::shared_ptr<CloudState> cloud_state_of(AppContext& app);
// The stored sign-in, read on the blocking pool; none while signed out.
Task<std::optional<ServerSession>> read_server_session(AppContext& app);
// The owner check start-up handed in; passes while none was (nobody is signed in then).
Task<core::Result<void>> require_cloud_owner(AppContext& app);

}  // namespace zl::app
