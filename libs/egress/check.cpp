/*
 * Tests a proxy and reports what was learned through it. check_proxy builds a client that goes
 * through the proxy and, on request, a direct one, then runs proxy_side and home_side together;
 * proxy_side first tries a bare tunnel and only then sends the inspection and marketplace requests
 * side by side. Standard exceptions from the requests are turned into texts or empty values, since
 * an exception in one operand of && would cancel the other. The results meet in one
 * ProxyCheckReport.
 */
#include "egress/check.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>

#include "core/http_async.hpp"
#include "core/text.hpp"
#include "egress/upstream.hpp"

namespace zl::egress {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};

// Host and port of an absolute http(s) address (the scheme's port when none is written).
std::optional<HostPort> url_host_port(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    std::string scheme(url.substr(0, separator));
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::uint16_t port = 0;
    if (scheme == "http") {
        port = 80;
    } else if (scheme == "https") {
        port = 443;
    } else {
        return std::nullopt;
    }
    std::string_view authority = url.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The last "@" ends the login part, which must go before a colon is looked for, as user and
    // password are separated by one too.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port_text;
    // A bracketed IPv6 host holds colons itself, so its port is looked for only right behind the
    // closing bracket.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            port_text = authority.substr(close + 2);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    if (!port_text.empty()) {
        const auto written = parse_proxy_port(port_text);
        if (!written) return std::nullopt;
        port = *written;
    }
    return HostPort{std::string(host), port};
}

std::string tunnel_failure(const TunnelError& error) {
    using Kind = TunnelError::Kind;
    switch (error.kind) {
        case Kind::Timeout:
            return "Прокси не ответил за 15 секунд";
        case Kind::Connect:
            return "Прокси недоступен: " + error.text;
        case Kind::Auth:
            // The text stands alone here, so it gets the capital letter that the other cases have
            // from their prefix.
            return core::upper_first(error.text);
        case Kind::Target:
            return "Прокси не открыл соединение: " + error.text;
        case Kind::Protocol:
            break;
    }
    return "Прокси не работает: " + error.text;
}

// Opens and drops a tunnel to the report server, so that a proxy that is down, wants
// another login or stays silent is named before any request is made through it.
core::Task<std::optional<std::string>> handshake_probe(core::Clock& clock, ProxyAddress proxy,
                                                       HostPort target) {
    try {
        auto attempt = open_tunnel(clock, std::move(proxy), std::move(target.host), target.port);
        // Two layers: an empty outcome means time ran out, an outcome without a value holds the
        // tunnel's own error. The returned optional reads the other way round: a value is the
        // failure text, nullopt means the tunnel opened.
        auto outcome = co_await proxy_step_timeout(clock, std::move(attempt));
        if (!outcome) co_return std::string("Прокси не ответил за 15 секунд");
        if (!*outcome) co_return tunnel_failure(outcome->error());
        co_return std::nullopt;
    } catch (const std::exception& failure) {
        co_return "Прокси не работает: " + std::string(failure.what());
    }
}

struct InspectSide {
    std::optional<TimedInspect> inspect;
    std::optional<std::string> error;
};

struct MarketSide {
    std::optional<std::uint16_t> status;
    std::optional<std::string> error;
};

core::Task<InspectSide> inspect_side(core::Runtime& runtime, core::HttpClient client,
                                     std::string report_url) {
    try {
        auto timed = co_await proxy_inspect(runtime, std::move(client), std::move(report_url));
        if (!timed) co_return InspectSide{std::nullopt, std::move(timed).error()};
        co_return InspectSide{std::move(*timed), std::nullopt};
    } catch (const std::exception& failure) {
        co_return InspectSide{
            std::nullopt, "Не удалось проверить IP через прокси: " + std::string(failure.what())};
    }
}

core::Task<MarketSide> market_side(core::Runtime& runtime, core::HttpClient client,
                                   std::string market_url) {
    try {
        auto sent = co_await core::send_async(runtime, std::move(client),
                                              core::HttpRequest::head(std::move(market_url)));
        if (!sent) co_return MarketSide{std::nullopt, core::http_failure_text(sent.error())};
        // The status is stored unjudged, a 403 as well as a 200; error is for a request that
        // brought no response.
        co_return MarketSide{sent->status, std::nullopt};
    } catch (const std::exception& failure) {
        co_return MarketSide{std::nullopt, std::string(failure.what())};
    }
}

struct ProxySide {
    InspectSide inspect;
    MarketSide market;
};

