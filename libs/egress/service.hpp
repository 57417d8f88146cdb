#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_shape.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "egress/check.hpp"
#include "egress/proxy_text.hpp"

namespace zl::egress {

// Credential entries: the current account's proxy, and the one kept for each account.
inline constexpr std::string_view current_proxy_entry = "launcher-proxy";
std::string account_proxy_entry(std::uint64_t account_id);  // "launcher-proxy.<id>"

// A stored proxy with what its last check found. Kept as compact JSON in the credential
// store (the URL holds the login), never shown whole: the interface gets the label.
struct StoredProxy {
    std::string url;
    std::string label;                           // host:port
    std::optional<std::uint64_t> owner;          // the marketplace account it belongs to
    std::optional<nlohmann::ordered_json> last;  // the last IP report
    std::optional<std::uint64_t> latency;        // ms of that report
    std::optional<std::string> state;            // "ok", "failed" or "blocked"
    std::optional<std::string> note;             // why, when not "ok"
    std::optional<std::int64_t> checked_at;      // Unix seconds

    std::optional<ProxyAddress> address() const { return parse_proxy_url(url); }
    bool usable() const { return state != "blocked" && address().has_value(); }
    bool operator==(const StoredProxy&) const = default;
};

// {"url","label","owner","last","latency","state","note","checkedAt"}
std::string write_stored_proxy(const StoredProxy& proxy);
// Nothing for a text that is not such a record or whose URL is not a usable proxy URL.
std::optional<StoredProxy> read_stored_proxy(std::string_view text);

// What the proxy's last check means: "failed" when the proxy did not work, "blocked"
// when it works but must not be used (the program's own server's address, an address
// bound to another account, or the marketplace refusing it), else "ok"; and why.
struct Verdict {
    std::string state;
    std::optional<std::string> note;
};
Verdict judge_check(const ProxyCheckReport& report, std::optional<std::uint64_t> owner);

// The signed-in session as the sign-in concern sees it.
struct SessionView {
    bool signed_in = false;
    bool member = false;  // a team member, working through the owner's proxy on the server
    std::optional<std::uint64_t> account_id;
};

// One account of the roster of known accounts.
struct KnownAccount {
    std::uint64_t id = 0;
    std::string username;
    std::optional<std::string> avatar;
};

// The proxy status of the signed-in account ("egress-changed").
struct EgressStatus {
    std::string mode;       // "proxy" (a proxy in use), "relay" (team member) or "none"
    bool required = false;  // a proxy must be connected before anything reaches the marketplace
    bool member = false;
    std::optional<std::string> label;
    std::optional<nlohmann::ordered_json> last;
    std::optional<std::uint64_t> latency;
    std::optional<std::string> state;
    std::optional<std::string> note;
    std::optional<std::int64_t> checked_at;
    bool signed_in = false;
    std::optional<std::uint64_t> owner;
};

// A known account with the proxy kept for it.
struct AccountProxy {
    std::uint64_t id = 0;
    std::string username;
    std::optional<std::string> avatar;
    std::optional<std::string> ip;     // of the kept proxy's last report
    std::optional<std::string> label;  // of the kept proxy
};

// What the proxy commands answer: the status followed by "accounts".
struct EgressView {
    EgressStatus status;
    std::vector<AccountProxy> accounts;
};

// What the service needs of the rest of the program; empty hooks count as "nobody signed
// in", "no known accounts", "nothing to announce".
struct EgressHooks {
    std::function<SessionView()> session;
    std::function<std::vector<KnownAccount>()> known_accounts;
    // Drops the account from the roster.
    std::function<void(std::uint64_t account_id)> forget_account;
    // Sends "egress-changed" with the payload.
    std::function<void(const nlohmann::ordered_json& payload)> announce;
    // The server's address of a path ("/api/v1/ip"); empty when unknown.
    std::function<std::string(std::string_view path)> server_url;
};

struct EgressConfig {
    std::string market_url;  // the marketplace's root page
    std::string ca_file;
    std::vector<std::string> connect_to;
    std::string user_agent;
};

// The per-account proxies: the stored proxy of the current account (mirrored into the
// forwarder's account-proxy slot), the proxies kept per account, their checks and the
// status the interface sees. Safe from any thread; store calls block, so the task
// operations run them on the blocking pool.
class EgressService {
  public:
    EgressService(core::Runtime& runtime, std::shared_ptr<core::SecretStore> store,
                  EgressConfig config, EgressHooks hooks);

    // Reads the current proxy from the store (a store failure counts as none) and mirrors
    // it into the forwarder. Start-up calls it once before the first announcement.
    void load();

