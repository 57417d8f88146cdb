/*
 * Keeps the current account proxy and a copy for each account in the secret store, with cached
 * values in memory. A new proxy is checked over the network, judged by judge_check and only then
 * stored; recheck and the watch loop refresh that finding later. Changes run under store_mutex_
 * and go through store_current, which writes the store, then the cache, then the address handed
 * out by mirror. cache_mutex_ covers only the cached values and is held briefly. The announcement
 * follows once the store lock is released.
 */
#include "egress/service.hpp"

#include <exception>
#include <type_traits>
#include <utility>

#include "core/json_value.hpp"
#include "egress/forwarder.hpp"

namespace zl::egress {

namespace {

using Json = nlohmann::ordered_json;

// False means the value has the wrong type, and read_stored_proxy then refuses the whole record.
// An absent key or null counts as success and leaves out unset, which matches the nulls
// write_stored_proxy writes.
template <class T>
bool read_optional(const Json& object, const char* key, std::optional<T>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    // A number too large for a whole type is read as a fraction, which does not convert.
    if constexpr (std::is_integral_v<T>) {
        if (!found->is_number_integer()) return false;
    }
    try {
        out = found->get<T>();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Unset when there is no report or its "ip" is not text, so two records without an address compare
// as equal in recheck.
std::optional<std::string> report_ip(const std::optional<Json>& last) {
    if (!last || !last->is_object()) return std::nullopt;
    const auto found = last->find("ip");
    if (found == last->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

// The account number is appended after a dot, so account 42 has an entry ending in ".42" beside
// the current one. Changing this form would orphan the copies already saved.
std::string account_proxy_entry(std::uint64_t account_id) {
    return std::string(current_proxy_entry) + "." + std::to_string(account_id);
}

std::string write_stored_proxy(const StoredProxy& proxy) {
    // Unset fields are written as null rather than left out; read_optional reads both the same
    // way.
    Json out = Json::object();
    out["url"] = proxy.url;
    out["label"] = proxy.label;
    out["owner"] = core::json_or_null(proxy.owner);
    out["last"] = proxy.last ? *proxy.last : Json(nullptr);
    out["latency"] = core::json_or_null(proxy.latency);
    out["state"] = core::json_or_null(proxy.state);
    out["note"] = core::json_or_null(proxy.note);
    out["checkedAt"] = core::json_or_null(proxy.checked_at);
    return out.dump();
}

std::optional<StoredProxy> read_stored_proxy(std::string_view text) {
    // Broken text gives a discarded value instead of an exception, and the object test then
    // refuses it.
    const Json value = Json::parse(text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    StoredProxy proxy;
    const auto url = value.find("url");
    if (url == value.end() || !url->is_string()) return std::nullopt;
    proxy.url = url->get<std::string>();
    const auto address = parse_proxy_url(proxy.url);
    if (!address) return std::nullopt;
    // The label is built again from the URL and the stored one is ignored, so the two cannot drift
    // apart.
    proxy.label = address->label();
    if (!read_optional(value, "owner", proxy.owner) ||
        !read_optional(value, "latency", proxy.latency) ||
        !read_optional(value, "state", proxy.state) || !read_optional(value, "note", proxy.note) ||
        !read_optional(value, "checkedAt", proxy.checked_at)) {
        return std::nullopt;
    }
    // A "last" that is not an object is dropped without refusing the record: the proxy is still
    // usable without its report.
    if (const auto last = value.find("last"); last != value.end() && last->is_object()) {
        proxy.last = *last;
    }
    return proxy;
}

// The first matching reason wins: no usable answer, then the server's own address, then an address
// taken by another account, then a market refusal. "ok" is returned only when the report holds an
// inspect, and save relies on this.
Verdict judge_check(const ProxyCheckReport& report, std::optional<std::uint64_t> owner) {
    if (!report.ok || !report.inspect) {
        return {"failed", report.error.value_or("Прокси не отвечает")};
    }
    const Json& facts = report.inspect->report;
    if (facts.value("server", false) == true) {
        return {"blocked", "Это IP нашего сервера: нужен внешний прокси"};
    }
    if (facts.value("taken", false) == true) {
        const auto found = facts.find("ownerId");
        // A taken address is accepted only when it is known to be this owner's: with owner 7, an
        // ownerId of 7 passes. An unknown owner, a missing ownerId or one that is not an unsigned
        // number leaves it blocked.
        const bool ours = owner && found != facts.end() && found->is_number_unsigned() &&
                          found->get<std::uint64_t>() == *owner;
        if (!ours) return {"blocked", "IP занят другим аккаунтом лаунчера"};
    }
    if (report.zuvelo && market_refuses(*report.zuvelo)) {
        return {"blocked",
                "Zuvelo не пускает этот IP (код " + std::to_string(*report.zuvelo) + ")"};
    }
    return {"ok", std::nullopt};
}

EgressService::EgressService(core::Runtime& runtime, std::shared_ptr<core::SecretStore> store,
                             EgressConfig config, EgressHooks hooks)
    : runtime_(runtime),
      store_(std::move(store)),
      config_(std::move(config)),
      hooks_(std::move(hooks)) {}

// A store that fails to answer, an empty entry and an unreadable record all end the same way: no
// current proxy, and mirror passes on an empty address.
void EgressService::load() {
    std::optional<StoredProxy> proxy;
    if (auto text = core::read_secret_entry(*store_, current_proxy_entry); text.ok() && *text) {
        proxy = read_stored_proxy(**text);
    }
    {
        std::lock_guard lock(cache_mutex_);
        current_ = proxy;
    }
    mirror(proxy);
}

// Returns a copy made under the lock. It may be out of date by the time it is used, so code that
// changes the record reads it again under store_mutex_.
std::optional<StoredProxy> EgressService::current() const {
    std::lock_guard lock(cache_mutex_);
    return current_;
}

SessionView EgressService::session() const {
    return hooks_.session ? hooks_.session() : SessionView{};
}

CheckTargets EgressService::targets() const {
    CheckTargets targets;
    if (hooks_.server_url) targets.report_url = hooks_.server_url(ip_report_path);
    targets.market_url = config_.market_url;
    targets.ca_file = config_.ca_file;
    targets.connect_to = config_.connect_to;
    targets.user_agent = config_.user_agent;
    return targets;
}

// An empty optional found in the cache is an answer too: it records that the account has no proxy
// and spares another store read. The lock is not held while the store is read.
std::optional<StoredProxy> EgressService::kept(std::uint64_t account_id) const {
    {
        std::lock_guard lock(cache_mutex_);
        if (const auto found = kept_.find(account_id); found != kept_.end()) return found->second;
    }
    auto text = core::read_secret_entry(*store_, account_proxy_entry(account_id));
    if (!text.ok()) return std::nullopt;  // not cached: the store may answer next time
    // An unreadable record is cached as no proxy, unlike a store failure.
    std::optional<StoredProxy> proxy = *text ? read_stored_proxy(**text) : std::nullopt;
    std::lock_guard lock(cache_mutex_);
    kept_[account_id] = proxy;
    return proxy;
}

// A missing or unusable record passes an empty address on, which replaces the one set before.
void EgressService::mirror(const std::optional<StoredProxy>& proxy) const {
    set_account_proxy(proxy && proxy->usable() ? proxy->address() : std::nullopt);
}

// Callers hold store_mutex_, so the write and the cache update are not mixed with another change.
// An empty proxy clears the current entry.
core::Result<void> EgressService::store_current(std::optional<StoredProxy> proxy,
                                                bool copy_to_owner) {
    auto written = core::write_secret_entry(
        *store_, current_proxy_entry,
        proxy ? std::optional<std::string>(write_stored_proxy(*proxy)) : std::nullopt);
    // Nothing in memory has changed yet, so after a failed write the old proxy stays in force.
    if (!written.ok()) return written;
    {
        std::lock_guard lock(cache_mutex_);
        current_ = proxy;
    }
    mirror(proxy);
    if (proxy && proxy->owner && copy_to_owner) {
        auto copied = core::write_secret_entry(*store_, account_proxy_entry(*proxy->owner),
                                               write_stored_proxy(*proxy));
        // By now the current proxy is already switched; this error means only that the owner's own
        // copy was not saved.
        if (!copied.ok()) return copied;
        std::lock_guard lock(cache_mutex_);
        kept_[*proxy->owner] = proxy;
    }
    return {};
}

EgressStatus EgressService::status() const {
    const SessionView who = session();
    const auto proxy = current();
    EgressStatus status;
    status.member = who.member;
    status.signed_in = who.signed_in;
    // A member goes through the relay, so the stored proxy is left out of the answer even if there
    // is one.
    if (who.member) {
        status.mode = "relay";
        return status;
    }
    status.mode = proxy ? "proxy" : "none";
    status.required = !proxy.has_value();
    if (proxy) {
        status.label = proxy->label;
        status.last = proxy->last;
        status.latency = proxy->latency;
        status.state = proxy->state;
        status.note = proxy->note;
        status.checked_at = proxy->checked_at;
        status.owner = proxy->owner;
    }
    return status;
}

EgressView EgressService::view() const {
    EgressView out{status(), {}};
    if (hooks_.known_accounts) {
        for (const auto& account : hooks_.known_accounts()) {
            // The first call for an account may read the secret store; later ones are answered
            // from the cache.
            const auto proxy = kept(account.id);
            AccountProxy item{account.id, account.username, account.avatar, std::nullopt,
                              std::nullopt};
            if (proxy) {
                item.ip = report_ip(proxy->last);
                item.label = proxy->label;
            }
            out.accounts.push_back(std::move(item));
        }
    }
    return out;
}

// Runs after the store lock is released, so a slow hook does not hold up other changes. status()
// takes cache_mutex_, so that lock must not be held here either.
void EgressService::announce() const {
    if (hooks_.announce) hooks_.announce(core::record_to_ordered(status()));
}

// Only reports: nothing is stored and no verdict is passed, so a proxy that would be refused by
// save can still be looked at.
core::Task<core::Result<ProxyCheckReport>> EgressService::check(std::string text) {
    auto proxy = normalize_account_proxy(text);
    if (!proxy) co_return core::make_app_error(core::ErrorKind::Invalid, std::move(proxy).error());
    auto report = co_await check_proxy(runtime_, std::move(*proxy), targets(), true);
    if (!report) co_return std::move(report).error();
    co_return std::move(*report);
}

core::Task<core::Result<EgressView>> EgressService::save(std::string text) {
    auto proxy = normalize_account_proxy(text);
    if (!proxy) co_return core::make_app_error(core::ErrorKind::Invalid, std::move(proxy).error());
    const SessionView who = session();
    // The owner is settled before the check because judge_check needs it to tell this account's
    // own address from one taken by another.
    std::optional<std::uint64_t> owner;
    if (who.signed_in && !who.member && who.account_id) {
        owner = who.account_id;
    } else if (const auto held = current()) {
        owner = held->owner;  // the chosen account, before its sign-in
    }

    auto report = co_await check_proxy(runtime_, *proxy, targets(), false);
    if (!report) co_return std::move(report).error();
    const Verdict verdict = judge_check(*report, owner);
    // A refused proxy is not stored, so the one in use before stays current.
    if (verdict.state != "ok") {
        co_return core::make_app_error(core::ErrorKind::Rejected,
                                       verdict.note.value_or("Прокси не прошёл проверку"));
    }

    StoredProxy record;
    record.url = proxy->url();
    record.label = proxy->label();
    record.owner = owner;
    // The inspect is present here, because judge_check gives "ok" only when it is.
    record.last = serialize_inspect(*report->inspect);
    record.latency = report->latency;
    record.state = verdict.state;
    record.checked_at = runtime_.clock().unix_seconds();
    // The lock is taken inside the blocking work, so it is not held across a co_await. The work
    // uses this, so the service must outlive the task.
    auto work = [this, record = std::move(record)]() {
        std::lock_guard lock(store_mutex_);
        return store_current(record, true);
    };
    auto stored = co_await core::run_blocking(runtime_, std::move(work));
    if (!stored.ok()) co_return std::move(stored).error();
    announce();
    co_return view();
}

core::Task<core::Result<EgressView>> EgressService::recheck() {
    const auto before = current();
    const auto address = before ? before->address() : std::nullopt;
    // With no proxy, or a URL that no longer gives an address, there is nothing to check and the
    // present view is returned.
    if (!before || !address) co_return view();

    auto report = co_await check_proxy(runtime_, *address, targets(), false);
    if (!report) co_return std::move(report).error();
    const Verdict verdict = judge_check(*report, before->owner);

    StoredProxy after = *before;
    // A check without a report keeps the previous one, so the last known address stays visible
    // beside the new state and note.
    if (report->inspect) after.last = serialize_inspect(*report->inspect);
    after.latency = report->latency;
    after.state = verdict.state;
    after.note = verdict.note;
    after.checked_at = runtime_.clock().unix_seconds();
    // Only a new state or address is worth announcing; a changed latency or check time is stored
    // quietly. Going from "ok" to "failed" counts, while two "ok" checks with the same address do
    // not.
    const bool news =
        after.state != before->state || report_ip(after.last) != report_ip(before->last);

    auto work = [this, url = before->url, after = std::move(after)]() -> core::Result<bool> {
        std::lock_guard lock(store_mutex_);
        // Replaced, released or forgotten while the check ran: its finding is stale.
        const auto now = current();
        if (!now || now->url != url) return false;
        // The account may have been bound while the check ran, so the owner comes from the record
        // now in force and not from the older snapshot.
        auto updated = after;
        updated.owner = now->owner;
        auto stored = store_current(std::move(updated), true);
        if (!stored.ok()) return std::move(stored).error();
        return true;
    };
    auto applied = co_await core::run_blocking(runtime_, std::move(work));
    if (!applied.ok()) co_return std::move(applied).error();
    // A discarded finding changed nothing, so it is not announced.
    if (*applied && news) announce();
    co_return view();
}

// Makes an account's saved proxy the current one. The store is read and written on the calling
// thread.
core::Result<EgressView> EgressService::use_account(std::uint64_t account_id) {
    {
        std::lock_guard lock(store_mutex_);
        auto proxy = kept(account_id);
        if (!proxy) {
            return core::make_app_error(core::ErrorKind::Invalid,
                                        "Для этого аккаунта не сохранён прокси");
        }
        proxy->owner = account_id;
        // No copy goes back to the account: the record has just come from its entry.
        if (auto stored = store_current(std::move(proxy), false); !stored.ok()) {
            return std::move(stored).error();
        }
    }
    announce();
    return view();
}

// Clears only the current proxy; the copies kept for the accounts stay and can be chosen again
// through use_account.
core::Result<EgressView> EgressService::release() {
    {
        std::lock_guard lock(store_mutex_);
        if (auto stored = store_current(std::nullopt, false); !stored.ok()) {
            return std::move(stored).error();
        }
    }
    announce();
    return view();
}

core::Result<EgressView> EgressService::forget(std::uint64_t account_id) {
    {
        std::lock_guard lock(store_mutex_);
        auto removed =
            core::write_secret_entry(*store_, account_proxy_entry(account_id), std::nullopt);
        if (!removed.ok()) return std::move(removed).error();
        {
            std::lock_guard cache(cache_mutex_);
            // An empty value is cached instead of erasing the key, so kept() answers at once
            // without going to the store.
            kept_[account_id] = std::nullopt;
        }
        const auto held = current();
        // The current proxy is dropped too when it belongs to the forgotten account, but not while
        // someone is signed in, since that session may be going out through it. A proxy without an
        // owner does not match.
        if (held && held->owner == account_id && !session().signed_in) {
            if (auto stored = store_current(std::nullopt, false); !stored.ok()) {
                return std::move(stored).error();
            }
        }
    }
    if (hooks_.forget_account) hooks_.forget_account(account_id);
    announce();
    return view();
}

// Gives the signed-in account its proxy. If the current one belongs to 7 and 9 is bound, the copy
// kept for 9 takes over, or the current one is released when there is none. A current proxy
// without an owner, or already owned by this account, stays and is marked as its own.
core::Result<void> EgressService::bind_account(std::uint64_t account_id) {
    {
        std::lock_guard lock(store_mutex_);
        auto proxy = current();
        if (proxy && proxy->owner && *proxy->owner != account_id) {
            // A proxy is never shared between accounts: this one goes out through its own,
            // or through none until the seller saves one for it.
            proxy = kept(account_id);
            if (!proxy) {
                if (auto released = store_current(std::nullopt, false); !released.ok()) {
                    return released;
                }
            }
        }
        // Covers the case of no current proxy at all: the account's kept copy comes back into use.
        if (!proxy) proxy = kept(account_id);
        if (proxy) {
            proxy->owner = account_id;
            // The copy to the owner matters for a proxy that had no owner until now, as this is
            // when it first gets an entry under the account.
            if (auto stored = store_current(std::move(proxy), true); !stored.ok()) return stored;
        }
    }
    announce();
    return {};
}

core::Result<void> EgressService::sign_out(std::optional<std::uint64_t> account_id) {
    {
        std::lock_guard lock(store_mutex_);
        auto proxy = current();
        // The owner in the record comes before the argument. With neither known there is no entry
        // to keep the proxy under, so it stays current and nothing is announced.
        const auto owner = proxy && proxy->owner ? proxy->owner : account_id;
        if (!proxy || !owner) return {};
        proxy->owner = owner;
        // The copy is saved before the current entry is cleared. The other order could lose the
        // proxy if the second write failed; this way a failure leaves it in use.
        auto kept_copy = core::write_secret_entry(*store_, account_proxy_entry(*owner),
                                                  write_stored_proxy(*proxy));
        if (!kept_copy.ok()) return kept_copy;
        {
            std::lock_guard cache(cache_mutex_);
            kept_[*owner] = proxy;
        }
        if (auto released = store_current(std::nullopt, false); !released.ok()) return released;
    }
    announce();
    return {};
}

// Loops without an end of its own. A round does its check only when there is a proxy and the
// session is not a member's, and an error result from recheck is dropped just like an exception.
core::Task<void> EgressService::watch_block() {
    core::Clock& clock = runtime_.clock();
    co_await core::sleep_for(clock, block_watch_first);
    for (;;) {
        if (current() && !session().member) {
            try {
                auto ignored = co_await recheck();
                (void)ignored;
            } catch (const std::exception&) {
                // The next round tries again.
            }
        }
        // The pause starts after the check has finished, so rounds do not overlap, and a slow
        // check pushes the next one back.
        co_await core::sleep_for(clock, block_watch_interval);
    }
}

}  // namespace zl::egress