core::Task<ProxySide> proxy_side(core::Runtime& runtime, core::HttpClient client,
                                 ProxyAddress proxy, CheckTargets targets) {
    ProxySide side;
    const auto target = url_host_port(targets.report_url);
    // Without a usable report address there is nothing to open a tunnel to, so handshake and
    // inspection are skipped, yet the marketplace is still asked and its status reported.
    if (!target) {
        side.inspect.error = "Адрес сервера проверки IP не настроен";
        side.market = co_await market_side(runtime, client, targets.market_url);
        co_return side;
    }
    // The handshake's sockets and its timer share one strand.
    auto probe = handshake_probe(runtime.clock(), std::move(proxy), *target);
    auto refused = co_await asio::co_spawn(asio::make_strand(runtime.executor()), std::move(probe),
                                           asio::use_awaitable);
    if (refused) {
        side.inspect.error = std::move(refused);
        // The marketplace through a proxy that does not work tells nothing new.
        side.market.error = *side.inspect.error;
        co_return side;
    }
    // && runs the two requests together and waits for both. Because each side catches
    // std::exception itself, a failed inspection does not cancel the marketplace request.
    auto both = inspect_side(runtime, client, targets.report_url) &&
                market_side(runtime, client, targets.market_url);
    auto [inspect, market] = co_await std::move(both);
    side.inspect = std::move(inspect);
    side.market = std::move(market);
    co_return side;
}

core::Task<std::optional<std::string>> home_side(core::Runtime& runtime,
                                                 std::optional<core::HttpClient> client,
                                                 std::string report_url) {
    // The home address is an extra: a missing client, a failed request or a standard exception
    // leaves it empty and does not touch the verdict on the proxy.
    if (!client) co_return std::nullopt;
    try {
        auto timed = co_await proxy_inspect(runtime, std::move(*client), std::move(report_url));
        if (!timed) co_return std::nullopt;
        co_return timed->inspect.ip;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Leaves the proxy unset; check_proxy sets it, so its two clients differ in their route alone.
core::HttpClientOptions base_options(const CheckTargets& targets) {
    return check_client_options(targets.user_agent, targets.ca_file, targets.connect_to);
}

}  // namespace

core::HttpClientOptions check_client_options(const std::string& user_agent,
                                             const std::string& ca_file,
                                             const std::vector<std::string>& connect_to) {
    core::HttpClientOptions options;
    options.user_agent = user_agent;
    options.connect_timeout = std::chrono::seconds(15);
    options.timeout = std::chrono::seconds(15);
    options.ca_file = ca_file;
    options.connect_to = connect_to;
    // 1u << 20 is 1048576 bytes, the limit set for a response body.
    options.max_body_bytes = 1u << 20;
    return options;
}

// Statuses such as 404 or 500 do not count as a refusal.
bool market_refuses(std::uint16_t status) {
    return status == 403 || status == 429 || status == 503;
}

core::Task<core::Result<ProxyCheckReport>> check_proxy(core::Runtime& runtime, ProxyAddress proxy,
                                                       CheckTargets targets, bool with_home_ip) {
    // An error result is for a check that cannot start: an address that does not parse or a client
    // that cannot be built. A proxy that fails later still gives a report, with the reason in its
    // error field.
    auto parsed = core::HttpProxy::parse(proxy.url());
    if (!parsed) co_return core::make_app_error(core::ErrorKind::Invalid, "Неверный адрес прокси");
    auto through = base_options(targets);
    through.proxy = std::move(*parsed);
    auto client = core::HttpClient::build(std::move(through));
    if (!client) {
        co_return core::make_app_error(core::ErrorKind::Internal,
                                       core::http_failure_text(client.error()));
    }
    std::optional<core::HttpClient> home;
    if (with_home_ip) {
        auto direct = base_options(targets);
        direct.proxy = core::HttpProxy::direct();
        // A direct client that cannot be built leaves home empty, and the check goes on without
        // the home address.
        if (auto built = core::HttpClient::build(std::move(direct))) home = std::move(*built);
    }

    // targets is copied into proxy_side, not moved, because home_side's argument reads report_url
    // in the same expression.
    auto both = proxy_side(runtime, *client, std::move(proxy), targets) &&
                home_side(runtime, std::move(home), targets.report_url);
    auto [side, home_ip] = co_await std::move(both);

    ProxyCheckReport report;
    report.home_ip = std::move(home_ip);
    // ok rests on the inspection alone: a proxy that passed it stays ok when the marketplace
    // answered 403 or not at all, and that side is told in its own fields.
    if (side.inspect.inspect) {
        report.ok = true;
        report.latency = side.inspect.inspect->latency_ms;
        report.inspect = std::move(side.inspect.inspect->inspect);
    } else {
        report.error = side.inspect.error.value_or("Прокси не работает");
    }
    report.zuvelo = side.market.status;
    if (!report.zuvelo) report.zuvelo_error = side.market.error.value_or("нет ответа");
    co_return report;
}

}  // namespace zl::egress