    EgressStatus status() const;
    EgressView view() const;
    void announce() const;

    // The check report of a pasted proxy; nothing is stored.
    core::Task<core::Result<ProxyCheckReport>> check(std::string text);
    // Checks, then stores the proxy as the current account's (and the owner's), then
    // announces. A proxy that does not pass is refused with "rejected".
    core::Task<core::Result<EgressView>> save(std::string text);
    // Checks the stored proxy again and keeps what it found; announces a new address or
    // state. Without a stored proxy it answers the view unchanged.
    core::Task<core::Result<EgressView>> recheck();
    // Makes the proxy kept for the account the current one.
    core::Result<EgressView> use_account(std::uint64_t account_id);
    // Lets go of the current proxy (its account keeps its copy).
    core::Result<EgressView> release();
    // Drops the account's kept proxy and the account from the roster.
    core::Result<EgressView> forget(std::uint64_t account_id);
    // After sign-in: the current proxy now belongs to this account (or the account's
    // kept proxy becomes current when none is). Another account's proxy is never taken
    // over: the account's own kept proxy replaces it, or none is current.
    core::Result<void> bind_account(std::uint64_t account_id);
    // At sign-out: the current proxy stays with its account (or with `account_id` when it
    // had none) as that account's kept proxy and is current no more, so the next account
    // to sign in needs its own.
    core::Result<void> sign_out(std::optional<std::uint64_t> account_id);

    // The block watch: 20 s after it starts, then every 300 s, rechecks the stored proxy.
    core::Task<void> watch_block();

    std::optional<StoredProxy> current() const;

  private:
    CheckTargets targets() const;
    SessionView session() const;
    std::optional<StoredProxy> kept(std::uint64_t account_id) const;
    // Writes (or deletes) the current entry and, for an owned proxy, its account's copy;
    // then the cache and the forwarder's slot. Under the store lock.
    core::Result<void> store_current(std::optional<StoredProxy> proxy, bool copy_to_owner);
    void mirror(const std::optional<StoredProxy>& proxy) const;

    core::Runtime& runtime_;
    std::shared_ptr<core::SecretStore> store_;
    EgressConfig config_;
    EgressHooks hooks_;

    std::mutex store_mutex_;  // one writer of the entries at a time
    mutable std::mutex cache_mutex_;
    std::optional<StoredProxy> current_;
    mutable std::map<std::uint64_t, std::optional<StoredProxy>> kept_;
};

inline constexpr std::chrono::seconds block_watch_first{20};
inline constexpr std::chrono::seconds block_watch_interval{300};

}  // namespace zl::egress

// The eleven fields in order: mode, required, member, label, last, latency, state, note,
// checkedAt, signedIn, owner.
template <>
struct zl::core::JsonRecord<zl::egress::EgressStatus> {
    using C = zl::egress::EgressStatus;
    static constexpr std::string_view expecting = "struct EgressStatus";
    static constexpr auto fields = std::tuple{
        field("mode", &C::mode),
        field("required", &C::required),
        field("member", &C::member),
        field("label", &C::label),
        field("last", &C::last),
        field("latency", &C::latency),
        field("state", &C::state),
        field("note", &C::note),
        field("checkedAt", &C::checked_at),
        field("signedIn", &C::signed_in),
        field("owner", &C::owner),
    };
    static C defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::egress::AccountProxy> {
    using C = zl::egress::AccountProxy;
    static constexpr std::string_view expecting = "struct AccountProxy";
    static constexpr auto fields = std::tuple{
        field("id", &C::id), field("username", &C::username), field("avatar", &C::avatar),
        field("ip", &C::ip), field("label", &C::label),
    };
    static C defaults() { return {}; }
};

// One flat object: the status's members, then "accounts". Only ever written.
template <>
struct zl::core::JsonCodec<zl::egress::EgressView> {
    using T = zl::egress::EgressView;
    using Accounts = JsonCodec<std::vector<zl::egress::AccountProxy>>;
    static void write_text(JsonTextWriter& w, const T& v) {
        w.begin_object();
        JsonRecordCodec<zl::egress::EgressStatus>::write_members(w, v.status);
        w.key("accounts");
        Accounts::write_text(w, v.accounts);
        w.end_object();
    }
    static nlohmann::ordered_json shape() {
        nlohmann::ordered_json out = json_shape<zl::egress::EgressStatus>();
        out["record"]["accounts"] = json_shape<std::vector<zl::egress::AccountProxy>>();
        return out;
    }
};
