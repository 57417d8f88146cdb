/*
 * Accepts loopback connections, reads one HTTP request head from each, picks a next hop and then
 * relays raw bytes until either end breaks or the proxy settings change. A connection runs from
 * the accept loop through head parsing and routing to the relay, on a strand of its own. Telegram
 * hosts take the Telegram route or a direct connection, and the rest go through the account's
 * proxy or are refused. Two process-wide slots behind one mutex hold these proxies. Replacing a
 * value stores it first and gives the change signal second, while a connection notes the signal's
 * generation before it reads a slot, so no tunnel outlives the proxy it was opened with.
 */
#include "egress/forwarder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <mutex>
#include <vector>

#include "core/descriptors.hpp"
#include "egress/upstream.hpp"

namespace zl::egress {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// Completion with a tuple hands errors back as values, so the coroutines below branch on an error
// code instead of catching exceptions.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// Cap of the read buffer, 65,536 bytes. A client that fills it without sending an empty line gets
// a 400.
constexpr std::size_t max_head_bytes = 64 * 1024;
constexpr std::size_t relay_buffer_bytes = 128 * 1024;
constexpr std::uint16_t telegram_port = 443;

constexpr std::string_view status_established = "200 Connection Established";
constexpr std::string_view status_bad_request = "400 Bad Request";
constexpr std::string_view status_forbidden = "403 Forbidden";
constexpr std::string_view status_bad_gateway = "502 Bad Gateway";

constexpr std::array<std::string_view, 5> default_telegram_domains = {
    "telegram.org", "t.me", "telegram.me", "telesco.pe", "fragment.com"};

// Only A to Z change and the locale plays no part. Bytes above 0x7F pass through as they are, so
// the length stays the same.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    return ascii_lower(a) == ascii_lower(b);
}

// Fields keep their order, their duplicates and the spelling of their names, because rewrite_head
// sends them on as they came.
struct RequestHead {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Request line and header fields of a head ending in an empty line.
std::optional<RequestHead> parse_head(std::string_view head) {
    // The target is what lies between the first and the last space of the request line. "GET /a
    // HTTP/1.1" splits into three parts; "GET HTTP/1.1" has a single space, so first equals last
    // and the head is refused.
    RequestHead out;
    std::size_t line_end = head.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    const std::string_view line = head.substr(0, line_end);
    const auto first = line.find(' ');
    const auto last = line.rfind(' ');
    if (first == std::string_view::npos || first == last) return std::nullopt;
    out.method = std::string(line.substr(0, first));
    out.target = std::string(line.substr(first + 1, last - first - 1));
    out.version = std::string(line.substr(last + 1));
    if (out.method.empty() || out.target.empty() || !out.version.starts_with("HTTP/1.")) {
        return std::nullopt;
    }
    // Extra spaces end up inside the target, as in "GET /a b HTTP/1.1" with the target "/a b", and
    // are refused here. The target is later written into a new request line, where a space or
    // control byte would change its meaning.
    for (char c : out.target) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    }
    std::size_t pos = line_end + 2;
    while (pos < head.size()) {
        const auto end = head.find("\r\n", pos);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view field = head.substr(pos, end - pos);
        pos = end + 2;
        if (field.empty()) break;
        // Folded lines are obsolete and a way to smuggle headers past a proxy.
        if (field.front() == ' ' || field.front() == '\t') return std::nullopt;
        // A line without a colon, or with an empty name, refuses the whole head rather than being
        // skipped, so nothing malformed is passed on.
        const auto colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        std::string_view value = field.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        out.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
    }
    return out;
}

struct Authority {
    std::string host;  // without brackets for IPv6
    std::uint16_t port = 0;
};

// The host is copied into request lines and handed to proxy handshakes, so spaces and control
// bytes must not get in. Refusing '@' also keeps a login inside the authority from being taken for
// part of the host.
bool plain_host(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '/' || c == '@' || c == '\\') return false;
    }
    return true;
}

