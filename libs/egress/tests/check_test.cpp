/*
 * Runs check_proxy against local proxies and compares the report it returns with what each proxy
 * was set up to do. The table cases each build a fresh fixture of scripted fakes, adjust it if the
 * row asks for that, and run one check through the runtime. The timeout test steps a virtual clock
 * by hand, so fifteen seconds pass without real waiting. The last tests repeat the working and
 * refused logins against real microsocks and tinyproxy processes, with FakeOutside still playing
 * the sites behind them.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "egress/check.hpp"
#include "egress_fixture.hpp"
#include "tools/fakes/kit/closing_listener.hpp"
#include "tools/fakes/kit/connect_proxy.hpp"
#include "tools/fakes/kit/socks5_server.hpp"

namespace zl::egress {
namespace {

using namespace std::chrono_literals;
using testing::FakeOutside;

// Shared by the proxies and the addresses that log in to them; the table test also searches the
// finished report for it, so it should not occur in ordinary report text.
constexpr const char* password = "s3cret-pw";

// The peers listen on loopback, so the port alone selects one.
ProxyAddress address(ProxyScheme scheme, std::uint16_t port,
                     std::optional<Credentials> login = std::nullopt) {
    return {scheme, "127.0.0.1", port, std::move(login)};
}

// Holds the runtime, the outside world and one proxy for each kind of behaviour, so a row only has
// to pick a port. A new instance per row keeps one row's scripting out of the next.
class CheckFixture {
  public:
    // Both fakes expect the same login, but SOCKS5 compares a name and password pair while HTTP
    // compares a ready-made authorization value.
    CheckFixture() {
        socks_with_login.script(
            {.credentials = std::pair{std::string("user"), std::string(password)}});
        http_with_login.script(
            {.required_authorization = fakes::basic_authorization("user", password)});
    }

    // The last argument, true, also asks for the home address. A proxy that fails still yields a
    // report with ok false; an error in the result itself means that the check could not be made,
    // so it throws and fails the test.
    ProxyCheckReport check(const ProxyAddress& proxy) {
        auto result = testing::run(runtime, check_proxy(runtime, proxy, outside.targets(), true));
        if (!result) throw std::runtime_error(result.error().message);
        return std::move(result).value();
    }

    // Declared before the runtime, which is constructed from it; members are destroyed in reverse
    // order, so the clock also outlives the runtime.
    core::VirtualClock clock;
    core::Runtime runtime{clock};
    FakeOutside outside;
    fakes::Socks5Server socks;
    fakes::Socks5Server socks_with_login;
    fakes::ConnectProxy http_with_login;
    // The first byte is 'H', not the 5 that read_socks5_choice requires, so a SOCKS5 check ends
    // with not_socks5_text.
    testing::GreetingListener http_speaker{"HTTP/1.1 400 Bad Request\r\n\r\n"};
    // Differs from the closing listener below: here the TCP connection itself fails, there it
    // opens and then breaks, and the table expects a different text for each.
    testing::RefusingPort refusing;
    fakes::ClosingListener closing;
};

struct CheckCase {
    const char* name;
    // A function and not a ready address, because the ports are known only once the row's fixture
    // exists.
    std::function<ProxyAddress(CheckFixture&)> proxy;
    bool ok;
    std::string error;  // the whole text, or its beginning when it ends with ": "
    // The marketplace's HTTP status as seen through the proxy; nullopt means that no status came
    // back and zuvelo_error must be set instead.
    std::optional<std::uint16_t> zuvelo;
    // Rows may leave this out; an empty function means that the fixture is used as built.
    std::function<void(CheckFixture&)> prepare = {};
};

const CheckCase check_cases[] = {
    {"socks5h_works", [](CheckFixture& f) { return address(ProxyScheme::Socks5h, f.socks.port()); },
     true, "", 200},
    {"socks5_with_login_works",
     [](CheckFixture& f) {
         return address(ProxyScheme::Socks5, f.socks_with_login.port(),
                        Credentials{"user", password});
     },
     true, "", 200},
    {"http_with_login_works",
     [](CheckFixture& f) {
         return address(ProxyScheme::Http, f.http_with_login.port(), Credentials{"user", password});
     },
     true, "", 200},
    {"proxy_refuses_connection",
     [](CheckFixture& f) { return address(ProxyScheme::Socks5h, f.refusing.port()); }, false,
     "Прокси недоступен: не удалось подключиться", std::nullopt},
    {"socks_proxy_accepts_then_closes",
     [](CheckFixture& f) { return address(ProxyScheme::Socks5h, f.closing.port()); }, false,
     "Прокси не работает: соединение оборвалось при чтении ответа", std::nullopt},
    {"http_proxy_accepts_then_closes",
     [](CheckFixture& f) { return address(ProxyScheme::Http, f.closing.port()); }, false,
     "Прокси не работает: соединение оборвалось при чтении ответа", std::nullopt},
    {"socks_login_rejected",
     [](CheckFixture& f) {
         return address(ProxyScheme::Socks5h, f.socks_with_login.port(),
                        Credentials{"user", "wrong"});
     },
     false, "Прокси не принял логин и пароль", std::nullopt},
    {"http_login_rejected",
     [](CheckFixture& f) {
         return address(ProxyScheme::Http, f.http_with_login.port(), Credentials{"user", "wrong"});
     },
     false, "Прокси не принял логин и пароль", std::nullopt},
    {"socks_wants_a_login",
     [](CheckFixture& f) { return address(ProxyScheme::Socks5h, f.socks_with_login.port()); },
     false, "Прокси требует другой способ входа", std::nullopt},
    {"http_proxy_taken_for_socks",
     [](CheckFixture& f) { return address(ProxyScheme::Socks5h, f.http_speaker.port()); }, false,
     "Прокси не работает: это не SOCKS5-прокси", std::nullopt},
    {"proxy_cannot_reach_out",
     [](CheckFixture& f) { return address(ProxyScheme::Socks5h, f.socks.port()); }, false,
     "Прокси не открыл соединение: подключение отклонено", std::nullopt,
     [](CheckFixture& f) { f.socks.script({.reply_code = 5}); }},
    {"marketplace_refuses_the_ip",
     [](CheckFixture& f) { return address(ProxyScheme::Socks5h, f.socks.port()); }, true, "", 403,
     [](CheckFixture& f) {
         // The proxy itself still works, so the row expects ok true along with 403. Telling a
         // refused address from a broken proxy depends on keeping these two results apart.
         f.outside.market.route("*", "/", fakes::Response::text(403, "forbidden"));
     }},
};

class ProxyCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ProxyCheck, ReportsWhatTheProxyDid) {
    const auto& item = GetParam();
    CheckFixture fixture;
    // Must come before the check, which meets whatever script is in place when it connects. The
    // test for emptiness matters, as calling an empty std::function throws.
    if (item.prepare) item.prepare(fixture);
    const auto report = fixture.check(item.proxy(fixture));

    EXPECT_EQ(report.ok, item.ok);
    EXPECT_EQ(report.zuvelo, item.zuvelo);
    // Exactly one of the two is set: a 403 counts as an answer and leaves zuvelo_error empty.
    EXPECT_EQ(report.zuvelo_error.has_value(), !item.zuvelo.has_value());
    // The seller's own address comes without the proxy, whatever the proxy did.
    EXPECT_EQ(report.home_ip, "203.0.113.7");
    if (item.ok) {
        EXPECT_FALSE(report.error.has_value()) << *report.error;
        // ASSERT leaves the test here, so the lines below do not read an empty optional.
        ASSERT_TRUE(report.inspect.has_value());
        EXPECT_EQ(report.inspect->ip, "203.0.113.7");
        EXPECT_EQ(report.inspect->country, "DE");
        EXPECT_TRUE(report.latency.has_value());
    } else {
        ASSERT_TRUE(report.error.has_value());
        if (item.error.ends_with(": ")) {
            EXPECT_TRUE(report.error->starts_with(item.error)) << *report.error;
        } else {
            // For reply code 5 the expected text is the caller's opening words followed by
            // socks5_reply_text(5), so rewording either one changes this row.
            EXPECT_EQ(*report.error, item.error);
        }
        EXPECT_FALSE(report.inspect.has_value());
        EXPECT_FALSE(report.latency.has_value());
    }
    // Searching the serialized report covers its text fields at once, including error texts built
    // from a failed login.
    const std::string json = core::record_to_ordered(report).dump();
    EXPECT_EQ(json.find(password), std::string::npos) << json;
}

// The row name becomes the end of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ProxyCheck, ::testing::ValuesIn(check_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ordered_json keeps insertion order, so the keys collected below show the order in which the
// record writes its fields.
TEST(ProxyCheckReport, JsonHasTheInterfaceKeysInOrder) {
    ProxyCheckReport report;
    report.ok = true;
    report.latency = 120;
    report.home_ip = "198.51.100.1";
    report.zuvelo = 200;
    report.inspect = read_inspect(nlohmann::ordered_json::parse(testing::fake_report_json()));
    const auto json = core::record_to_ordered(report);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "error", "latency", "homeIp", "zuvelo",
                                              "zuveloError", "inspect"}));
    EXPECT_EQ(json["inspect"]["reputation"]["network"], "residential");
    // An unset optional is written as null and its key stays, which is why the list above also has
    // "error" although the report never sets it.
    EXPECT_TRUE(json["zuveloError"].is_null());
}

// The check runs on the runtime while this thread moves the clock: 14 s must leave it waiting, and
// one more second must end it.
TEST(ProxyCheckTimeout, SilentProxyIsReportedAfterFifteenSeconds) {
    core::VirtualClock clock;
    core::Runtime runtime(clock);
    FakeOutside outside;
    testing::SilentListener silent;
    std::optional<core::Result<ProxyCheckReport>> result;
    auto done = boost::asio::co_spawn(
        runtime.executor(),
        [&]() -> core::Task<void> {
            // The coroutine writes through references to this test's locals, so it has to finish
            // before they go out of scope.
            result.emplace(co_await check_proxy(
                runtime, address(ProxyScheme::Socks5h, silent.port()), outside.targets(), false));
        },
        boost::asio::use_future);

    // Advancing before the check has set its deadline would start the 15 s from a later moment,
    // and 14 s + 1 s would no longer reach it.
    ASSERT_TRUE(clock.wait_for_waiters(1)) << "the check never waited on the clock";
    const std::size_t waiting = clock.waiter_count();
    clock.advance(14s);
    // Nothing was due yet: every deadline still waits.
    EXPECT_TRUE(clock.wait_for_waiters(waiting, 2s)) << "gave up before 15 s";
    EXPECT_NE(done.wait_for(0s), std::future_status::ready) << "gave up before 15 s";
    clock.advance(1s);
    // These 20 s are real time, allowing the runtime's thread to finish once the virtual deadline
    // has passed.
    const bool ended = done.wait_for(20s) == std::future_status::ready;
    if (!ended) clock.advance(1h);  // lets the check end before its frame goes
    ASSERT_TRUE(ended) << "the check did not end at its 15 s deadline";
    // Rethrows anything the coroutine threw, before the result is read, which would then still be
    // empty.
    done.get();
    const auto& report = *result;
    ASSERT_TRUE(report.ok());
    EXPECT_FALSE(report->ok);
    EXPECT_EQ(report->error, "Прокси не ответил за 15 секунд");
    EXPECT_FALSE(report->home_ip.has_value()) << "asked without the home address";
}

// Real peers from the distribution.
TEST(ProxyCheckRealPeers, MicrosocksWithAndWithoutLogin) {
    FakeOutside outside;
    core::VirtualClock clock;
    core::Runtime runtime(clock);
    {
        // The first argument also forms the name of the port variable: open gives open_port, and
        // guarded below gives guarded_port.
        ZL_START_MICROSOCKS(open, "", "");
        const auto report =
            testing::run(runtime, check_proxy(runtime, address(ProxyScheme::Socks5h, open_port),
                                              outside.targets(), false));
        ASSERT_TRUE(report.ok());
        EXPECT_TRUE(report->ok) << report->error.value_or("");
        EXPECT_EQ(report->zuvelo, 200);
    }
    {
        ZL_START_MICROSOCKS(guarded, "user", password);
        const auto good = testing::run(
            runtime,
            check_proxy(runtime,
                        address(ProxyScheme::Socks5, guarded_port, Credentials{"user", password}),
                        outside.targets(), false));
        ASSERT_TRUE(good.ok());
        EXPECT_TRUE(good->ok) << good->error.value_or("");
        const auto bad = testing::run(
            runtime,
            check_proxy(runtime,
                        address(ProxyScheme::Socks5, guarded_port, Credentials{"user", "nope"}),
                        outside.targets(), false));
        // A refused login is a finding about the proxy, so the result still holds a report and the
        // refusal is in its error field.
        ASSERT_TRUE(bad.ok());
        EXPECT_EQ(bad->error, "Прокси не принял логин и пароль");
    }
}

// The same pair of logins over an HTTP proxy. The refusal arrives in another protocol, yet the
// text must match the SOCKS5 one.
TEST(ProxyCheckRealPeers, Tinyproxy) {
    FakeOutside outside;
    core::VirtualClock clock;
    core::Runtime runtime(clock);
    ZL_START_TINYPROXY(proxy, "user", password);
    const auto good = testing::run(
        runtime,
        check_proxy(runtime, address(ProxyScheme::Http, proxy_port, Credentials{"user", password}),
                    outside.targets(), false));
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(good->ok) << good->error.value_or("");
    // A 200 shows that the request passed through the real proxy to the fake marketplace, beyond
    // the login being accepted.
    EXPECT_EQ(good->zuvelo, 200);
    const auto bad = testing::run(
        runtime,
        check_proxy(runtime, address(ProxyScheme::Http, proxy_port, Credentials{"user", "nope"}),
                    outside.targets(), false));
    ASSERT_TRUE(bad.ok());
    EXPECT_EQ(bad->error, "Прокси не принял логин и пароль");
}

}  // namespace
}  // namespace zl::egress
