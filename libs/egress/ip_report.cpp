/*
 * Fetches the IP report of a proxied address and turns the answer into a value or a Russian
 * sentence. proxy_inspect sends the request, times it, checks the status, then parses the body and
 * passes it to read_inspect. A transport failure goes to proxy_request_failure instead, which
 * picks the wording by error kind. Nothing is shared between calls.
 */
#include "egress/ip_report.hpp"

#include <chrono>
#include <limits>

#include "core/http_async.hpp"

namespace zl::egress {

namespace {

// The cast drops the fraction, so 1999 microseconds count as 1 ms. A negative span becomes 0,
// because converting it to unsigned would give a huge number.
std::uint64_t whole_millis(core::Clock::Duration elapsed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Null means the key is absent; a key holding JSON null still gives a pointer, so callers check
// the type too. The pointer leads into the object and is good only while that object lives
// unchanged.
const nlohmann::ordered_json* member(const nlohmann::ordered_json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::optional<Inspect> read_inspect(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto* ip = member(value, "ip");
    if (ip == nullptr || !ip->is_string() || ip->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    Inspect inspect;
    inspect.ip = ip->get<std::string>();
    if (const auto* reputation = member(value, "reputation");
        reputation && reputation->is_object()) {
        if (const auto* country = member(*reputation, "country"); country && country->is_string()) {
            inspect.country = country->get<std::string>();
        }
    }
    // The top-level country is only a fallback: a text country under "reputation" wins even when
    // it is empty.
    if (!inspect.country) {
        if (const auto* country = member(value, "country"); country && country->is_string()) {
            inspect.country = country->get<std::string>();
        }
    }
    inspect.report = value;
    return inspect;
}

nlohmann::ordered_json serialize_inspect(const Inspect& inspect) {
    return inspect.report;
}

std::string proxy_request_failure(const core::HttpError& error) {
    using Kind = core::HttpErrorKind;
    switch (error.kind) {
        case Kind::Timeout:
            return "Прокси не ответил за 15 секунд";
        case Kind::ProxyAuth:
            return "Прокси не принял логин и пароль";
        case Kind::ProxyRefused:
            return "Прокси недоступен: " + core::http_failure_text(error);
        case Kind::Tunnel:
            // The client's own words for this failure are the same phrase.
            return "Прокси не открыл соединение";
        default:
            // The remaining kinds are told apart by whether the connection was still being made
            // when the request failed.
            if (error.connecting) {
                return "Нет соединения через прокси: " + core::http_failure_text(error);
            }
            return "Не удалось проверить IP через прокси: " + core::http_failure_text(error);
    }
}

core::Task<core::Result<TimedInspect, std::string>> proxy_inspect(core::Runtime& runtime,
                                                                  core::HttpClient client,
                                                                  std::string report_url,
                                                                  std::function<bool()> stop) {
    core::Clock& clock = runtime.clock();
    auto request = core::HttpRequest::get(std::move(report_url));
    request.header("Accept", "application/json");
    if (stop) request.stop_requested = std::move(stop);
    // Taken right before sending, so the latency covers the entire exchange, including time spent
    // connecting through the proxy.
    const auto started = clock.steady_now();
    auto sent = co_await core::send_async(runtime, std::move(client), std::move(request));
    const auto latency = whole_millis(clock.steady_now() - started);
    if (!sent) co_return proxy_request_failure(sent.error());
    if (sent->status < 200 || sent->status > 299) {
        co_return "Сервер проверки IP ответил кодом " + std::to_string(sent->status);
    }
    // With exceptions turned off, a body that is not JSON gives a discarded value. That is not an
    // object, so read_inspect refuses it and both cases end in the same sentence.
    auto parsed = nlohmann::ordered_json::parse(sent->body, nullptr, false);
    auto inspect = read_inspect(parsed);
    if (!inspect) co_return std::string("Сервер проверки IP ответил непонятно");
    co_return TimedInspect{std::move(*inspect), latency};
}

}  // namespace zl::egress