// host:port or [v6]:port, the port required unless a default is given.
std::optional<Authority> parse_authority(std::string_view text,
                                         std::optional<std::uint16_t> default_port) {
    // "[::1]:443" gives the host "::1" and port 443. "example.com" alone takes the default port,
    // or fails when none is given.
    std::string_view host = text;
    std::string_view port_text;
    bool has_port = false;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return std::nullopt;
            port_text = text.substr(close + 2);
            has_port = true;
        }
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
        has_port = true;
        // A second colon means an IPv6 address without brackets, where the last group can't be
        // told from a port: "::1" would split into ":" and "1".
        if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (!plain_host(host)) return std::nullopt;
    std::uint16_t port = 0;
    if (has_port) {
        const auto parsed = parse_proxy_port(port_text);
        if (!parsed) return std::nullopt;
        port = *parsed;
    } else if (default_port) {
        port = *default_port;
    } else {
        return std::nullopt;
    }
    return Authority{std::string(host), port};
}

struct AbsoluteTarget {
    Authority authority;
    std::string path;  // origin-form: path and query, at least "/"
};

// Only the http scheme passes, in any letter case. An origin-form target such as "/a" and an https
// URL both give nothing, which the caller answers with a 400.
std::optional<AbsoluteTarget> parse_absolute_http(std::string_view target) {
    constexpr std::string_view prefix = "http://";
    if (target.size() < prefix.size() || !iequals(target.substr(0, prefix.size()), prefix)) {
        return std::nullopt;
    }
    std::string_view rest = target.substr(prefix.size());
    const auto path_start = rest.find_first_of("/?");
    // With no '/' or '?' path_start is npos, and substr then takes all the rest as the authority.
    const std::string_view authority_text = rest.substr(0, path_start);
    auto authority = parse_authority(authority_text, 80);
    if (!authority) return std::nullopt;
    std::string path =
        path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
    if (path.front() == '?') path.insert(path.begin(), '/');
    return AbsoluteTarget{std::move(*authority), std::move(path)};
}

// The port is written even when it is the default, and an IPv6 host gets its brackets back: "::1"
// with port 80 becomes "[::1]:80".
std::string host_header_value(const Authority& authority) {
    const bool v6 = authority.host.find(':') != std::string::npos;
    return (v6 ? "[" + authority.host + "]" : authority.host) + ":" +
           std::to_string(authority.port);
}

