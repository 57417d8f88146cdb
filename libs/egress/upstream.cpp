/*
 * Opens TCP connections to proxies and talks their handshakes until the socket leads to the
 * target. A tunnel starts with a check of the target host, then a time-limited connect to the
 * proxy, then the handshake chosen by the proxy's scheme. The handshakes share the helpers for
 * exact reads, full writes and address resolution, and hand failures back as TunnelError values.
 * The SOCKS handshakes read no further than the proxy's reply, while the HTTP one may pick up
 * later bytes, which travel on in the tunnel's pending field. The exported openers turn standard
 * exceptions into error values, because callers race them against a clock.
 */
#include "egress/upstream.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <utility>

#include "core/descriptors.hpp"
#include "core/http_types.hpp"

namespace zl::egress {

namespace asio = boost::asio;

namespace {

// Makes each asynchronous call hand back its error code as a value in a tuple instead of throwing,
// which is why the results below are unpacked and tested by hand.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// Caps how much of an HTTP proxy's answer is buffered while looking for the end of its headers, so
// a peer that never sends a blank line cannot grow the buffer without limit.
constexpr std::size_t max_proxy_head_bytes = 16 * 1024;

using Bytes = std::string;

// The system's own texts are English and reach the seller's screen: a socket failure is
// told in the HTTP client's Russian words for the same failure.
std::string socket_failure_text(const boost::system::error_code& ec, bool connecting,
                                bool resolving = false) {
    core::HttpError error;
    error.connecting = connecting;
    // Tested before the connecting case, so a timeout during a connect is still told as a timeout.
    // An error that fits neither branch keeps the default kind of HttpError.
    if (ec == asio::error::timed_out) {
        error.kind = core::HttpErrorKind::Timeout;
    } else if (connecting) {
        error.kind = core::HttpErrorKind::Connect;
        if (resolving) error.causes.push_back("resolve");
    }
    return core::http_failure_text(error);
}

// A read or write of the handshake failed: the proxy dropped the connection.
TunnelError io_error(const boost::system::error_code& ec, bool sending = false) {
    // The kind is Protocol for both directions; only the wording differs. A failed write passes
    // its flag on as "connecting", so it gets the connect wording unless the error is a timeout.
    return {TunnelError::Kind::Protocol, socket_failure_text(ec, sending)};
}

// A dotted IPv4 address as SOCKS sends it: four decimal parts, at most 15 characters.
std::optional<std::array<std::uint8_t, 4>> loose_ipv4(std::string_view host) {
    if (host.size() > 15) return std::nullopt;
    std::array<std::uint8_t, 4> out{};
    std::size_t part = 0;
    unsigned value = 0;
    std::size_t digits = 0;
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            // Rejects an empty part as in "1..2.3", a fifth part before it could be written
            // outside the array, and a value such as 256 that does not fit a byte.
            if (digits == 0 || part >= 4 || value > 255) return std::nullopt;
            out[part++] = static_cast<std::uint8_t>(value);
            value = 0;
            digits = 0;
            continue;
        }
        // The limit of three digits keeps value at 999 or less, so the sum cannot overflow before
        // the range test sees it.
        if (host[i] < '0' || host[i] > '9' || ++digits > 3) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(host[i] - '0');
    }
    // Short forms are refused: "10.1" ends with part at 2 and is then treated as a name by the
    // callers.
    if (part != 4) return std::nullopt;
    return out;
}

