/*
 * Measures a round trip in milliseconds and picks the target by session: a member's check times
 * the program's server, any other check pings the marketplace after the account proxy has been
 * verified. The marketplace path keeps a client that is built on first use and one latency value,
 * each behind its own mutex, and neither mutex is held across a co_await. The server path reads
 * and writes neither of them. Each failure comes back as a result value, and a failed ping leaves
 * the cached measurement as it was.
 */
#include "desktop/updates/net_ping.hpp"

#include <boost/asio/awaitable.hpp>
#include <limits>
#include <utility>

#include "core/http_async.hpp"
#include "core/runtime.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/egress/egress.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/updates/commands.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::app {

namespace {

using core::ErrorKind;

constexpr std::string_view no_server_link_text = "Нет связи с сервером лаунчера";
constexpr std::string_view server_silent_text = "Сервер лаунчера не отвечает";

core::AppError client_unavailable() {
    return core::make_app_error(ErrorKind::Internal, "http");
}

}  // namespace

// Zero and negative spans give 0, which also keeps a negative count from turning into a huge
// unsigned number. The limit is compared in 64 bits before narrowing, so 4294967296 ms gives
// 4294967295 instead of wrapping to 0.
std::uint32_t elapsed_ms(core::Clock::Duration elapsed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    constexpr auto top = std::numeric_limits<std::uint32_t>::max();
    if (ms <= 0) return 0;
    if (static_cast<std::uint64_t>(ms) >= top) return top;
    return static_cast<std::uint32_t>(ms);
}

// Empty functions are replaced here, so the other methods call all three without checking them.
NetPing::NetPing(Setup setup) : setup_(std::move(setup)) {
    if (!setup_.is_member) setup_.is_member = is_member_session;
    if (!setup_.site) setup_.site = [] { return market::market_site(); };
    if (!setup_.proxy) setup_.proxy = [] { return market::outbound_proxy(); };
}

core::Result<core::HttpClientOptions, market::MarketError> NetPing::ping_client_options(
    const market::MarketSite& site, const std::optional<market::ProxySetting>& proxy) {
    core::HttpClientOptions options;
    // Without a stored setting the ping goes out directly, ignoring the environment too.
    options.proxy = core::HttpProxy::direct();
    // Any other kind of setting leaves the direct connection in place. An address that cannot be
    // parsed ends the build with an error, so a mistyped proxy never turns into a direct ping.
    if (proxy && proxy->kind == market::ProxySetting::Kind::Address) {
        auto parsed = core::HttpProxy::parse(proxy->address);
        if (!parsed) return market::MarketError::network("неверный адрес прокси");
        options.proxy = std::move(*parsed);
    }
    options.timeout = ping_request_limit;
    options.ca_file = site.ca_file;
    options.connect_to = site.connect_to;
    return options;
}

// The build runs outside the lock, so two first callers may both build. The one that stores first
// wins; the other drops its own client and returns the stored one. client_ and site_ are set
// together, so a kept client always has its site.
core::Result<core::HttpClient, market::MarketError> NetPing::ping_client() {
    {
        std::lock_guard lock(client_mutex_);
        if (client_) return *client_;
    }
    auto site = setup_.site();
    if (!site) return market::MarketError::network("нет адреса Zuvelo");
    auto options = ping_client_options(*site, setup_.proxy());
    if (!options) return std::move(options).error();
    auto built = core::HttpClient::build(std::move(*options));
    // Nothing is kept after a failure, so the next check builds again.
    if (!built) return market::MarketError::network(core::http_failure_text(built.error()));
    std::lock_guard lock(client_mutex_);
    if (!client_) {
        client_ = std::move(built).value();
        site_ = std::move(site);
    }
    return *client_;
}

