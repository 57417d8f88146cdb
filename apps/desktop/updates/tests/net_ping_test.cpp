/*
 * Drives the connectivity check against two fake servers whose scripted answers advance a virtual
 * clock, so each expected latency is an exact number and no test waits in real time. PingHarness
 * wires the check to both servers; a test queues answers, runs a check, then compares the result
 * and the number of requests each server saw. The request counts matter as much as the values,
 * since they show whether the cache answered, one ping went out or two did. The cases cover the
 * marketplace path, the member path and the command on top of them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/egress/egress.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/updates/net_ping.hpp"
#include "egress/service.hpp"
#include "tools/fakes/kit/connect_proxy.hpp"
#include "tools/fakes/kit/http_server.hpp"
#include "zuvelo/market_url.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One scripted answer: how long the round trip takes on the virtual clock, and what comes.
struct Answer {
    milliseconds took{0};
    int status = 200;
    bool drop = false;
};

// The check wired to a fake marketplace (HTTPS, HEAD "/") and the fake program server's
// health route, both answering from a script and moving the virtual clock as they answer.
struct PingHarness {
    // The handlers and setup functions capture this, so the harness has to stay at one address for
    // as long as the servers and the check are in use.
    PingHarness() {
        market.route("HEAD", "/", [this](const fakes::Request&) { return next(market_script); });
        cloud.server.http().route("GET", std::string(health_path),
                                  [this](const fakes::Request&) { return next(health_script); });
        NetPing::Setup setup;
        setup.is_member = [this](AppContext&) -> Task<bool> { co_return member.load(); };
        setup.site = [this] {
            return std::make_shared<const market::MarketSite>(
                *market::make_market_site(market.base_url() + "/", fakes::test_ca().ca_file()));
        };
        setup.proxy = [this] {
            std::lock_guard lock(mutex);
            // Counts the attempts to build the ping client, because the check reads the proxy
            // setting just before each build.
            ++proxy_reads;
            return proxy;
        };
        ping = std::make_shared<NetPing>(std::move(setup));
    }

    // An exhausted script still answers, with status 200 and no time spent. An unplanned request
    // therefore does not fail by itself; the request counts reveal it.
    fakes::Response next(std::deque<Answer>& script) {
        Answer answer;
        {
            std::lock_guard lock(mutex);
            if (!script.empty()) {
                answer = script.front();
                script.pop_front();
            }
        }
        // The clock moves before the response is returned, so the waiting check sees exactly the
        // scripted duration as its round trip.
        cloud.clock().advance(answer.took);
        fakes::Response response = fakes::Response::text(answer.status, "");
        // The target is a different path on the same server, so a client that followed the
        // redirect would leave "/elsewhere" in the log.
        if (answer.status == 301) response.with_header("Location", market.url("/elsewhere"));
        response.drop = answer.drop;
        return response;
    }
    void script_market(std::initializer_list<Answer> answers) {
        std::lock_guard lock(mutex);
        market_script.insert(market_script.end(), answers);
    }
    void script_health(std::initializer_list<Answer> answers) {
        std::lock_guard lock(mutex);
        health_script.insert(health_script.end(), answers);
    }
    std::size_t health_requests() {
        std::size_t n = 0;
        // Filters by path, so requests to other routes of the program's server do not count; each
        // match adds 1 through the bool.
        for (const auto& r : cloud.server.http().log()) n += r.path == health_path;
        return n;
    }

    core::Result<std::uint32_t> check() { return cloud.run(ping->check(cloud.app())); }
    void wait(seconds by) { cloud.clock().advance(by); }

    CloudHarness cloud;
    fakes::HttpServer market{fakes::ServerOptions{true, {}}};
    std::shared_ptr<NetPing> ping;
    // Read again at every check, so a test can sign a member in or out between two checks on the
    // same harness.
    std::atomic<bool> member{false};
    std::mutex mutex;
    std::deque<Answer> market_script;
    std::deque<Answer> health_script;
    std::optional<market::ProxySetting> proxy;
    int proxy_reads = 0;
};

struct CacheCase {
    seconds age;
    std::size_t requests;  // HEADs the second check sends
};

// The ages on both sides of 45 s and 110 s pin the strict comparisons: a measurement exactly 45 s
// old is no longer fresh, and one exactly 110 s old is no longer warm.
TEST(NetPingMarket, CacheDecidesHowManyRequestsGoOut) {
    const CacheCase cases[] = {
        {seconds(30), 0},  {seconds(44), 0},  {seconds(45), 1},  {seconds(60), 1},
        {seconds(109), 1}, {seconds(110), 2}, {seconds(120), 2},
    };
    for (const auto& c : cases) {
        PingHarness h;
        // A cold start measures twice and keeps the smaller time.
        h.script_market({{milliseconds(300)}, {milliseconds(120)}});
        EXPECT_EQ(h.check(), core::Result<std::uint32_t>(120u)) << c.age.count();
        ASSERT_EQ(h.market.request_count(), 2u);

        h.wait(c.age);
        h.script_market({{milliseconds(250)}, {milliseconds(90)}});
        const auto second = h.check();
        EXPECT_EQ(h.market.request_count(), 2u + c.requests) << c.age.count();
        // No request returns the stored 120. One request returns 250, although that is slower than
        // the stored value, because a new measurement replaces the old one. Two requests return
        // the smaller of 250 and 90.
        const std::uint32_t expected = c.requests == 0 ? 120u : c.requests == 1 ? 250u : 90u;
        EXPECT_EQ(second, core::Result<std::uint32_t>(expected)) << c.age.count();
    }
}

TEST(NetPingMarket, AnswersOtherThan5xxCountAsReachable) {
    struct StatusCase {
        int status;
        core::Result<std::uint32_t> expected;
    };
    const StatusCase cases[] = {
        {404, 40u},
        {301, 40u},
        {503, AppError{ErrorKind::Network, "Zuvelo ответил кодом 503"}},
        {500, AppError{ErrorKind::Network, "Zuvelo ответил кодом 500"}},
    };
    // For 404 and 301 both pings succeed and the smaller time, 40, is the result. For 503 and 500
    // the first ping already fails the check, so the second scripted answer stays unused.
    for (const auto& c : cases) {
        PingHarness h;
        h.script_market({{milliseconds(40), c.status}, {milliseconds(60), c.status}});
        EXPECT_EQ(h.check(), c.expected) << c.status;
        // A redirect is the answer itself: nobody follows it.
        for (const auto& request : h.market.log()) EXPECT_EQ(request.path, "/") << c.status;
        EXPECT_EQ(h.cloud.server.http().request_count(), 0u);
    }
}

TEST(NetPingMarket, FailuresLeaveTheCacheAlone) {
    PingHarness h;
    // No answer at all: the transport's failure, and nothing measured.
    h.script_market({{milliseconds(0), 200, true}});
    const auto dropped = h.check();
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().kind, ErrorKind::Network);
    EXPECT_TRUE(dropped.error().message.starts_with("Нет связи с Zuvelo: "))
        << dropped.error().message;

    // Still cold: two requests.
    h.script_market({{milliseconds(100)}, {milliseconds(80)}});
    // The dropped request counts as one and is not retried, so the total is 3 after these two.
    ASSERT_EQ(h.check(), core::Result<std::uint32_t>(80u));
    ASSERT_EQ(h.market.request_count(), 3u);

    // Warm cache, one request, and the marketplace fails.
    h.wait(seconds(60));
    // A failure that stamped the cache would make the next check, one second later, answer without
    // a request. One that cleared the cache would make it send two, and the final total would be 6
    // instead of 5.
    h.script_market({{milliseconds(0), 502}});
    EXPECT_EQ(h.check(), core::Result<std::uint32_t>(
                             AppError{ErrorKind::Network, "Zuvelo ответил кодом 502"}));

    // Still the old measurement's age: warm, not fresh, so one request again.
    h.wait(seconds(1));
    h.script_market({{milliseconds(70)}});
    EXPECT_EQ(h.check(), core::Result<std::uint32_t>(70u));
    EXPECT_EQ(h.market.request_count(), 5u);
}

// The first time, 150, is stored as a full measurement even though the second ping failed. Ten
// seconds later it is still fresh, so the count stays at 2, the failed ping included.
TEST(NetPingMarket, FailedSecondMeasurementKeepsTheFirst) {
    PingHarness h;
    h.script_market({{milliseconds(150)}, {milliseconds(0), 503}});
    EXPECT_EQ(h.check(), core::Result<std::uint32_t>(150u));
    h.wait(seconds(10));
    EXPECT_EQ(h.check(), core::Result<std::uint32_t>(150u));
    EXPECT_EQ(h.market.request_count(), 2u);
}

TEST(NetPingMarket, GoesThroughTheProxySetting) {
    PingHarness h;
    fakes::ConnectProxy forwarder;
    // The proxy has to be set before the first check, because the client is built there and kept
    // afterwards. The logged tunnel target proves that the ping went through the forwarder and not
    // straight to the marketplace.
    h.proxy = market::ProxySetting::via(forwarder.url());
    h.script_market({{milliseconds(30)}, {milliseconds(20)}});
    EXPECT_EQ(h.check(), core::Result<std::uint32_t>(20u));
    const auto tunnels = forwarder.log();
    ASSERT_FALSE(tunnels.empty());
    EXPECT_EQ(tunnels.front().target, "127.0.0.1:" + std::to_string(h.market.port()));
}

TEST(NetPingMarket, UnusableProxyIsANetworkFailureAndBuildsAgainNextTime) {
    PingHarness h;
    h.proxy = market::ProxySetting::via("not a proxy");
    const auto failed = h.check();
    EXPECT_EQ(failed, core::Result<std::uint32_t>(AppError{
                          ErrorKind::Network, "Нет связи с Zuvelo: неверный адрес прокси"}));
    EXPECT_EQ(h.market.request_count(), 0u);

    h.proxy.reset();
    h.script_market({{milliseconds(10)}, {milliseconds(12)}});
    EXPECT_EQ(h.check(), core::Result<std::uint32_t>(10u));
    // One read belongs to the failed build and one to the build that followed. Had the failure
    // been kept, the second check could not have succeeded after the setting was removed.
    EXPECT_EQ(h.proxy_reads, 2);
}

TEST(NetPingMarket, WithoutTheAccountsProxyTheSellerHearsThatAProxyIsNeeded) {
    PingHarness h;
    auto service = std::make_shared<egress::EgressService>(
        h.cloud.runtime, h.cloud.secrets, egress::EgressConfig{}, egress::EgressHooks{});
    service->load();
    // With this state in place and no account proxy loaded, the check is refused before a ping
    // client is built. The marketplace log therefore stays empty and the scripted answers are not
    // used.
    h.cloud.app().states().manage(std::make_shared<EgressState>(service, nullptr));
    h.script_market({{milliseconds(20)}, {milliseconds(20)}});
    EXPECT_EQ(h.check().error(), (AppError{ErrorKind::Proxy, std::string(no_account_proxy_text)}));
    EXPECT_EQ(h.market.log().size(), 0u);
    // A team member's check goes to the program's server, proxy or not.
    h.member = true;
    h.script_health({{milliseconds(20)}});
    EXPECT_TRUE(h.check().ok());
}

TEST(NetPingMember, MeasuresTheProgramServerWithoutCache) {
    struct HealthCase {
        Answer answer;
        core::Result<std::uint32_t> expected;
    };
    const HealthCase cases[] = {
        {{milliseconds(80), 200}, 80u},
        {{milliseconds(55), 204}, 55u},
        {{milliseconds(5), 500}, AppError{ErrorKind::Network, "Сервер лаунчера не отвечает"}},
        {{milliseconds(5), 404}, AppError{ErrorKind::Network, "Сервер лаунчера не отвечает"}},
        {{milliseconds(0), 200, true},
         AppError{ErrorKind::Network, "Нет связи с сервером лаунчера"}},
    };
    for (const auto& c : cases) {
        PingHarness h;
        h.member = true;
        // Each check sends a single request here, with no second ping for a cold connection, so
        // two checks use up exactly these two answers.
        h.script_health({c.answer, c.answer});
        EXPECT_EQ(h.check(), c.expected) << c.answer.status;
        // No cache on this path: the next check asks again.
        EXPECT_EQ(h.check(), c.expected) << c.answer.status;
        EXPECT_EQ(h.health_requests(), 2u);
        EXPECT_EQ(h.market.request_count(), 0u);
        for (const auto& request : h.cloud.server.http().log()) {
            EXPECT_FALSE(request.header("authorization")) << "no credential on the health check";
        }
    }
}

// If the member's 25 ms were written to the shared cache, the second check would return it without
// asking the marketplace.
TEST(NetPingMember, LeavesTheMarketplaceCacheCold) {
    PingHarness h;
    h.member = true;
    h.script_health({{milliseconds(25)}});
    EXPECT_EQ(h.check(), core::Result<std::uint32_t>(25u));

    // Signed out again: the marketplace path has no measurement, so it measures twice.
    h.member = false;
    h.script_market({{milliseconds(60)}, {milliseconds(45)}});
    EXPECT_EQ(h.check(), core::Result<std::uint32_t>(45u));
    EXPECT_EQ(h.market.request_count(), 2u);
}

// The line break in the version makes the client fail to build, so the check ends before anything
// is sent. The result is an internal error and not a network one, because the server was never
// tried.
TEST(NetPingMember, UnbuildableServerClientIsInternal) {
    PingHarness h;
    h.member = true;
    auto endpoint = h.cloud.cloud->endpoint();
    endpoint.version = "1.0\r\nx: y";  // no valid user agent
    h.cloud.cloud->set_endpoint(endpoint);
    EXPECT_EQ(h.check(), core::Result<std::uint32_t>(AppError{ErrorKind::Internal, "Http"}));
    EXPECT_EQ(h.health_requests(), 0u);
}

// Runs the check through the command table, so the handler registration and the conversion to a
// JSON number are covered too; 33 is the smaller of the two times.
TEST(NetPing, CommandResolvesWithMilliseconds) {
    PingHarness h;
    CommandTable table{command_specs()};
    register_net_commands(table, h.cloud.app(), h.ping);
    h.script_market({{milliseconds(33)}, {milliseconds(41)}});
    EXPECT_EQ(h.cloud.call(table, "net_ping", JsonValue::object()), CommandResult(JsonValue(33)));
}

// 4294967295 ms is the largest value that fits, and one more gives the same result. Sixty days are
// 5184000000 ms, also beyond the limit.
TEST(NetPing, ElapsedTimeSaturatesAt32Bits) {
    EXPECT_EQ(elapsed_ms(seconds(2) + milliseconds(345)), 2345u);
    EXPECT_EQ(elapsed_ms(milliseconds(4294967295LL)), 4294967295u);
    EXPECT_EQ(elapsed_ms(milliseconds(4294967296LL)), 4294967295u);
    EXPECT_EQ(elapsed_ms(std::chrono::hours(24 * 60)), 4294967295u);
}

}  // namespace
}  // namespace zl::app::testing