// Names and literals only: no white space or control bytes can reach a request line.
bool plain_host(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        // Without the cast, bytes above 0x7F would be negative where char is signed and would fail
        // the test below as if they were control bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// Writes the high byte first, the network order that both SOCKS versions expect: port 443 is
// 0x01BB and goes out as 01 BB.
void put_port(Bytes& out, std::uint16_t port) {
    out.push_back(static_cast<char>(port >> 8));
    out.push_back(static_cast<char>(port & 0xFF));
}

// Completes when the whole buffer is sent or an error occurs, so the byte count adds nothing to
// the error code. The caller's bytes must stay alive until then, since the buffer only refers to
// them.
core::Task<boost::system::error_code> write_all(Tcp::socket& socket, const Bytes& bytes) {
    auto [ec, written] = co_await asio::async_write(socket, asio::buffer(bytes), use_tuple);
    (void)written;
    co_return ec;
}

// Waits for exactly count bytes and leaves whatever follows in the socket. A connection closed
// early ends as an error, so callers may index the result up to count without another size check.
core::Task<core::Result<Bytes, TunnelError>> read_exact(Tcp::socket& socket, std::size_t count) {
    Bytes bytes(count, '\0');
    auto [ec, read] = co_await asio::async_read(socket, asio::buffer(bytes), use_tuple);
    (void)read;
    if (ec) co_return io_error(ec);
    co_return bytes;
}

// The first address of the name, IPv4 preferred; resolved by the system.
core::Task<core::Result<asio::ip::address, TunnelError>> resolve_address(std::string host) {
    boost::system::error_code parse_ec;
    const auto literal = asio::ip::make_address(host, parse_ec);
    // A literal address needs no lookup and is returned as it stands, IPv6 included.
    if (!parse_ec) co_return literal;
    Tcp::resolver resolver(co_await asio::this_coro::executor);
    // Only the address is used by the callers, which add the port themselves, so the service is a
    // plain "0".
    auto [ec, results] = co_await resolver.async_resolve(host, "0", use_tuple);
    if (ec || results.empty()) {
        // The kind is Target because the name being resolved is the destination's; a failed lookup
        // of the proxy's own name is reported as Connect in connect_unlimited.
        co_return TunnelError{TunnelError::Kind::Target, socket_failure_text(ec, true, true)};
    }
    for (const auto& entry : results) {
        if (entry.endpoint().address().is_v4()) co_return entry.endpoint().address();
    }
    co_return results.begin()->endpoint().address();
}

// Tries the addresses in the resolver's order until one accepts, with no time limit of its own;
// connect_tcp adds that from outside.
core::Task<core::Result<Tcp::socket, TunnelError>> connect_unlimited(std::string host,
                                                                     std::uint16_t port) {
    auto executor = co_await asio::this_coro::executor;
    Tcp::socket socket(executor);
    boost::system::error_code ec;
    // Opened here, so the socket is close-on-exec before it connects anywhere.
    const auto attempt =
        [&socket](const Tcp::endpoint& to) -> core::Task<boost::system::error_code> {
        boost::system::error_code failed;
        // Drops the descriptor of the previous attempt, so each address starts with a fresh socket
        // of its own protocol family. The result of closing is overwritten by that of opening.
        socket.close(failed);
        socket.open(to.protocol(), failed);
        if (failed) co_return failed;
        core::close_on_exec(socket.native_handle());
        auto [connect_ec] = co_await socket.async_connect(to, use_tuple);
        co_return connect_ec;
    };
    const auto literal = asio::ip::make_address(host, ec);
    if (!ec) {
        ec = co_await attempt(Tcp::endpoint(literal, port));
    } else {
        Tcp::resolver resolver(executor);
        auto [resolve_ec, results] =
            co_await resolver.async_resolve(host, std::to_string(port), use_tuple);
        if (resolve_ec) {
            co_return TunnelError{TunnelError::Kind::Connect,
                                  socket_failure_text(resolve_ec, true, true)};
        }
        // At this point ec still holds the failure to parse the host as a literal. Replacing it
        // gives an empty result list a fitting error, and the loop overwrites it on the first
        // attempt.
        ec = asio::error::host_not_found;
        for (const auto& entry : results) {
            ec = co_await attempt(entry.endpoint());
            if (!ec) break;
        }
    }
    if (ec) co_return TunnelError{TunnelError::Kind::Connect, socket_failure_text(ec, true)};
    boost::system::error_code ignored;
    // Low delay is a preference: if the option cannot be set, the connection is still returned.
    socket.set_option(Tcp::no_delay(true), ignored);
    co_return std::move(socket);
}

// SOCKS5 from the greeting on. `send_name`: the target travels as a name (SOCKS5h);
// otherwise it is resolved here first.
core::Task<core::Result<void, TunnelError>> socks5_handshake(Tcp::socket& socket,
                                                             const ProxyAddress& proxy,
                                                             const std::string& host,
                                                             std::uint16_t port, bool send_name) {
    using Kind = TunnelError::Kind;
    const auto& credentials = proxy.credentials;
    // Offers "no login" (00), and also login with password (02) when credentials exist. The
    // explicit lengths are needed because the bytes contain zeros, at which a plain C string would
    // end.
    Bytes greeting = credentials ? Bytes("\x05\x02\x00\x02", 4) : Bytes("\x05\x01\x00", 3);
    if (auto ec = co_await write_all(socket, greeting)) co_return io_error(ec, true);
    auto choice = co_await read_exact(socket, 2);
    if (!choice) co_return std::move(choice).error();
    const auto login = read_socks5_choice(*choice, credentials.has_value());
    if (!login) co_return login.error();
    if (*login) {
        // Each length travels in one byte, so a login of 256 characters would be announced as 0.
        // The test runs only once the proxy has asked for a login.
        if (credentials->login.size() > 255 || credentials->password.size() > 255) {
            co_return TunnelError{Kind::Auth, std::string(login_too_long_text)};
        }
        // Version 1, then each text behind its length: login "ab" with password "xyz" gives 01 02
        // 61 62 03 78 79 7A, eight bytes.
        Bytes message;
        message.push_back('\x01');
        message.push_back(static_cast<char>(credentials->login.size()));
        message += credentials->login;
        message.push_back(static_cast<char>(credentials->password.size()));
        message += credentials->password;
        if (auto ec = co_await write_all(socket, message)) co_return io_error(ec, true);
        auto status = co_await read_exact(socket, 2);
        if (!status) co_return std::move(status).error();
        if (auto read = read_socks5_login_status(*status); !read) co_return read.error();
    }

    // Version 5, command CONNECT and a reserved zero. The address type comes next: 01 for four
    // IPv4 bytes, 03 for a name behind its length byte, 04 for sixteen IPv6 bytes.
    Bytes request("\x05\x01\x00", 3);
    if (send_name) {
        if (const auto v4 = loose_ipv4(host)) {
            request.push_back('\x01');
            request.append(reinterpret_cast<const char*>(v4->data()), 4);
        } else {
            if (host.size() > 255)
                co_return TunnelError{Kind::Target, std::string(address_too_long_text)};
            request.push_back('\x03');
            request.push_back(static_cast<char>(host.size()));
            request += host;
        }
    } else {
        auto address = co_await resolve_address(host);
        if (!address) co_return std::move(address).error();
        if (address->is_v4()) {
            const auto bytes = address->to_v4().to_bytes();
            request.push_back('\x01');
            request.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        } else {
            const auto bytes = address->to_v6().to_bytes();
            request.push_back('\x04');
            request.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    }
    put_port(request, port);
    if (auto ec = co_await write_all(socket, request)) co_return io_error(ec, true);

    // The reply's length shows in its head and, for a name, in its length byte.
    Bytes reply;
    // Each pass asks how long the reply must be, judging by the bytes so far, and reads only the
    // difference. Reading past that length would swallow the target's first bytes, which this
    // handshake has no way to pass on.
    for (;;) {
        const auto length = socks5_reply_length(reply);
        if (!length) co_return length.error();
        if (*length <= reply.size()) break;
        auto more = co_await read_exact(socket, *length - reply.size());
        if (!more) co_return std::move(more).error();
        reply += *more;
    }
    co_return core::Result<void, TunnelError>{};
}

core::Task<core::Result<void, TunnelError>> socks4_handshake(Tcp::socket& socket,
                                                             const ProxyAddress& proxy,
                                                             const std::string& host,
                                                             std::uint16_t port, bool send_name) {
    using Kind = TunnelError::Kind;
    Bytes request("\x04\x01", 2);
    put_port(request, port);
    const std::string user = proxy.credentials ? proxy.credentials->login : std::string();
    // The user id and the name are both ended by a zero byte, so a zero inside either would cut it
    // short and shift the rest of the request.
    if (user.find('\0') != std::string::npos || host.find('\0') != std::string::npos) {
        co_return TunnelError{Kind::Protocol, "неверный адрес"};
    }
    const auto literal = loose_ipv4(host);
    if (send_name && !literal) {
        request.append("\x00\x00\x00\x01", 4);
        request += user;
        request.push_back('\0');
        request += host;
        request.push_back('\0');
    } else {
        std::array<std::uint8_t, 4> v4{};
        if (literal) {
            v4 = *literal;
        } else {
            auto address = co_await resolve_address(host);
            if (!address) co_return std::move(address).error();
            // A SOCKS4 request has room for four address bytes only. Since resolve_address prefers
            // IPv4, a name ends here only when it has no IPv4 address at all.
            if (!address->is_v4()) {
                co_return TunnelError{Kind::Target, "SOCKS4-прокси не работает с адресами IPv6"};
            }
            v4 = address->to_v4().to_bytes();
        }
        request.append(reinterpret_cast<const char*>(v4.data()), 4);
        request += user;
        request.push_back('\0');
    }
    if (auto ec = co_await write_all(socket, request)) co_return io_error(ec, true);
    auto reply = co_await read_exact(socket, 8);
    if (!reply) co_return std::move(reply).error();
    // The answer is always eight bytes, and the second one is the verdict: 0x5A means granted, and
    // other values are taken as a refusal.
    if (static_cast<std::uint8_t>((*reply)[1]) != 0x5A) {
        co_return TunnelError{Kind::Target, "прокси отклонил подключение"};
    }
    co_return core::Result<void, TunnelError>{};
}

core::Task<core::Result<Bytes, TunnelError>> http_connect_handshake(Tcp::socket& socket,
                                                                    const ProxyAddress& proxy,
                                                                    const std::string& host,
                                                                    std::uint16_t port) {
    using Kind = TunnelError::Kind;
    // A colon marks an IPv6 literal, which needs brackets to keep its colons apart from the port:
    // "::1" with port 443 becomes "[::1]:443".
    const bool v6 = host.find(':') != std::string::npos;
    const std::string authority = (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    Bytes request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (proxy.credentials) {
        request += "Proxy-Authorization: " + basic_proxy_authorization(*proxy.credentials) + "\r\n";
    }
    request += "\r\n";
    if (auto ec = co_await write_all(socket, request)) co_return io_error(ec, true);

    Bytes head;
    auto [ec, size] = co_await asio::async_read_until(
        socket, asio::dynamic_buffer(head, max_proxy_head_bytes), "\r\n\r\n", use_tuple);
    if (ec) {
        // This error means the buffer reached its cap without a blank line, so the peer is judged
        // not to be an HTTP proxy; other errors are failures of the connection itself.
        if (ec == asio::error::not_found)
            co_return TunnelError{Kind::Protocol, "это не HTTP-прокси"};
        co_return io_error(ec);
    }
    // The read may run past the blank line, and size counts only up to its end. If 50 bytes
    // arrived and size is 39, the last 11 belong to the target and must be saved before head is
    // cut.
    Bytes pending = head.substr(size);
    head.resize(size);
    // "HTTP/1.x NNN ..."
    if (head.size() < 12 || head.compare(0, 7, "HTTP/1.") != 0 || head[8] != ' ') {
        co_return TunnelError{Kind::Protocol, "это не HTTP-прокси"};
    }
    int status = 0;
    // The code sits at positions 9 to 11, after "HTTP/1.x" and a space; the length test above
    // makes these reads valid. For "200" status goes 2, 20, 200.
    for (std::size_t i = 9; i < 12; ++i) {
        if (head[i] < '0' || head[i] > '9')
            co_return TunnelError{Kind::Protocol, "это не HTTP-прокси"};
        status = status * 10 + (head[i] - '0');
    }
    // 407 is the standard answer; some proxies (tinyproxy) send 401 instead.
    if (status == 407 || status == 401) {
        co_return TunnelError{Kind::Auth, proxy.credentials ? std::string(login_refused_text)
                                                            : "прокси требует логин и пароль"};
    }
    if (status < 200 || status > 299) {
        co_return TunnelError{Kind::Target, "прокси ответил кодом " + std::to_string(status)};
    }
    co_return pending;
}

}  // namespace

// Encodes three bytes at a time as four characters of six bits: login "a" with password "b" gives
// "a:b" and so "Basic YTpi". The casts to unsigned char keep bytes above 0x7F from spreading their
// sign into neighbouring bits.
std::string basic_proxy_authorization(const Credentials& credentials) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string plain = credentials.login + ":" + credentials.password;
    std::string out = "Basic ";
    std::size_t i = 0;
    for (; i + 2 < plain.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(plain[i]) << 16) |
                           (static_cast<unsigned char>(plain[i + 1]) << 8) |
                           static_cast<unsigned char>(plain[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte is left over, giving two characters and two padding signs.
    if (i + 1 == plain.size()) {
        const unsigned v = static_cast<unsigned char>(plain[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == plain.size()) {
        // Two bytes are left over: login "a" with an empty password is "a:" and ends as "YTo=".
        const unsigned v = (static_cast<unsigned char>(plain[i]) << 16) |
                           (static_cast<unsigned char>(plain[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// One limit covers the name lookup and all address attempts together. An empty outcome means the
// time ran out; otherwise it holds the connection or its own error, passed on unchanged.
core::Task<core::Result<Tcp::socket, TunnelError>> connect_tcp(core::Clock& clock, std::string host,
                                                               std::uint16_t port) {
    auto attempt = connect_unlimited(std::move(host), port);
    auto outcome = co_await proxy_step_timeout(clock, std::move(attempt));
    if (!outcome)
        co_return TunnelError{TunnelError::Kind::Timeout, std::string(proxy_no_answer_text)};
    co_return std::move(*outcome);
}

namespace {

// Takes proxy and host by value, so they live in this coroutine's frame while the handshakes hold
// references to them across their waits.
core::Task<core::Result<Tunnel, TunnelError>> open_tunnel_unguarded(core::Clock& clock,
                                                                    ProxyAddress proxy,
                                                                    std::string host,
                                                                    std::uint16_t port) {
    // Checked before any connection is made, because the host is later pasted into the HTTP
    // request, where a line break would start a new header.
    if (!plain_host(host)) co_return TunnelError{TunnelError::Kind::Protocol, "неверный адрес"};
    auto connected = co_await connect_tcp(clock, proxy.host, proxy.port);
    if (!connected) co_return std::move(connected).error();
    Tunnel tunnel{std::move(*connected), {}};
    // Starts as success, so the HTTP branch sets it only on failure and otherwise just stores the
    // pending bytes.
    core::Result<void, TunnelError> done;
    switch (proxy.scheme) {
        case ProxyScheme::Socks5:
        case ProxyScheme::Socks5h:
            done = co_await socks5_handshake(tunnel.socket, proxy, host, port,
                                             proxy.scheme == ProxyScheme::Socks5h);
            break;
        case ProxyScheme::Socks4:
        case ProxyScheme::Socks4a:
            done = co_await socks4_handshake(tunnel.socket, proxy, host, port,
                                             proxy.scheme == ProxyScheme::Socks4a);
            break;
        case ProxyScheme::Http: {
            auto pending = co_await http_connect_handshake(tunnel.socket, proxy, host, port);
            if (!pending) {
                done = std::move(pending).error();
            } else {
                tunnel.pending = std::move(*pending);
            }
            break;
        }
    }
    if (!done) co_return std::move(done).error();
    co_return std::move(tunnel);
}

}  // namespace

core::Task<core::Result<Tunnel, TunnelError>> open_tunnel(core::Clock& clock, ProxyAddress proxy,
                                                          std::string host, std::uint16_t port) {
    // Callers race this against a clock, which only works for a step that never throws.
    try {
        // The wait has to be inside the try: handing the inner task on without awaiting it here
        // would let its exceptions pass the catch.
        co_return co_await open_tunnel_unguarded(clock, std::move(proxy), std::move(host), port);
    } catch (const std::exception& failure) {
        co_return TunnelError{TunnelError::Kind::Protocol, failure.what()};
    }
}

core::Task<core::Result<Tcp::socket, std::string>> socks5_check(core::Clock& clock,
                                                                ProxyAddress route,
                                                                std::string host,
                                                                std::uint16_t port) {
    // Callers race this against a clock, which only works for a step that never throws.
    try {
        auto connected = co_await connect_tcp(clock, route.host, route.port);
        if (!connected) co_return std::move(connected).error().text;
        Tcp::socket socket = std::move(*connected);
        // The name is sent to the proxy whatever scheme the route carries. Only the text of a
        // failure is returned, so callers cannot tell its kind.
        auto done = co_await socks5_handshake(socket, route, host, port, true);
        if (!done) co_return std::move(done).error().text;
        co_return std::move(socket);
    } catch (const std::exception& failure) {
        co_return std::string(failure.what());
    }
}

}  // namespace zl::egress
