#include "egress/tg_check.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <tuple>

#include "core/http_async.hpp"
#include "core/json_value.hpp"
#include "egress/check.hpp"
#include "egress/upstream.hpp"

namespace zl::egress {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

std::uint64_t whole_millis(core::Clock::Duration elapsed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

struct InspectSide {
    std::optional<TimedInspect> inspect;
    std::string error;
};

struct FragmentSide {
    std::optional<std::uint16_t> status;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Ends a request through the route at the check's deadline on the clock: libcurl's own
// limits run on the machine's time, which a silent proxy would hold that long in tests too.
core::Task<void> request_limit(core::Clock& clock, core::Clock::SteadyTime deadline,
                               StopFlag stop) {
    co_await core::sleep_until(clock, deadline);
    stop->store(true);
}

core::Task<InspectSide> inspect_request(core::Runtime& runtime, core::HttpClient client,
                                        std::string report_url, StopFlag stop) {
    try {
        // Made before the co_await: a temporary holding a shared_ptr inside a co_await
        // expression is destroyed twice by this compiler, which freed the flag early.
        auto inspecting = proxy_inspect(runtime, std::move(client), std::move(report_url),
                                        [stop] { return stop->load(); });
        auto timed = co_await std::move(inspecting);
        if (!timed) co_return InspectSide{std::nullopt, std::move(timed).error()};
        co_return InspectSide{std::move(*timed), {}};
    } catch (const std::exception& failure) {
        co_return InspectSide{std::nullopt, failure.what()};
    }
}

core::Task<InspectSide> inspect_side(core::Runtime& runtime, core::HttpClient client,
                                     std::string report_url, core::Clock::SteadyTime deadline) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto race = request_limit(runtime.clock(), deadline, stop) ||
                inspect_request(runtime, std::move(client), std::move(report_url), stop);
    auto raced = co_await std::move(race);
    if (raced.index() == 1) co_return std::move(std::get<1>(raced));
    co_return InspectSide{std::nullopt, "Прокси не ответил за 15 секунд"};
}

core::Task<void> fragment_request(core::Runtime& runtime, core::HttpClient client, std::string url,
                                  StopFlag stop,
                                  std::shared_ptr<std::optional<std::uint16_t>> status) {
    // The status is all that counts: the transfer stops at the first piece of the body.
    auto request = core::HttpRequest::get(std::move(url));
    request.on_body = [status](std::uint16_t code, const core::HttpHeaders&, std::string_view) {
        *status = code;
        return false;
    };
    request.stop_requested = [stop] { return stop->load(); };
    try {
        auto sent = co_await core::send_async(runtime, std::move(client), std::move(request));
        if (sent) *status = sent->status;
    } catch (const std::exception&) {
    }
}

core::Task<FragmentSide> fragment_side(core::Runtime& runtime, core::HttpClient client,
                                       std::string url, core::Clock::SteadyTime deadline) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto status = std::make_shared<std::optional<std::uint16_t>>();
    auto race = request_limit(runtime.clock(), deadline, stop) ||
                fragment_request(runtime, std::move(client), std::move(url), stop, status);
    co_await std::move(race);
    co_return FragmentSide{*status};
}

using Sides = std::tuple<InspectSide, TelegramProbe, FragmentSide>;

// All three at once, each until the same deadline; none cancels the others.
core::Task<Sides> run_probes(core::Runtime& runtime, core::HttpClient client, ProxyAddress route,
                             TgCheckTargets targets, core::Clock::SteadyTime deadline) {
    auto all = inspect_side(runtime, client, targets.report_url, deadline) &&
               probe_telegram_dc(runtime.clock(), route, targets, deadline) &&
               fragment_side(runtime, client, targets.fragment_url, deadline);
    co_return co_await std::move(all);
}

core::HttpClientOptions through_route(const TgCheckTargets& targets) {
    return check_client_options(targets.user_agent, targets.ca_file, targets.connect_to);
}

}  // namespace

core::Task<TelegramProbe> probe_telegram_dc(core::Clock& clock, ProxyAddress route,
                                            TgCheckTargets targets,
                                            core::Clock::SteadyTime deadline) {
    const auto started = clock.steady_now();
    auto attempt =
        socks5_check(clock, std::move(route), targets.telegram_host, targets.telegram_port);
    // The deadline itself, not the time left: this probe may start after the clock moved.
    auto outcome = co_await proxy_step_until(clock, std::move(attempt), deadline);
    if (!outcome) co_return TelegramProbe{std::nullopt, std::string(telegram_silent_text)};
    if (!*outcome) {
        co_return TelegramProbe{std::nullopt,
                                std::string(telegram_unreachable_text) + ": " + outcome->error()};
    }
    const auto latency = whole_millis(clock.steady_now() - started);
    boost::system::error_code ignored;
    (*outcome)->close(ignored);
    co_return TelegramProbe{latency, {}};
}

void InspectReportCodec::write_text(core::JsonTextWriter& w,
                                    const std::optional<Inspect>& inspect) {
    if (inspect) {
        core::write_json_value(w, serialize_inspect(*inspect));
    } else {
        w.null();
    }
}

nlohmann::ordered_json InspectReportCodec::shape() {
    nlohmann::ordered_json shape = nlohmann::ordered_json::object();
    shape["optional"] = "unknown";
    return shape;
}

core::Task<core::Result<TgProxyCheck>> check_tg_proxy(core::Runtime& runtime, ProxyAddress route,
                                                      TgCheckTargets targets) {
    auto parsed = core::HttpProxy::parse(route.url());
    if (!parsed) co_return core::make_app_error(core::ErrorKind::Invalid, "Неверный адрес прокси");
    auto options = through_route(targets);
    options.proxy = std::move(*parsed);
    auto client = core::HttpClient::build(std::move(options));
    if (!client) {
        co_return core::make_app_error(core::ErrorKind::Internal,
                                       core::http_failure_text(client.error()));
    }

    TgProxyCheck check;
    check.label = route.label();
    // The probes' sockets and timers share one strand.
    const auto deadline = runtime.clock().steady_now() + proxy_step_limit;
    auto probes = run_probes(runtime, *client, route, targets, deadline);
    auto [inspect, telegram, fragment] = co_await asio::co_spawn(
        asio::make_strand(runtime.executor()), std::move(probes), asio::use_awaitable);

    if (inspect.inspect) {
        check.ok = true;
        check.latency = inspect.inspect->latency_ms;
        check.inspect = std::move(inspect.inspect->inspect);
    } else {
        check.error = inspect.error.empty() ? std::string("Прокси не работает") : inspect.error;
    }
    if (telegram.latency) {
        check.telegram = true;
        check.telegram_latency = telegram.latency;
    } else {
        check.telegram_error = std::move(telegram.error);
    }
    check.fragment = fragment.status;
    if (!check.fragment) check.fragment_error = std::string(fragment_failed_text);
    co_return check;
}

}  // namespace zl::egress
