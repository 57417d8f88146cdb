/*
 * Checks a SOCKS5 proxy for Telegram use at two levels, with local fakes in place of the outside
 * world. The first table plays single handshakes through socks5_check against a scripted server,
 * then looks at the tunnel's first bytes or the error text and at what the server logged. The
 * second runs check_tg_proxy, which probes the IP report, Fragment and a Telegram data centre
 * through one proxy and reports each side separately. The timeout tests use a virtual clock, and
 * they must see the probes waiting on it before they advance it.
 */
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "egress/tg_check.hpp"
#include "egress/upstream.hpp"
#include "egress_fixture.hpp"
#include "tools/fakes/kit/closing_listener.hpp"
#include "tools/fakes/kit/socks5_server.hpp"

namespace zl::egress {
namespace {

using namespace std::chrono_literals;
using testing::FakeOutside;
using testing::GreetingListener;
using Close = fakes::Socks5Script::CloseAt;

constexpr const char* route_password = "s3cret-pw";
// Sent by the target as soon as a connection reaches it, so a test can tell whether the tunnel
// starts exactly where the proxy's reply ended.
const std::string target_hello = "hello from the target";

// A proxy on this machine; leaving the login out means that only the method without one can be
// offered.
ProxyAddress route_to(std::uint16_t port, std::optional<Credentials> login = std::nullopt) {
    return {ProxyScheme::Socks5h, "127.0.0.1", port, std::move(login)};
}

// ---- the SOCKS5 handshake, byte by byte

struct Socks5Case {
    const char* name;
    // The default script asks for no login and connects, so a case states only where its proxy
    // departs from that.
    fakes::Socks5Script script;
    std::optional<Credentials> login;
    std::string host;   // "" for the greeting target (127.0.0.1)
    std::string error;  // "" when the tunnel opens
    // Receives the single attempt that the fake logged. This shows what the client sent, which the
    // outcome alone cannot tell.
    std::function<void(const fakes::SocksAttempt&)> check = {};
};

// The longest name that fits the request, since its length travels in one byte. The table also
// tries it with one more letter in front, which must fail before a request is sent.
const std::string long_name = std::string(251, 'a') + ".com";  // 255 bytes

// The limits of 255 come from one-byte length fields for the login, the password and the host.
// Cases at 256 expect an error from the client itself, and their checks confirm that the field
// never reached the proxy.
const Socks5Case socks5_cases[] = {
    {"no_login_offers_only_method_0",
     {},
     std::nullopt,
     "",
     "",
     [](const fakes::SocksAttempt& a) {
         // Offering method 2 without a login to give would invite the proxy to choose an exchange
         // that the client cannot finish.
         EXPECT_EQ(a.methods, std::vector<std::uint8_t>{0});
         EXPECT_FALSE(a.username.has_value());
         EXPECT_EQ(a.address_type, 1);
     }},
    {"login_offers_0_and_2",
     {.credentials = std::pair{std::string("user"), std::string(route_password)}},
     Credentials{"user", route_password},
     "",
     "",
     [](const fakes::SocksAttempt& a) {
         // Both are offered, so a proxy that needs no login can still pick method 0; the next case
         // covers that choice.
         EXPECT_EQ(a.methods, (std::vector<std::uint8_t>{0, 2}));
         EXPECT_EQ(a.username, "user");
         EXPECT_EQ(a.password, route_password);
     }},
    {"method_0_with_a_login_skips_it",
     {.method_reply = 0},
     Credentials{"user", route_password},
     "",
     "",
     [](const fakes::SocksAttempt& a) { EXPECT_FALSE(a.username.has_value()); }},
    {"method_ff",
     {.method_reply = 0xFF},
     Credentials{"user", route_password},
     "",
     "прокси требует другой способ входа"},
    {"method_2_without_a_login",
     {.method_reply = 2},
     std::nullopt,
     "",
     "прокси требует другой способ входа"},
    {"method_1", {.method_reply = 1}, std::nullopt, "", "прокси требует другой способ входа"},
    {"auth_status_1",
     {.credentials = std::pair{std::string("user"), std::string(route_password)}, .auth_status = 1},
     Credentials{"user", route_password},
     "",
     "прокси не принял логин и пароль"},
    {"wrong_password",
     {.credentials = std::pair{std::string("user"), std::string(route_password)}},
     Credentials{"user", "wrong"},
     "",
     "прокси не принял логин и пароль"},
    {"login_of_255_bytes",
     {.method_reply = 2},
     Credentials{std::string(255, 'l'), route_password},
     "",
     "",
     [](const fakes::SocksAttempt& a) { EXPECT_EQ(a.username, std::string(255, 'l')); }},
    {"login_of_256_bytes",
     {.method_reply = 2},
     Credentials{std::string(256, 'l'), route_password},
     "",
     "слишком длинный логин или пароль",
     [](const fakes::SocksAttempt& a) { EXPECT_FALSE(a.username.has_value()); }},
    {"password_of_256_bytes",
     {.method_reply = 2},
     Credentials{"user", std::string(256, 'p')},
     "",
     "слишком длинный логин или пароль"},
    {"reply_1", {.reply_code = 1}, std::nullopt, "", "сбой прокси"},
    {"reply_2", {.reply_code = 2}, std::nullopt, "", "прокси запретил это подключение"},
    {"reply_3", {.reply_code = 3}, std::nullopt, "", "сеть недоступна через прокси"},
    {"reply_4", {.reply_code = 4}, std::nullopt, "", "адрес недоступен через прокси"},
    {"reply_5", {.reply_code = 5}, std::nullopt, "", "подключение отклонено"},
    {"reply_6", {.reply_code = 6}, std::nullopt, "", "время ожидания истекло"},
    {"reply_7", {.reply_code = 7}, std::nullopt, "", "прокси вернул ошибку"},
    {"reply_8", {.reply_code = 8}, std::nullopt, "", "прокси вернул ошибку"},
    {"reply_9", {.reply_code = 9}, std::nullopt, "", "прокси вернул ошибку"},
    {"bound_address_type_3", {.reply_address_type = 3}, std::nullopt, "", ""},
    {"bound_address_type_4", {.reply_address_type = 4}, std::nullopt, "", ""},
    {"bound_address_type_5",
     {.raw_reply = std::string("\x05\x00\x00\x05\x00\x00\x00\x00\x00\x00", 10)},
     std::nullopt,
     "",
     "прокси вернул непонятный ответ"},
    {"name_travels_as_type_3",
     {},
     std::nullopt,
     "T.Me.",
     "адрес недоступен через прокси",
     [](const fakes::SocksAttempt& a) {
         // The name is neither resolved here nor lowercased nor stripped of its final dot. The
         // fake has no route for it, so the tunnel fails, but the logged request is what matters.
         EXPECT_EQ(a.address_type, 3);
         EXPECT_EQ(a.host, "T.Me.");
         EXPECT_EQ(a.port, 443);
     }},
    {"host_of_255_bytes",
     {},
     std::nullopt,
     long_name,
     "адрес недоступен через прокси",
     [](const fakes::SocksAttempt& a) { EXPECT_EQ(a.host, long_name); }},
    {"host_of_256_bytes",
     {},
     std::nullopt,
     "a" + long_name,
     "слишком длинный адрес",
     [](const fakes::SocksAttempt& a) { EXPECT_EQ(a.address_type, 0) << "the request went out"; }},
    {"ipv6_goes_as_a_name",
     {},
     std::nullopt,
     "::1",
     "подключение отклонено",
     [](const fakes::SocksAttempt& a) { EXPECT_EQ(a.address_type, 3); }},
    {"closed_after_greeting",
     {.close_at = Close::Greeting},
     std::nullopt,
     "",
     "соединение оборвалось при чтении ответа"},
    {"closed_after_auth",
     {.credentials = std::pair{std::string("user"), std::string(route_password)},
      .close_at = Close::Auth},
     Credentials{"user", route_password},
     "",
     "соединение оборвалось при чтении ответа"},
    {"closed_after_request",
     {.close_at = Close::Request},
     std::nullopt,
     "",
     "соединение оборвалось при чтении ответа"},
};

class Socks5Check : public ::testing::TestWithParam<Socks5Case> {};

// Runs one table row from the greeting to the first tunnelled bytes, with a proxy and a target of
// its own, so the log holds that row's attempt and nothing else.
TEST_P(Socks5Check, SpeaksTheProtocolByteForByte) {
    const auto& item = GetParam();
    core::VirtualClock clock;
    core::Runtime runtime(clock);
    GreetingListener target(target_hello);
    fakes::Socks5Server socks;
    socks.script(item.script);
    // An empty host means the local greeting target on its real port. Named hosts use 443 and are
    // not expected to open.
    const std::string host = item.host.empty() ? "127.0.0.1" : item.host;
    const std::uint16_t port = item.host.empty() ? target.port() : 443;

    // The tunnel's first bytes must be the target's: the reply was read to its end.
    struct Outcome {
        bool opened = false;
        std::string text;  // the target's first bytes, or the failure
    };
    // Kept in a variable because the coroutine reaches its captures through the closure object,
    // which must live until the run returns.
    auto attempt = [&]() -> core::Task<Outcome> {
        auto opened = co_await socks5_check(clock, route_to(socks.port(), item.login), host, port);
        if (!opened) co_return Outcome{false, std::move(opened).error()};
        // Sized to the greeting, so the read ends exactly there. If the client had read only 10
        // bytes of a 22-byte IPv6 reply, the other 12 would come first and the text would differ.
        std::string first(target_hello.size(), '\0');
        // as_tuple returns the error as a value instead of throwing, so a broken tunnel becomes an
        // outcome with a readable text.
        auto [ec, n] = co_await boost::asio::async_read(
            *opened, boost::asio::buffer(first), boost::asio::as_tuple(boost::asio::use_awaitable));
        (void)n;
        // Still counted as opened, because the handshake had succeeded; the comparison with the
        // greeting then fails and prints the read error.
        if (ec) co_return Outcome{true, "read: " + ec.message()};
        co_return Outcome{true, first};
    };
    const Outcome result = testing::run(runtime, attempt());
    if (item.error.empty()) {
        ASSERT_TRUE(result.opened) << result.text;
        EXPECT_EQ(result.text, target_hello);
    } else {
        ASSERT_FALSE(result.opened) << result.text;
        EXPECT_EQ(result.text, item.error);
    }
    if (item.check) {
        const auto log = socks.log();
        // Exactly one connection per check: a retry after a failure would show up as a second
        // entry.
        ASSERT_EQ(log.size(), 1u);
        item.check(log[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Socks5Check, ::testing::ValuesIn(socks5_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Three peers that are no SOCKS5 proxy: one speaks HTTP, one refuses the connection and one
// accepts and closes. Each needs its own message, so a user can tell a wrong port from a dead one.
TEST(Socks5CheckPeers, SomethingElseOnThePortIsNamed) {
    core::VirtualClock clock;
    core::Runtime runtime(clock);
    // The greeting starts with the letter H where the protocol wants the version byte 5, and that
    // is enough to name the mistake.
    GreetingListener http("HTTP/1.1 400 Bad Request\r\n\r\n");
    const auto http_answer =
        testing::run(runtime, socks5_check(clock, route_to(http.port()), "t.me", 443));
    ASSERT_FALSE(http_answer.ok());
    EXPECT_EQ(http_answer.error(), not_socks5_text);
    testing::RefusingPort closed;
    const auto refused =
        testing::run(runtime, socks5_check(clock, route_to(closed.port()), "t.me", 443));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "не удалось подключиться");
    fakes::ClosingListener closing;
    const auto dropped =
        testing::run(runtime, socks5_check(clock, route_to(closing.port()), "t.me", 443));
    ASSERT_FALSE(dropped.ok());
    EXPECT_EQ(dropped.error(), "соединение оборвалось при чтении ответа");
}

// ---- the three-sided check

// The program's server (IP report), Fragment and a Telegram data centre behind one
// SOCKS5 fake that maps the real names to them; nothing leaves the machine.
class TgCheckFixture {
  public:
    TgCheckFixture() {
        // The default answer for Fragment; a case can replace it through its prepare function.
        fragment.route("GET", "/", fakes::Response::text(200, "<html>fragment</html>"));
        // Fragment and the data centre are asked for under their real addresses and need a mapping
        // each. Both SOCKS5 fakes get the same pair and differ only in the login.
        socks.forward("fragment.com", 443, fragment.port());
        socks.forward(std::string(telegram_dc_address), telegram_dc_port, telegram_dc.port());
        socks_with_login.forward("fragment.com", 443, fragment.port());
        socks_with_login.forward(std::string(telegram_dc_address), telegram_dc_port,
                                 telegram_dc.port());
        socks_with_login.script(
            {.credentials = std::pair{std::string("user"), std::string(route_password)}});
    }

    // Only the report address and the certificate authority are replaced. The fakes' TLS
    // certificates are issued by the test authority, so they would not verify without its file.
    TgCheckTargets targets() const {
        TgCheckTargets out;
        out.report_url = outside.server.url(ip_report_path);
        out.ca_file = fakes::test_ca().ca_file();
        return out;
    }

    // Throws when the check gives no report at all, because the fatal assertions of GoogleTest
    // work only in functions that return void.
    TgProxyCheck check(const ProxyAddress& route) {
        auto result = testing::run(runtime, check_tg_proxy(runtime, route, targets()));
        if (!result) throw std::runtime_error(result.error().message);
        return std::move(result).value();
    }

    core::VirtualClock clock;
    // Declared after the clock that it refers to, and before the fakes.
    core::Runtime runtime{clock};
    FakeOutside outside;
    fakes::HttpServer fragment{fakes::ServerOptions{true, {"fragment.com"}}};
    GreetingListener telegram_dc{"telegram"};
    fakes::Socks5Server socks;
    fakes::Socks5Server socks_with_login;
    GreetingListener http_speaker{"HTTP/1.1 400 Bad Request\r\n\r\n"};
    testing::RefusingPort refusing;
    fakes::ClosingListener closing;
};

struct TgCheckCase {
    const char* name;
    // A function of the fixture, since the ports are known only once its servers listen. A port of
    // 0 asks the test to set up a proxy that lets one side through only.
    std::function<ProxyAddress(TgCheckFixture&)> route;
    // Covers the IP report side alone: it stays true when Telegram or Fragment cannot be reached.
    bool ok;
    std::string error;           // the whole text ("": any; libcurl names these failures itself)
    std::string telegram_error;  // "" when Telegram answers; a beginning when it ends with ": "
    // The HTTP status that Fragment is expected to return, empty when it is not reached. Statuses
    // 403 and 502 are kept as they are, since an answer of any kind shows that the proxy gets
    // there.
    std::optional<std::uint16_t> fragment;
    std::function<void(TgCheckFixture&)> prepare = {};
};

// For example, an expected text of "a: " accepts "a: b", while "a" accepts only "a".
bool matches(const std::string& text, const std::string& expected) {
    return expected.ends_with(": ") ? text.starts_with(expected) : text == expected;
}

const TgCheckCase tg_check_cases[] = {
    {"works", [](TgCheckFixture& f) { return route_to(f.socks.port()); }, true, "", "", 200},
    {"works_with_login",
     [](TgCheckFixture& f) {
         // The same login as the fake demands, so all three probes have to pass it on to succeed.
         return route_to(f.socks_with_login.port(), Credentials{"user", route_password});
     },
     true, "", "", 200},
    {"refused", [](TgCheckFixture& f) { return route_to(f.refusing.port()); }, false,
     "Нет соединения через прокси: не удалось подключиться",
     "Telegram недоступен через прокси: не удалось подключиться", std::nullopt},
    {"accepts_then_closes", [](TgCheckFixture& f) { return route_to(f.closing.port()); }, false,
     "Прокси не открыл соединение",
     "Telegram недоступен через прокси: соединение оборвалось при чтении ответа", std::nullopt},
    {"wrong_password",
     [](TgCheckFixture& f) {
         return route_to(f.socks_with_login.port(), Credentials{"user", "wrong"});
     },
     false, "Прокси не принял логин и пароль",
     "Telegram недоступен через прокси: прокси не принял логин и пароль", std::nullopt},
    {"login_missing", [](TgCheckFixture& f) { return route_to(f.socks_with_login.port()); }, false,
     "", "Telegram недоступен через прокси: прокси требует другой способ входа", std::nullopt},
    {"http_only_port", [](TgCheckFixture& f) { return route_to(f.http_speaker.port()); }, false, "",
     "Telegram недоступен через прокси: это не SOCKS5-прокси", std::nullopt},
    {"fragment_403_kept", [](TgCheckFixture& f) { return route_to(f.socks.port()); }, true, "", "",
     403,
     [](TgCheckFixture& f) {
         // Replaces the 200 page set by the fixture's constructor, so it has to run before the
         // check starts.
         f.fragment.route("GET", "/", fakes::Response::text(403, "forbidden"));
     }},
    {"fragment_502_kept", [](TgCheckFixture& f) { return route_to(f.socks.port()); }, true, "", "",
     502,
     [](TgCheckFixture& f) {
         f.fragment.route("GET", "/", fakes::Response::text(502, "bad gateway"));
     }},
    {"fragment_unreachable", [](TgCheckFixture&) { return ProxyAddress{}; }, true, "", "",
     std::nullopt},
    {"telegram_blocked", [](TgCheckFixture&) { return ProxyAddress{}; }, true, "",
     "Telegram недоступен через прокси: адрес недоступен через прокси", 200},
};

class TgCheck : public ::testing::TestWithParam<TgCheckCase> {};

// The three sides are judged independently: a failure on one must leave the results of the others
// intact, and a side's latency is present exactly when that side worked.
TEST_P(TgCheck, ReportsEachSide) {
    const auto& item = GetParam();
    TgCheckFixture fixture;
    if (item.prepare) item.prepare(fixture);
    auto route = item.route(fixture);
    // A proxy of its own for the cases where the proxy lets one side through only.
    fakes::Socks5Server partial;
    // Lives in the test body, so it is still listening while the check below runs.
    if (route.port == 0) {
        route = route_to(partial.port());
        // With only Fragment mapped, the data centre request is answered as unreachable. The other
        // case maps the data centre and leaves Fragment out.
        if (std::string(item.name) == "telegram_blocked") {
            partial.forward("fragment.com", 443, fixture.fragment.port());
        } else {
            partial.forward(std::string(telegram_dc_address), telegram_dc_port,
                            fixture.telegram_dc.port());
        }
    }
    const auto check = fixture.check(route);

    // The label identifies the proxy without its login.
    EXPECT_EQ(check.label, route.label());
    EXPECT_EQ(check.ok, item.ok) << check.error.value_or("");
    if (item.ok) {
        EXPECT_FALSE(check.error.has_value());
        ASSERT_TRUE(check.inspect.has_value());
        EXPECT_EQ(check.inspect->country, "DE");
        EXPECT_TRUE(check.latency.has_value());
    } else {
        ASSERT_TRUE(check.error.has_value());
        // An empty expectation still requires an error to be present, but leaves its wording open.
        if (!item.error.empty()) {
            EXPECT_EQ(*check.error, item.error);
        }
        EXPECT_FALSE(check.inspect.has_value());
        EXPECT_FALSE(check.latency.has_value());
    }
    if (item.telegram_error.empty()) {
        EXPECT_TRUE(check.telegram) << check.telegram_error.value_or("");
        EXPECT_TRUE(check.telegram_latency.has_value());
        EXPECT_FALSE(check.telegram_error.has_value());
    } else {
        EXPECT_FALSE(check.telegram);
        EXPECT_FALSE(check.telegram_latency.has_value());
        ASSERT_TRUE(check.telegram_error.has_value());
        EXPECT_TRUE(matches(*check.telegram_error, item.telegram_error)) << *check.telegram_error;
    }
    EXPECT_EQ(check.fragment, item.fragment);
    // Status and error exclude each other: one of them is set in every case.
    EXPECT_EQ(check.fragment_error.has_value(), !item.fragment.has_value());
    if (check.fragment_error) {
        EXPECT_EQ(*check.fragment_error, fragment_failed_text);
    }
    // Searches the whole serialized report, so a password slipped into any label or error text is
    // found. This matters most in the case whose login is the right one.
    const std::string json = core::record_to_ordered(check).dump();
    EXPECT_EQ(json.find(route_password), std::string::npos) << json;
}

INSTANTIATE_TEST_SUITE_P(Table, TgCheck, ::testing::ValuesIn(tg_check_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TgCheckShape, KeysInOrderAndTheDataCentreByAddress) {
    TgCheckFixture fixture;
    const auto check = fixture.check(route_to(fixture.socks.port()));
    const auto json = core::record_to_ordered(check);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"label", "ok", "error", "latency", "inspect",
                                              "telegram", "telegramLatency", "telegramError",
                                              "fragment", "fragmentError"}));
    EXPECT_EQ(json["inspect"]["reputation"]["country"], "DE");
    bool dc = false;
    for (const auto& attempt : fixture.socks.log()) {
        // The data centre is given as an IPv4 address, so it must travel as address type 1. Sent
        // as a name, it would depend on the proxy's own resolver.
        if (attempt.host == telegram_dc_address) {
            dc = true;
            EXPECT_EQ(attempt.address_type, 1);
            EXPECT_EQ(attempt.port, 443);
        }
    }
    EXPECT_TRUE(dc) << "the data centre was never asked for";
    // The page is fetched once per check, with no retry or second probe.
    EXPECT_EQ(fixture.fragment.log().size(), 1u);
}

// A host with a space cannot form a proxy URL. That makes the whole call fail, unlike a proxy that
// does not work, which yields a report with ok set to false.
TEST(TgCheckShape, AnUnusableUrlIsInvalid) {
    core::VirtualClock clock;
    core::Runtime runtime(clock);
    const auto result = testing::run(
        runtime, check_tg_proxy(runtime, ProxyAddress{ProxyScheme::Socks5h, "bad host", 1080, {}},
                                TgCheckTargets{}));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, core::ErrorKind::Invalid);
    EXPECT_EQ(result.error().message, "Неверный адрес прокси");
}

TEST(TgCheckTimeout, SilentProxyIsGivenUpAfterFifteenSeconds) {
    core::VirtualClock clock;
    core::Runtime runtime(clock);
    FakeOutside outside;
    // Accepts the connection but never answers, so only the deadline can end the probes.
    testing::SilentListener silent;
    TgCheckTargets targets;
    targets.report_url = outside.server.url(ip_report_path);
    targets.ca_file = fakes::test_ca().ca_file();
    std::optional<core::Result<TgProxyCheck>> result;
    // Spawned with a future instead of testing::run, because this thread must stay free to advance
    // the clock while the check waits.
    auto done = boost::asio::co_spawn(
        runtime.executor(),
        [&]() -> core::Task<void> {
            result.emplace(co_await check_tg_proxy(runtime, route_to(silent.port()), targets));
        },
        boost::asio::use_future);

    // Every probe waits for the same deadline, fixed when the check starts.
    ASSERT_TRUE(clock.wait_for_waiters(3)) << "the three probes never waited on the clock";
    clock.advance(14s);
    // Nothing was due yet: the three still wait.
    EXPECT_TRUE(clock.wait_for_waiters(3, 2s)) << "a probe gave up before 15 s";
    EXPECT_NE(done.wait_for(0s), std::future_status::ready) << "gave up before 15 s";
    clock.advance(1s);
    // A real-time limit, generous because the probes still have to unwind on the runtime's threads
    // once the virtual deadline has passed.
    const bool ended = done.wait_for(20s) == std::future_status::ready;
    // The coroutine writes to locals of this test, so it must not be left running when a failed
    // assertion returns from here.
    if (!ended) clock.advance(1h);  // lets the check end before its frame goes
    ASSERT_TRUE(ended) << "the check did not end at its 15 s deadline";
    // Rethrows anything that the coroutine threw, before its result is read.
    done.get();
    ASSERT_TRUE(result->ok());
    const auto& check = **result;
    // Running out of time is a finding, not a failed call: the result holds a report in which each
    // side carries its own text.
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.error, "Прокси не ответил за 15 секунд");
    EXPECT_FALSE(check.telegram);
    EXPECT_EQ(check.telegram_error, telegram_silent_text);
    EXPECT_EQ(check.fragment, std::nullopt);
    EXPECT_EQ(check.fragment_error, fragment_failed_text);
}

// The data-centre probe may start after the check's clock moved on; it still gives up at
// the check's deadline, not 15 s after its own start.
TEST(TgCheckTimeout, ALateDataCentreProbeKeepsTheChecksDeadline) {
    core::VirtualClock clock;
    core::Runtime runtime(clock);
    testing::SilentListener silent;
    // Taken before the clock moves, so it stands for the start of the check. After the 5 s below,
    // 10 s remain, which the test spends as 9 s and then 1 s.
    const auto deadline = clock.steady_now() + proxy_step_limit;
    clock.advance(5s);
    std::optional<TelegramProbe> probe;
    // On one strand, as the check runs it: the tunnel's and the timer's completions would
    // otherwise race on the pool's threads.
    auto done = boost::asio::co_spawn(
        boost::asio::make_strand(runtime.executor()),
        [&]() -> core::Task<void> {
            // Made before the co_await: this compiler destroys temporaries inside a co_await
            // expression twice.
            auto probing =
                probe_telegram_dc(clock, route_to(silent.port()), TgCheckTargets{}, deadline);
            // Runs on the strand after the probe ends; the test reads the value only once the
            // future is ready.
            probe.emplace(co_await std::move(probing));
        },
        boost::asio::use_future);
    ASSERT_TRUE(clock.wait_for_waiters(1)) << "the probe never waited on the clock";
    clock.advance(9s);  // 14 s into the check
    EXPECT_TRUE(clock.wait_for_waiters(1, 2s)) << "the probe gave up before 15 s";
    EXPECT_NE(done.wait_for(0s), std::future_status::ready) << "the probe gave up before 15 s";
    // A probe counting 15 s from its own start would still be waiting here, with 5 s to go.
    clock.advance(1s);  // the check's 15 s
    const bool ended = done.wait_for(20s) == std::future_status::ready;
    if (!ended) clock.advance(1h);  // lets the probe end before its frame goes
    ASSERT_TRUE(ended) << "the probe still waited at the check's deadline";
    done.get();
    ASSERT_TRUE(probe.has_value());
    // A silent data centre leaves no latency, only the text saying that it did not answer.
    EXPECT_EQ(probe->latency, std::nullopt);
    EXPECT_EQ(probe->error, telegram_silent_text);
}

}  // namespace
}  // namespace zl::egress
