/*
 * Drives EgressService through checking, saving, rechecking, assigning and loading a proxy, with
 * local fakes for the SOCKS5 server, the marketplace and the program's server, and an in-memory
 * credential store. The fixture gives the service hooks onto its own session, roster and
 * announcement list, so a test steers the service by setting those fields and reads the effects
 * from the store, the announcements and usable_proxy_url(). That address is reached through free
 * functions and outlives one service, so the fixture clears it before a test body runs. Time is
 * virtual and moves only when a test advances it, which makes recorded times exact.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "egress/forwarder.hpp"
#include "egress/service.hpp"
#include "egress_fixture.hpp"
#include "tools/fakes/kit/socks5_server.hpp"

namespace zl::egress {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Distinctive enough to search for in dumped JSON, which is how the save test shows that the
// password does not leak into announcements or answers.
constexpr const char* socks_password = "s3cret-pw";

class Service : public ::testing::Test {
  public:
    // The hooks capture this and use members declared before service, so those members exist when
    // the service is built and are still there when it is destroyed.
    Service() {
        // The fake proxy demands this login, so a test that gets through it has also shown that
        // the credentials were parsed from the text and sent.
        socks.script({.credentials = std::pair{std::string("user"), std::string(socks_password)}});
        EgressHooks hooks;
        // Hooks may be called from the runtime's threads while the test thread reads the same
        // fields, hence the lock. The session is returned by value, so the caller holds no
        // reference once the lock is released.
        hooks.session = [this] {
            std::lock_guard lock(mutex);
            return session;
        };
        hooks.known_accounts = [this] {
            std::lock_guard lock(mutex);
            return roster;
        };
        // Removes the account from the same roster that known_accounts returns, so a view built
        // after forget() no longer lists it.
        hooks.forget_account = [this](std::uint64_t id) {
            std::lock_guard lock(mutex);
            std::erase_if(roster, [id](const KnownAccount& a) { return a.id == id; });
        };
        hooks.announce = [this](const Json& payload) {
            std::lock_guard lock(mutex);
            announced.push_back(payload);
        };
        hooks.server_url = [this](std::string_view path) { return outside.server.url(path); };
        const auto targets = outside.targets();
        EgressConfig config{targets.market_url, targets.ca_file, {}, "test"};
        service = std::make_unique<EgressService>(runtime, store, config, std::move(hooks));
        // The forwarder's proxy is shared by the whole process. Without this reset, an address
        // left by an earlier test would make the checks for an absent usable_proxy_url() fail.
        set_account_proxy(std::nullopt);
    }
    // Runs before any member is destroyed. The service is the first member to go, and the block
    // watch test leaves a detached coroutine of that service on this runtime, so the runtime has
    // to stop first.
    ~Service() override { runtime.shutdown(); }

    // The host:port:user:password form that a user would paste. Saving turns it into a URL with
    // the login in front of the host, which the save test compares in full.
    std::string proxy_text() const {
        return "socks5h://127.0.0.1:" + std::to_string(socks.port()) + ":user:" + socks_password;
    }

    template <class T>
    T run(core::Task<T> task) {
        return testing::run(runtime, std::move(task));
    }

    // Returns a copy taken under the lock, so a test can go on reading it while the announce hook
    // appends to the original.
    std::vector<Json> announcements() {
        std::lock_guard lock(mutex);
        return announced;
    }

    testing::FakeOutside outside;
    fakes::Socks5Server socks;
    std::shared_ptr<core::MemorySecretStore> store = std::make_shared<core::MemorySecretStore>();
    // Guards session, roster and announced inside the hooks.
    std::mutex mutex;
    // The default value stands for nobody signed in. The three values set by the tests are, in
    // order, signed in, member and account id.
    SessionView session;
    std::vector<KnownAccount> roster;
    std::vector<Json> announced;
    core::VirtualClock clock;
    // Holds a reference to the clock, so it has to stay declared after it: members are built in
    // this order and destroyed in reverse.
    core::Runtime runtime{clock};
    std::unique_ptr<EgressService> service;
};

// A check runs the same probes as a save but leaves no trace. Both addresses in the report are the
// one that the fake server reports, and 200 is the marketplace's own HTTP status.
TEST_F(Service, CheckReportsWithoutStoring) {
    const auto checked = run(service->check(proxy_text()));
    ASSERT_TRUE(checked.ok()) << checked.error().message;
    const Json report = core::record_to_ordered(*checked);
    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["inspect"]["ip"], "203.0.113.7");
    EXPECT_EQ(report["homeIp"], "203.0.113.7");
    EXPECT_EQ(report["zuvelo"], 200);
    EXPECT_FALSE(store->peek(current_proxy_entry).has_value());
    EXPECT_TRUE(announcements().empty());

    const auto refused = run(service->check("not-a-proxy"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, core::ErrorKind::Invalid);
    EXPECT_EQ(refused.error().message, proxy_format_text);
}

TEST_F(Service, SaveStoresAnnouncesAndRoutesTheForwarder) {
    // Read before the save, because the signal is shared by the process and its starting value
    // depends on the tests that ran earlier. Only the increase is meaningful.
    const auto generation = proxy_change_signal().generation();
    const auto view = run(service->save(proxy_text()));
    ASSERT_TRUE(view.ok()) << view.error().message;

    const auto stored = store->peek(current_proxy_entry);
    ASSERT_TRUE(stored.has_value());
    const auto record = read_stored_proxy(*stored);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->url, "socks5h://user:" + std::string(socks_password) +
                               "@127.0.0.1:" + std::to_string(socks.port()));
    EXPECT_EQ(record->state, "ok");
    // Exact equality holds because nothing advances the virtual clock between the save and this
    // line.
    EXPECT_EQ(record->checked_at, clock.unix_seconds());
    EXPECT_EQ(usable_proxy_url(), record->url);
    EXPECT_GT(proxy_change_signal().generation(), generation) << "old tunnels kept going";

    const auto events = announcements();
    ASSERT_EQ(events.size(), 1u);
    const Json& status = events[0];
    std::vector<std::string> keys;
    // ordered_json keeps insertion order, so this comparison pins the order of the keys as well as
    // their names.
    for (const auto& [key, value] : status.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"mode", "required", "member", "label", "last", "latency",
                                        "state", "note", "checkedAt", "signedIn", "owner"}));
    EXPECT_EQ(status["mode"], "proxy");
    EXPECT_EQ(status["required"], false);
    EXPECT_EQ(status["label"], "127.0.0.1:" + std::to_string(socks.port()));
    EXPECT_EQ(status["last"]["ip"], "203.0.113.7");
    EXPECT_EQ(status["state"], "ok");
    // The login stays in the credential store.
    EXPECT_EQ(status.dump().find(socks_password), std::string::npos);
    // The answer to the caller is a separate record from the announcement, so it is searched for
    // the password too. Its account list is an empty array, not null, because the roster is empty.
    const Json answer = core::record_to_ordered(*view);
    EXPECT_EQ(answer.dump().find(socks_password), std::string::npos);
    EXPECT_EQ(answer["accounts"], Json::array());
}

TEST_F(Service, SaveOfASignedInOwnerKeepsACopyForTheAccount) {
    // With account 42 signed in, one save writes two entries: the current proxy and a copy under
    // the account's own key.
    session = {true, false, 42};
    ASSERT_TRUE(run(service->save(proxy_text())).ok());
    const auto copy = store->peek(account_proxy_entry(42));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(read_stored_proxy(*copy)->owner, 42u);
    // An owner beyond any account number is refused, not converted.
    auto huge = Json::parse(*copy);
    // About 1.0e24, while an unsigned 64-bit integer ends near 1.8e19. The JSON parser therefore
    // holds it as a floating-point number, and the reader has to reject that instead of casting it
    // to an id.
    huge["owner"] = Json::parse("1000077777760199540006000");
    EXPECT_FALSE(read_stored_proxy(huge.dump()).has_value());
    EXPECT_EQ(announcements().back()["owner"], 42);
    EXPECT_EQ(announcements().back()["signedIn"], true);
}

// One way for a save to fail. The text and the preparation are functions of the fixture because
// the table is built before any fixture exists, and the fake proxy's port is known only at run
// time.
struct RefusedSave {
    const char* name;
    std::function<std::string(Service&)> text;
    // May be empty when the fakes already behave as the case needs.
    std::function<void(Service&)> prepare;
    core::ErrorKind kind;
    // Only the beginning of the error text, so a case does not depend on details appended after
    // it, such as a status code or the store's own reason.
    std::string message;
};

// Joins the fixture with the table parameter, so the same hooks and fakes serve these cases.
class ServiceRefusals : public Service, public ::testing::WithParamInterface<RefusedSave> {};

// Whatever the reason for the refusal, the three visible effects of a save must all be missing:
// the stored entry, the announcement and the forwarder's address.
TEST_P(ServiceRefusals, NothingIsStoredOrAnnounced) {
    const auto& item = GetParam();
    // Calling an empty std::function throws, so cases without a preparation are skipped here. The
    // fakes must be changed before the save starts probing.
    if (item.prepare) item.prepare(*this);
    const auto result = run(service->save(item.text(*this)));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, item.kind);
    EXPECT_TRUE(result.error().message.starts_with(item.message)) << result.error().message;
    EXPECT_FALSE(store->peek(current_proxy_entry).has_value());
    EXPECT_TRUE(announcements().empty());
    EXPECT_FALSE(usable_proxy_url().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServiceRefusals,
    ::testing::Values(
        RefusedSave{"bad_text",
                    [](Service&) { return std::string("1.2.3.4"); },
                    {},
                    core::ErrorKind::Invalid,
                    std::string(proxy_format_text)},
        RefusedSave{"wrong_password",
                    [](Service& s) {
                        return "socks5h://127.0.0.1:" + std::to_string(s.socks.port()) +
                               ":user:wrong";
                    },
                    {},
                    core::ErrorKind::Rejected,
                    "Прокси не принял логин и пароль"},
        RefusedSave{
            "marketplace_refuses", [](Service& s) { return s.proxy_text(); },
            [](Service& s) { s.outside.market.route("*", "/", fakes::Response::text(403, "no")); },
            core::ErrorKind::Rejected, "Zuvelo не пускает этот IP"},
        RefusedSave{"address_of_another_account", [](Service& s) { return s.proxy_text(); },
                    [](Service& s) {
                        // The proxy works, but the server says that its address is taken by
                        // account 7 while nobody is signed in here, so the save is refused on the
                        // server's word alone.
                        s.outside.server.route(
                            "GET", std::string(ip_report_path),
                            fakes::Response::text(
                                200, R"({"ip":"198.51.100.4","taken":true,"ownerId":7})",
                                "application/json"));
                    },
                    core::ErrorKind::Rejected, "IP занят другим аккаунтом лаунчера"},
        RefusedSave{
            "store_fails", [](Service& s) { return s.proxy_text(); },
            [](Service& s) { s.store->fail(core::MemorySecretStore::Operation::Write, "locked"); },
            core::ErrorKind::Storage, std::string(core::credential_store_prefix)}),
    [](const auto& info) { return std::string(info.param.name); });

// Walks one saved proxy through ok, blocked, blocked again and ok. The announcements count 1 after
// the save, then 2, 2 and 3, since only a changed finding is announced.
TEST_F(Service, RecheckKeepsTheStateAndBlockedProxiesStopCarryingTraffic) {
    ASSERT_TRUE(run(service->save(proxy_text())).ok());
    const auto saved_url = usable_proxy_url();
    ASSERT_TRUE(saved_url.has_value());

    outside.market.route("*", "/", fakes::Response::text(403, "banned"));
    const auto blocked = run(service->recheck());
    ASSERT_TRUE(blocked.ok()) << blocked.error().message;
    EXPECT_EQ(blocked->status.state, "blocked");
    EXPECT_EQ(blocked->status.note, "Zuvelo не пускает этот IP (код 403)");
    EXPECT_FALSE(usable_proxy_url().has_value()) << "a blocked proxy still carried traffic";
    EXPECT_EQ(announcements().size(), 2u);
    // A blocked proxy stays stored with its new state. That is what lets the later recheck bring
    // back the same URL without the user entering it again.
    EXPECT_EQ(read_stored_proxy(*store->peek(current_proxy_entry))->state, "blocked");

    // Same finding again: nothing new to announce.
    ASSERT_TRUE(run(service->recheck()).ok());
    EXPECT_EQ(announcements().size(), 2u);

    outside.market.route("*", "/", fakes::Response::text(200, "welcome back"));
    const auto working = run(service->recheck());
    ASSERT_TRUE(working.ok());
    EXPECT_EQ(working->status.state, "ok");
    EXPECT_EQ(usable_proxy_url(), saved_url);
    EXPECT_EQ(announcements().size(), 3u);
}

TEST_F(Service, RecheckOfADeadProxyMarksItFailed) {
    ASSERT_TRUE(run(service->save(proxy_text())).ok());
    // The fake now wants another password, so the stored login is refused as if the provider had
    // changed it. The recheck itself still succeeds and reports the trouble in its status.
    socks.script({.credentials = std::pair{std::string("user"), std::string("changed")}});
    const auto view = run(service->recheck());
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(view->status.state, "failed");
    EXPECT_EQ(view->status.note, "Прокси не принял логин и пароль");
    EXPECT_EQ((*view->status.last)["ip"], "203.0.113.7") << "the last report is kept";
    // Failed is not blocked: the forwarder still tries it.
    EXPECT_TRUE(usable_proxy_url().has_value());
}

TEST_F(Service, AccountChoiceUseReleaseAndForget) {
    // Account 7 gets a saved copy below and account 8 never does, which gives the view one filled
    // row and one with a null label.
    roster = {{7, "seller7", "https://img/7.png"}, {8, "seller8", std::nullopt}};
    session = {true, false, 7};
    ASSERT_TRUE(run(service->save(proxy_text())).ok());
    session = {};  // signed out, the proxy stays with its account
    const auto view = core::record_to_ordered(service->view());
    EXPECT_EQ(view["owner"], 7);
    ASSERT_EQ(view["accounts"].size(), 2u);
    EXPECT_EQ(view["accounts"][0]["ip"], "203.0.113.7");
    EXPECT_EQ(view["accounts"][0]["label"], "127.0.0.1:" + std::to_string(socks.port()));
    EXPECT_TRUE(view["accounts"][1]["label"].is_null());

    // Release drops the current entry and the forwarder's address but leaves the account's copy,
    // so use_account(7) can restore the proxy later without a new probe text.
    auto released = service->release();
    ASSERT_TRUE(released.ok());
    EXPECT_TRUE(released->status.required);
    EXPECT_FALSE(released->status.owner.has_value());
    EXPECT_FALSE(usable_proxy_url().has_value());
    EXPECT_FALSE(store->peek(current_proxy_entry).has_value());
    EXPECT_TRUE(store->peek(account_proxy_entry(7)).has_value()) << "the account's copy went too";

    const auto none = service->use_account(8);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().kind, core::ErrorKind::Invalid);

    auto chosen = service->use_account(7);
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(chosen->status.owner, 7u);
    EXPECT_FALSE(chosen->status.required);
    EXPECT_TRUE(usable_proxy_url().has_value());

    // Account 7 owns the current proxy at this point, so forgetting it removes the copy, the
    // current entry and, through the hook, the roster row. Account 8 is the one that remains.
    auto forgotten = service->forget(7);
    ASSERT_TRUE(forgotten.ok());
    EXPECT_FALSE(store->peek(account_proxy_entry(7)).has_value());
    EXPECT_FALSE(store->peek(current_proxy_entry).has_value());
    ASSERT_EQ(forgotten->accounts.size(), 1u);
    EXPECT_EQ(forgotten->accounts[0].id, 8u);
    EXPECT_TRUE(forgotten->status.required);
}

TEST_F(Service, SignInBindsTheCurrentProxyToTheAccount) {
    // Nobody is signed in during this save, so only the current entry is written. bind_account(5)
    // then adds the copy and sets the owner without going through the proxy again.
    ASSERT_TRUE(run(service->save(proxy_text())).ok());
    EXPECT_FALSE(store->peek(account_proxy_entry(5)).has_value());
    ASSERT_TRUE(service->bind_account(5).ok());
    EXPECT_EQ(read_stored_proxy(*store->peek(account_proxy_entry(5)))->owner, 5u);
    EXPECT_EQ(service->status().owner, 5u);
}

TEST_F(Service, MemberWorksThroughTheOwnersProxy) {
    // No proxy is saved here. The member flag of the session alone switches the mode to relay and
    // lifts the requirement to have a proxy.
    session = {true, true, 9};
    const auto status = service->status();
    EXPECT_EQ(status.mode, "relay");
    EXPECT_TRUE(status.member);
    EXPECT_FALSE(status.required);
}

TEST_F(Service, LoadReadsTheStoredProxyAndIgnoresAnUnusableOne) {
    StoredProxy record{"http://u:p@10.0.0.1:3128",
                       "10.0.0.1:3128",
                       3,
                       std::nullopt,
                       80,
                       "ok",
                       std::nullopt,
                       1700000000};
    ASSERT_TRUE(store->write(current_proxy_entry, write_stored_proxy(record)).ok());
    service->load();
    // Compares the whole record, so a field lost or altered between writing and loading shows up
    // here.
    EXPECT_EQ(service->current(), record);
    EXPECT_EQ(usable_proxy_url(), "http://u:p@10.0.0.1:3128");

    // The ftp scheme cannot carry the traffic. Loading it must also clear the record and the
    // address set by the first load, or the forwarder would go on using the old proxy.
    ASSERT_TRUE(store->write(current_proxy_entry, R"({"url":"ftp://x:1"})").ok());
    service->load();
    EXPECT_FALSE(service->current().has_value());
    EXPECT_FALSE(usable_proxy_url().has_value());
    EXPECT_EQ(service->status().required, true);
}

// The rounds fall at 20 s and then 300 s later, at 320 s after the save. Each is approached to one
// second before it is due and then reached, so an early or a late round both fail.
TEST_F(Service, BlockWatchChecksAfterTwentySecondsThenEveryFiveMinutes) {
    ASSERT_TRUE(run(service->save(proxy_text())).ok());
    const std::int64_t saved_at = clock.unix_seconds();
    const auto checked_at = [&] {
        return read_stored_proxy(*store->peek(current_proxy_entry))->checked_at.value_or(0);
    };
    // The watch has finished a round once the record carries the round's time and the
    // watch sleeps again (its sleep the only timer left).
    const auto round_done = [&](std::int64_t at) {
        // Real time, unlike the clock under test: a round does its network work on other threads,
        // and this limit only keeps a broken watch from hanging the test.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            // The time alone is not enough. If the clock were advanced before the watch had gone
            // back to sleep, its next sleep would start from the later time and the round would
            // miss its expected second.
            if (checked_at() == at && clock.waiter_count() == 1) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    };
    // Detached because the watch keeps running after the test body ends. The fixture's destructor
    // shuts the runtime down under it.
    boost::asio::co_spawn(runtime.executor(), service->watch_block(), boost::asio::detached);

    ASSERT_TRUE(round_done(saved_at));  // asleep before its first round
    clock.advance(19s);
    EXPECT_EQ(checked_at(), saved_at);
    clock.advance(1s);
    ASSERT_TRUE(round_done(saved_at + 20));
    clock.advance(299s);
    // The second sleep started at 20 s, so 299 s later the clock stands at 319 s and the record
    // must still carry the first round's time.
    EXPECT_EQ(checked_at(), saved_at + 20);
    clock.advance(1s);
    EXPECT_TRUE(round_done(saved_at + 320));
}

}  // namespace
}  // namespace zl::egress