// The head the next hop gets: hop-by-hop and proxy fields dropped, one request per
// connection, our own proxy login for an HTTP upstream.
std::string rewrite_head(const RequestHead& head, const std::string& request_target,
                         const std::optional<Credentials>& upstream_login) {
    // After this head the relay passes bytes without parsing them, so a second request on the same
    // connection would not be rewritten. That is why the client's own connection fields are
    // dropped and "Connection: close" is put at the end.
    std::string out = head.method + " " + request_target + " " + head.version + "\r\n";
    for (const auto& [name, value] : head.headers) {
        if (iequals(name, "Proxy-Connection") || iequals(name, "Proxy-Authorization") ||
            iequals(name, "Connection") || iequals(name, "Keep-Alive")) {
            continue;
        }
        out += name + ": " + value + "\r\n";
    }
    // The client's Proxy-Authorization has been dropped above, so at most one login goes out, and
    // only when the next hop is itself an HTTP proxy.
    if (upstream_login) {
        out += "Proxy-Authorization: " + basic_proxy_authorization(*upstream_login) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    return out;
}

// Write errors are ignored because the connection is over either way. Closing the sending half
// tells the client that nothing follows; the socket itself closes when the caller returns.
core::Task<void> answer(Tcp::socket& client, std::string_view status) {
    const std::string text =
        "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(client, asio::buffer(text), use_tuple);
    boost::system::error_code ignored;
    client.shutdown(Tcp::socket::shutdown_send, ignored);
}

core::Task<bool> write_text(Tcp::socket& socket, const std::string& bytes) {
    // Callers pass leftovers that are often empty. Those count as sent without touching the
    // socket.
    if (bytes.empty()) co_return true;
    auto [ec, written] = co_await asio::async_write(socket, asio::buffer(bytes), use_tuple);
    (void)written;
    co_return !ec;
}

// One direction until its end; at the end of the stream the other side's sending half is
// closed, so a half-close passes through.
core::Task<void> pump_copy(Tcp::socket& from, Tcp::socket& to) {
    // Used when no pipe can be had or a socket can't be made non-blocking. It has the same
    // contract as pump: a normal return at the end of the stream, an exception on any other error.
    std::vector<char> buffer(relay_buffer_bytes);
    for (;;) {
        auto [ec, count] = co_await from.async_read_some(asio::buffer(buffer), use_tuple);
        if (ec) {
            if (ec == asio::error::eof) {
                boost::system::error_code ignored;
                to.shutdown(Tcp::socket::shutdown_send, ignored);
                co_return;
            }
            throw boost::system::system_error(ec);
        }
        auto [write_ec, written] =
            co_await asio::async_write(to, asio::buffer(buffer.data(), count), use_tuple);
        (void)written;
        if (write_ec) throw boost::system::system_error(write_ec);
    }
}

// A pipe for splice(2); both ends closed with it.
struct Pipe {
    // Both ends are set together or stay at -1, so open() needs to look at only one of them.
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int ends[2];
        // The larger size asked for is 128 KiB times 8, or 1 MiB. Its result is ignored: a smaller
        // pipe only means that each splice moves fewer bytes.
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
            read_end = ends[0];
            write_end = ends[1];
            ::fcntl(write_end, F_SETPIPE_SZ, static_cast<int>(relay_buffer_bytes * 8));
        }
    }
    ~Pipe() {
        if (read_end >= 0) ::close(read_end);
        if (write_end >= 0) ::close(write_end);
    }
    // A copy would close the same descriptors twice, and by then the numbers could belong to
    // another connection.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool open() const { return read_end >= 0; }
};

// Call it straight after the failed system call, since another call in between may overwrite
// errno.
[[noreturn]] void throw_errno() {
    throw boost::system::system_error(errno, boost::system::system_category());
}

// The same through a pipe with splice(2): the bytes move inside the kernel, never copied
// out to this process, which keeps a relayed download close to a direct one.
core::Task<void> pump(Tcp::socket& from, Tcp::socket& to) {
    Pipe pipe;
    boost::system::error_code ec;
    // SPLICE_F_NONBLOCK covers only the pipe's side. Without non-blocking descriptors a splice
    // could block on a socket and hold up the thread and the other tasks on it.
    from.native_non_blocking(true, ec);
    if (!ec) to.native_non_blocking(true, ec);
    if (!pipe.open() || ec) {
        co_await pump_copy(from, to);
        co_return;
    }
    constexpr unsigned flags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
    const std::size_t chunk = relay_buffer_bytes * 8;
    for (;;) {
        // The pipe is empty whenever this line runs, because the inner loop drains it first. So
        // EAGAIN here means that the source has no data, and waiting for it to become readable is
        // right; with bytes left in the pipe it could also mean a full pipe.
        const ssize_t got =
            ::splice(from.native_handle(), nullptr, pipe.write_end, nullptr, chunk, flags);
        // Zero is the end of the source's stream. All earlier bytes have already left the pipe, so
        // closing the sending half cuts nothing off.
        if (got == 0) {
            boost::system::error_code ignored;
            to.shutdown(Tcp::socket::shutdown_send, ignored);
            co_return;
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) throw_errno();
            auto [wait_ec] = co_await from.async_wait(Tcp::socket::wait_read, use_tuple);
            if (wait_ec) throw boost::system::system_error(wait_ec);
            continue;
        }
        std::size_t left = static_cast<std::size_t>(got);
        // The target may take less than the pipe holds. With 300,000 bytes read and 100,000
        // accepted, left becomes 200,000 and the loop goes on, waiting for the socket to become
        // writable when it is full.
        while (left > 0) {
            const ssize_t put =
                ::splice(pipe.read_end, nullptr, to.native_handle(), nullptr, left, flags);
            if (put > 0) {
                left -= static_cast<std::size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw_errno();
            auto [wait_ec] = co_await to.async_wait(Tcp::socket::wait_write, use_tuple);
            if (wait_ec) throw boost::system::system_error(wait_ec);
        }
    }
}