Task<core::Result<std::uint32_t>> NetPing::check(AppContext& app) {
    const bool member = co_await setup_.is_member(app);
    if (member) co_return co_await check_server(app);
    // The marketplace is reached only through the account's proxy; without one the
    // forwarder would refuse and the seller would read of a dead connection.
    if (auto refused = account_proxy_refusal(app)) co_return *refused;
    co_return co_await check_marketplace(app);
}

Task<core::Result<std::uint32_t>> NetPing::check_server(AppContext& app) {
    auto state = app.states().get<CloudState>();
    const ServerEndpoint endpoint = state ? state->endpoint() : server_endpoint_from_env("0.1.0");
    auto client = server_client(endpoint);
    if (!client || !app.runtime()) co_return client_unavailable();
    core::Runtime& runtime = *app.runtime();

    // Timing starts after the client is ready, so building it is not part of the result.
    const auto start = app.clock().steady_now();
    auto sending = core::send_async(runtime, std::move(*client),
                                    core::HttpRequest::get(server_url(endpoint, health_path)));
    auto answer = co_await std::move(sending);
    if (!answer) {
        co_return core::make_app_error_from_str(ErrorKind::Network, no_server_link_text);
    }
    // Any 2xx counts, so 204 is a measurement while 301, 404 and 500 are failures. The text
    // differs from the one for no answer at all.
    if (answer->status < 200 || answer->status > 299) {
        co_return core::make_app_error_from_str(ErrorKind::Network, server_silent_text);
    }
    co_return elapsed_ms(app.clock().steady_now() - start);
}

Task<core::Result<std::uint32_t>> NetPing::check_marketplace(AppContext& app) {
    auto client = ping_client();
    if (!client) co_return market::convert_client_error(std::move(client).error());
    if (!app.runtime()) co_return client_unavailable();
    core::Runtime& runtime = *app.runtime();
    // ping_client() has succeeded by now, so site_ is set. The local copy keeps the site alive
    // across both pings without holding the mutex.
    std::shared_ptr<const market::MarketSite> site;
    {
        std::lock_guard lock(client_mutex_);
        site = site_;
    }

    Cache seen;
    {
        std::lock_guard lock(cache_mutex_);
        seen = cache_;
    }
    bool warm = false;
    // With no measurement, warm stays false and two pings go out. Otherwise an age of 44 s returns
    // the stored value, 45 s sends one ping and 110 s sends two.
    if (seen.measured_at) {
        const auto age = app.clock().steady_now() - *seen.measured_at;
        if (age < ping_cache_fresh) co_return seen.latency_ms;
        warm = age < ping_cache_warm;
    }

    auto first_ping = market::ping_marketplace(runtime, *client, site);
    auto first = co_await std::move(first_ping);
    if (!first) co_return market::convert_client_error(std::move(first).error());
    std::uint32_t result = *first;
    if (!warm) {
        // A cold connection pays for its set-up; the second round trip shows the route.
        auto second_ping = market::ping_marketplace(runtime, *client, site);
        auto second = co_await std::move(second_ping);
        // The second ping can only lower the result: 300 then 120 gives 120, and 150 followed by a
        // failure stays 150.
        if (second && *second < result) result = *second;
    }

    // Reached only when the first ping succeeded. The time is taken after the pings, so the age
    // counts from the end of the measurement; of two overlapping checks, the later write stays.
    std::lock_guard lock(cache_mutex_);
    cache_.measured_at = app.clock().steady_now();
    cache_.latency_ms = result;
    co_return result;
}

NetPing& process_net_ping() {
    static NetPing ping;
    return ping;
}

void register_net_commands(CommandTable& table, AppContext& app, std::shared_ptr<NetPing> ping) {
    // The captures live in the stored handler, not in the coroutine's frame, so the handler and
    // the app must outlive a running call. The process-wide check is looked up per call, so
    // registering does not create it.
    table.add(decl::net_ping, [&app, ping](CommandContext&) -> Task<core::Result<std::uint32_t>> {
        NetPing& check = ping ? *ping : process_net_ping();
        co_return co_await check.check(app);
    });
}

}  // namespace zl::app
