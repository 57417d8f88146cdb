#pragma once

// The program's own client side of SOCKS4/4a/5/5h and HTTP CONNECT proxies. Included by
// the forwarder and the checks only: it brings in Asio's networking.

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "egress/proxy_text.hpp"
#include "egress/socks5_reply.hpp"

namespace zl::egress {

using Tcp = boost::asio::ip::tcp;

// One step of a proxy connection gets this long.
inline constexpr std::chrono::seconds proxy_step_limit{15};

// Runs `step` until `deadline` on the clock; nothing when the deadline passed first (the
// step is then cancelled). The step must report its failures in its value, never by
// throwing: a thrown step would be waited out until the deadline. A step that starts late
// still ends at the deadline.
template <class T>
core::Task<std::optional<T>> proxy_step_until(core::Clock& clock, core::Task<T> step,
                                              core::Clock::SteadyTime deadline) {
    using namespace boost::asio::experimental::awaitable_operators;
    // The timer goes first, so it waits before the step can start timers of its own.
    auto sleeper = core::sleep_until(clock, deadline);
    auto race = std::move(sleeper) || std::move(step);
    auto raced = co_await std::move(race);
    if (raced.index() == 1) co_return std::move(std::get<1>(raced));
    co_return std::nullopt;
}

// The same with a limit from now.
template <class T>
core::Task<std::optional<T>> proxy_step_timeout(core::Clock& clock, core::Task<T> step,
                                                core::Clock::Duration limit = proxy_step_limit) {
    auto until = proxy_step_until(clock, std::move(step), clock.steady_now() + limit);
    co_return co_await std::move(until);
}

// An open connection to the target through the proxy. `pending` holds bytes the proxy
// sent after its answer, which belong to the target's side of the conversation.
struct Tunnel {
    Tcp::socket socket;
    std::string pending;
};

// A TCP connection to host:port (the name resolved by the system), limited to 15 s on the
// clock; low-delay mode on. Timeout: "прокси не ответил".
core::Task<core::Result<Tcp::socket, TunnelError>> connect_tcp(core::Clock& clock, std::string host,
                                                               std::uint16_t port);

// A tunnel to host:port through the proxy, by its scheme: SOCKS4 (the target resolved
// here, the login sent as user id), SOCKS4a, SOCKS5 (resolved here), SOCKS5h (the name
// sent to the proxy) or HTTP CONNECT (with Basic proxy authorization). The TCP
// connection to the proxy has the 15 s step limit; the handshake has none of its own.
core::Task<core::Result<Tunnel, TunnelError>> open_tunnel(core::Clock& clock, ProxyAddress proxy,
                                                          std::string host, std::uint16_t port);

// The SOCKS5 handshake with the name sent as given (an IPv4 literal as an address),
// RFC 1928 and 1929, for Telegram routes and checks. Failure: the handshake's text.
core::Task<core::Result<Tcp::socket, std::string>> socks5_check(core::Clock& clock,
                                                                ProxyAddress route,
                                                                std::string host,
                                                                std::uint16_t port);

// "Basic " and the base64 of login:password.
std::string basic_proxy_authorization(const Credentials& credentials);

}  // namespace zl::egress