// Both directions; a broken one ends the other. Never throws, so that it can race the
// change signal.
core::Task<void> relay_both(Tcp::socket& a, Tcp::socket& b) {
    try {
        // The && operator waits for both directions and cancels the other when one throws. An
        // ordinary end of stream is no exception, so after a half-close the other direction runs
        // on to its own end.
        auto both = pump(a, b) && pump(b, a);
        co_await std::move(both);
    } catch (const std::exception&) {
    }
}

// The global splice(2) is called as ::splice in this namespace because this function hides it.
core::Task<void> splice(Tcp::socket& client, Tcp::socket& upstream, ChangeSignal& signal,
                        std::uint64_t seen) {
    try {
        // The first to finish cancels the other, and the expression completes only when both have
        // stopped. No pump is therefore still using the sockets when they are closed below.
        auto ended = relay_both(client, upstream) || signal.wait_past(seen);
        co_await std::move(ended);
    } catch (const std::exception&) {
    }
    boost::system::error_code ignored;
    client.close(ignored);
    upstream.close(ignored);
}

}  // namespace

bool is_loopback_client(const asio::ip::address& peer) {
    if (peer.is_v4()) return peer.to_v4().is_loopback();
    const auto v6 = peer.to_v6();
    if (v6.is_loopback()) return true;
    if (v6.is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).is_loopback();
    }
    return false;
}

std::span<const std::string_view> telegram_web_domains() {
    return default_telegram_domains;
}

bool is_telegram_host(std::string_view host, std::span<const std::string> domains) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    // Only the host is lower-cased, so the entries in domains must already be lower case and
    // without a trailing dot.
    const std::string lower = ascii_lower(host);
    for (const auto& domain : domains) {
        if (lower == domain) return true;
        // The dot before the suffix keeps lookalikes out. For "web.telegram.org" the byte at 16 -
        // 12 - 1 = 3 is a dot and it matches; for "nottelegram.org" the byte at 15 - 12 - 1 = 2 is
        // a 't' and it does not.
        if (lower.size() > domain.size() && lower.ends_with(domain) &&
            lower[lower.size() - domain.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

LocalForwarder::LocalForwarder(core::Runtime& runtime, ForwarderOptions options)
    : runtime_(runtime), options_(std::move(options)) {
    // The clock and the signal are held as plain pointers and the runtime as a reference, so all
    // three must outlive the forwarder and its connections.
    if (options_.clock == nullptr) options_.clock = &runtime.clock();
    if (options_.signal == nullptr) options_.signal = &proxy_change_signal();
    // An empty list means the defaults, so it can't be used to switch the Telegram rule off.
    if (options_.telegram_domains.empty()) {
        options_.telegram_domains.assign(default_telegram_domains.begin(),
                                         default_telegram_domains.end());
    }
}

core::Task<void> LocalForwarder::serve(std::shared_ptr<LocalForwarder> self,
                                       std::shared_ptr<Tcp::acceptor> acceptor) {
    for (;;) {
        // The accepted socket and its task share one strand. The two relay directions and the
        // change wait therefore never run at the same time, even if the runtime has several
        // threads.
        asio::any_io_executor strand = asio::make_strand(self->runtime_.executor());
        auto [ec, socket] = co_await acceptor->async_accept(strand, use_tuple);
        if (ec) {
            if (!acceptor->is_open() || ec == asio::error::operation_aborted) co_return;
            // An accept error may last, for example when no descriptors are free. Without the
            // pause the loop would spin on it.
            co_await core::sleep_for(*self->options_.clock, std::chrono::milliseconds(50));
            continue;
        }
        core::close_on_exec(socket.native_handle());
        asio::co_spawn(strand, handle(self, std::move(socket)), asio::detached);
    }
}

// The self parameter lives in this coroutine's frame and keeps the object alive while the member
// coroutine, which holds only a plain this, is suspended.
core::Task<void> LocalForwarder::handle(std::shared_ptr<LocalForwarder> self, Tcp::socket client) {
    co_await self->serve_connection(std::move(client));
}

core::Task<void> LocalForwarder::serve_connection(Tcp::socket client) {
    boost::system::error_code ec;
    const auto peer = client.remote_endpoint(ec);
    // Checked before anything is read, and closed without an answer.
    if (ec || !is_loopback_client(peer.address())) {
        client.close(ec);
        co_return;
    }
    client.set_option(Tcp::no_delay(true), ec);

    std::string buffer;
    auto [read_ec, head_size] = co_await asio::async_read_until(
        client, asio::dynamic_buffer(buffer, max_head_bytes), "\r\n\r\n", use_tuple);
    if (read_ec) {
        if (read_ec == asio::error::not_found) co_await answer(client, status_bad_request);
        co_return;
    }
    // The read may go past the empty line: with a head of 200 bytes and 500 in the buffer, 300
    // belong to the tunnel or the request body. The relay reads only from the socket, so these
    // have to be sent on by hand.
    std::string early = buffer.substr(head_size);  // bytes the client sent past its head
    const auto head = parse_head(std::string_view(buffer).substr(0, head_size));
    if (!head) {
        co_await answer(client, status_bad_request);
        co_return;
    }

    ChangeSignal& signal = *options_.signal;
    core::Clock& clock = *options_.clock;
    // Noted before the route is chosen: a change after this point ends the tunnel, so
    // nothing keeps using a proxy that has just been replaced.
    const std::uint64_t seen = signal.generation();

    if (head->method == "CONNECT") {
        // CONNECT has no default port, so a target without one is answered with a 400.
        const auto target = parse_authority(head->target, std::nullopt);
        if (!target) {
            co_await answer(client, status_bad_request);
            co_return;
        }
        std::optional<Tcp::socket> upstream;
        std::string pending;
        if (is_telegram_host(target->host, options_.telegram_domains)) {
            // Both ways out below connect to port 443 only, so another port is refused rather than
            // silently changed.
            if (target->port != telegram_port) {
                co_await answer(client, status_forbidden);
                co_return;
            }
            const auto route = options_.telegram_route ? options_.telegram_route() : std::nullopt;
            if (route) {
                // The whole handshake has the account tunnels' limit: a route proxy that
                // takes the connection and stays silent must not hold the client for ever.
                auto attempt = socks5_check(clock, *route, target->host, telegram_port);
                // There are two layers to check, the result of the time limit and inside it the
                // result of the handshake. If either failed, upstream stays empty and the client
                // gets the 502 below.
                auto opened = co_await proxy_step_timeout(clock, std::move(attempt));
                if (opened && *opened) upstream.emplace(std::move(**opened));
            } else {
                std::optional<Tcp::endpoint> direct;
                if (options_.direct_target)
                    direct = options_.direct_target(target->host, telegram_port);
                std::string host = direct ? direct->address().to_string() : target->host;
                const std::uint16_t port = direct ? direct->port() : telegram_port;
                auto opened = co_await connect_tcp(clock, std::move(host), port);
                if (opened) upstream.emplace(std::move(*opened));
            }
        } else {
            // Read anew for each connection. Without a proxy upstream stays empty and the client
            // gets a 502; there must be no fallback to a direct connection here.
            const auto proxy = options_.account_proxy ? options_.account_proxy() : std::nullopt;
            if (proxy) {
                auto attempt = open_tunnel(clock, *proxy, target->host, target->port);
                auto opened = co_await proxy_step_timeout(clock, std::move(attempt));
                if (opened && *opened) {
                    upstream.emplace(std::move((*opened)->socket));
                    // Bytes that came along with the opened tunnel. They belong to the client and
                    // must reach it before anything the relay reads later.
                    pending = std::move((*opened)->pending);
                }
            }
        }
        if (!upstream) {
            co_await answer(client, status_bad_gateway);
            co_return;
        }
        const std::string established = "HTTP/1.1 " + std::string(status_established) + "\r\n\r\n";
        // The order matters: the client has to see the 200 before any tunnel bytes, and the
        // leftovers of both sides must go out before the relay starts. The first failed write ends
        // the connection.
        if (!co_await write_text(client, established) || !co_await write_text(client, pending) ||
            !co_await write_text(*upstream, early)) {
            co_return;
        }
        co_await splice(client, *upstream, signal, seen);
        co_return;
    }

    // Plain HTTP: one request per connection, in absolute form.
    const auto target = parse_absolute_http(head->target);
    if (!target) {
        co_await answer(client, status_bad_request);
        co_return;
    }
    // Refused on every port, because the code below would send the request through the account's
    // proxy.
    if (is_telegram_host(target->authority.host, options_.telegram_domains)) {
        co_await answer(client, status_forbidden);
        co_return;
    }
    const auto proxy = options_.account_proxy ? options_.account_proxy() : std::nullopt;
    if (!proxy) {
        co_await answer(client, status_bad_gateway);
        co_return;
    }
    std::optional<Tcp::socket> upstream;
    std::string outgoing;
    std::string pending;
    if (proxy->scheme == ProxyScheme::Http) {
        // An HTTP proxy takes the absolute form itself; many refuse CONNECT to port 80.
        auto connected = co_await connect_tcp(clock, proxy->host, proxy->port);
        if (connected) upstream.emplace(std::move(*connected));
        outgoing =
            rewrite_head(*head, "http://" + host_header_value(target->authority) + target->path,
                         proxy->credentials);
    } else {
        auto attempt = open_tunnel(clock, *proxy, target->authority.host, target->authority.port);
        auto opened = co_await proxy_step_timeout(clock, std::move(attempt));
        if (opened && *opened) {
            upstream.emplace(std::move((*opened)->socket));
            pending = std::move((*opened)->pending);
        }
        // Through a tunnel the head reaches the web server itself, so it carries only the path,
        // and the proxy's login must not be in it.
        outgoing = rewrite_head(*head, target->path, std::nullopt);
    }
    if (!upstream) {
        co_await answer(client, status_bad_gateway);
        co_return;
    }
    // Any early bytes are the start of the request body, so they follow the rewritten head
    // directly.
    if (!co_await write_text(*upstream, outgoing + early) ||
        !co_await write_text(client, pending)) {
        co_return;
    }
    co_await splice(client, *upstream, signal, seen);
}

std::optional<Tcp::acceptor> bind_loopback_listener(const asio::any_io_executor& executor) {
    boost::system::error_code ec;
    Tcp::resolver resolver(executor);
    // Port "0" leaves the choice of a free port to the system.
    const auto results = resolver.resolve("127.0.0.1", "0", ec);
    if (ec) return std::nullopt;
    for (const auto& entry : results) {
        Tcp::acceptor acceptor(executor);
        acceptor.open(entry.endpoint().protocol(), ec);
        if (ec) continue;
        core::close_on_exec(acceptor.native_handle());
        acceptor.bind(entry.endpoint(), ec);
        // Each step runs only if the one before left no error, so an acceptor is returned only
        // when it is bound, listening, non-blocking and able to tell its port.
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) acceptor.non_blocking(true, ec);
        if (!ec) {
            acceptor.local_endpoint(ec);
            if (!ec) return acceptor;
        }
        acceptor.close(ec);
    }
    return std::nullopt;
}

namespace {

// Zero stands for no forwarder yet, which a bound listener's port can't be.
std::atomic<std::uint32_t> forwarder_port_cell{0};

struct Slots {
    std::mutex mutex;
    std::optional<ProxyAddress> account;
    std::optional<ProxyAddress> telegram;
};

// Built on first use, which the language makes thread-safe, so it doesn't depend on the order of
// static initialisation.
Slots& slots() {
    static Slots held;
    return held;
}

// Setting an equal value returns false and gives no signal, so running tunnels stay up. Both slots
// share one signal, so changing either ends the tunnels of both kinds.
bool replace_slot(std::optional<ProxyAddress> Slots::*slot, std::optional<ProxyAddress> value) {
    bool changed = false;
    {
        std::lock_guard lock(slots().mutex);
        auto& held = slots().*slot;
        changed = held != value;
        // The value must be in place before the signal is given. A connection that notes the new
        // generation then reads the new proxy, and one that read the old proxy noted an older
        // generation and is ended.
        held = std::move(value);
    }
    // After the lock: waking the tunnels is no work for under it.
    if (changed) proxy_change_signal().give();
    return changed;
}

// Returns a copy made under the lock, so callers can use it across suspensions while the slot
// changes.
std::optional<ProxyAddress> read_slot(std::optional<ProxyAddress> Slots::*slot) {
    std::lock_guard lock(slots().mutex);
    return slots().*slot;
}

}  // namespace

void serve_local_forwarder(core::Runtime& runtime, Tcp::acceptor acceptor) {
    ForwarderOptions options;
    // The slots are read through these calls for each connection, so a new proxy applies to the
    // next connection without restarting the listener.
    options.account_proxy = [] { return account_proxy(); };
    options.telegram_route = [] { return get_telegram_proxy_route(); };
    auto forwarder = std::make_shared<LocalForwarder>(runtime, std::move(options));
    auto held = std::make_shared<Tcp::acceptor>(std::move(acceptor));
    core::spawn(runtime, LocalForwarder::serve(std::move(forwarder), std::move(held)));
}

bool start_local_forwarder(core::Runtime& runtime) {
    auto acceptor = bind_loopback_listener(runtime.executor());
    if (!acceptor) return false;
    boost::system::error_code ec;
    const auto port = acceptor->local_endpoint(ec).port();
    if (ec) return false;
    std::uint32_t empty = 0;
    // Stored only while the cell is still 0, so a later start leaves the first port in place. The
    // socket is already listening by now, so clients that see the port can connect before the
    // accept loop runs.
    forwarder_port_cell.compare_exchange_strong(empty, port);
    serve_local_forwarder(runtime, std::move(*acceptor));
    return true;
}

std::optional<std::uint16_t> local_forwarder_port() {
    const auto port = forwarder_port_cell.load();
    if (port == 0) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::string local_proxy_address() {
    const auto port = local_forwarder_port();
    return "http://127.0.0.1:" + std::to_string(port ? *port : 9);
}

std::string local_proxy_url() {
    const std::string address = local_proxy_address();
    constexpr std::string_view prefix = "http://";
    if (address.starts_with(prefix) &&
        parse_authority(address.substr(prefix.size()), std::nullopt)) {
        return address;
    }
    return "http://127.0.0.1:9";
}

bool set_account_proxy(std::optional<ProxyAddress> proxy) {
    return replace_slot(&Slots::account, std::move(proxy));
}

std::optional<ProxyAddress> account_proxy() {
    return read_slot(&Slots::account);
}

std::optional<std::string> usable_proxy_url() {
    const auto proxy = account_proxy();
    if (!proxy) return std::nullopt;
    // The URL is built from a copy after the lock is released, and it includes the login if there
    // is one, so take care where it is written.
    return proxy->url();
}

bool set_telegram_proxy_route(std::optional<ProxyAddress> route) {
    return replace_slot(&Slots::telegram, std::move(route));
}

std::optional<ProxyAddress> get_telegram_proxy_route() {
    return read_slot(&Slots::telegram);
}

}  // namespace zl::egress
