/*
 * Runs a scripted SOCKS5 and SOCKS4/4a proxy for tests on an event loop. The accept loop starts
 * one coroutine per connection; its first byte picks the protocol, and the conversation then works
 * from its own copy of the script while it fills in one log entry. A granted request is routed
 * through the tunnel targets to a loopback port, and bytes are then spliced between client and
 * upstream. The script and the log are shared between the test's calls and the coroutines, so both
 * are touched only under the mutex. Routes and script must be set before the client connects to
 * affect that conversation reliably.
 */
#include "tools/fakes/kit/socks5_server.hpp"

#include <mutex>

#include "tools/fakes/kit/loop.hpp"
#include "tools/fakes/kit/tunnel_targets.hpp"

namespace zl::fakes {
namespace {

namespace asio = boost::asio;
using detail::tcp;

// Gives exactly n bytes or throws: an early end of stream surfaces as an exception, which serve()
// turns into a closed connection. Zero is valid, for example for an empty user name, and reads
// nothing.
asio::awaitable<std::string> read_exact(tcp::socket& socket, std::size_t n) {
    std::string out(n, '\0');
    if (n > 0) co_await asio::async_read(socket, asio::buffer(out), asio::use_awaitable);
    co_return out;
}

asio::awaitable<std::uint8_t> read_byte(tcp::socket& socket) {
    const auto one = co_await read_exact(socket, 1);
    co_return static_cast<std::uint8_t>(one[0]);
}

// Consumes the terminating NUL but leaves it out of the result. A field of 1024 characters is
// accepted; the 1025th throws, so a client that never sends the NUL cannot grow the string without
// end.
asio::awaitable<std::string> read_until_nul(tcp::socket& socket) {
    std::string out;
    for (;;) {
        const auto c = co_await read_byte(socket);
        if (c == 0) co_return out;
        out.push_back(static_cast<char>(c));
        if (out.size() > 1024) throw std::runtime_error("SOCKS4 field too long");
    }
}

// Network byte order: bytes 0x01 0xBB give 0x01BB = 443. The casts to unsigned come before the
// shift because a plain char of 0x80 or more may be negative and would spread its sign bits into
// the result. The argument must hold at least two bytes.
std::uint16_t read_port(const std::string& two) {
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(two[0]) << 8) |
                                      static_cast<std::uint8_t>(two[1]));
}

// Builds version, code, reserved byte, address type, bound address and a zero port. The address
// has the length its type demands: type 3 gives a length byte of 9 and "localhost" (16 bytes in
// all), type 4 gives ::1 (22 bytes), and other values get four zero bytes (10 bytes).
std::string socks5_reply(std::uint8_t code, std::uint8_t address_type) {
    std::string out{'\x05', static_cast<char>(code), '\x00', static_cast<char>(address_type)};
    if (address_type == 3) {
        out += '\x09';
        out += "localhost";
    } else if (address_type == 4) {
        out += std::string(15, '\0');
        out += '\x01';
    } else {
        out += std::string(4, '\0');
    }
    out += std::string(2, '\0');
    return out;
}

}  // namespace

struct Socks5Server::Impl {
    // Declared first because the acceptor is built from its context, and so that it is destroyed
    // after the acceptor.
    detail::LoopThread loop;
    tcp::acceptor acceptor{loop.ioc()};
    std::uint16_t port = 0;
    TunnelTargets targets;

    mutable std::mutex mutex;
    Socks5Script script;
    std::vector<SocksAttempt> log;

    // Returns a copy, so a conversation keeps one consistent script even if the test installs
    // another one halfway through.
    Socks5Script current_script() const {
        std::lock_guard lock(mutex);
        return script;
    }

    // Each attempt is logged at once and updated as the conversation goes on.
    std::size_t start_attempt() {
        std::lock_guard lock(mutex);
        log.emplace_back();
        return log.size() - 1;
    }

    template <class F>
    void update(std::size_t index, F&& change) {
        // Entries are addressed by index, not by reference, because another conversation may
        // append to the vector and move its elements. Entries are not removed, so an index stays
        // valid.
        std::lock_guard lock(mutex);
        change(log[index]);
    }

    asio::awaitable<void> accept_loop() {
        for (;;) {
            tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
            detail::no_delay(socket);
            // Spawned rather than awaited, so a long tunnel does not hold up the next client. The
            // coroutine owns the socket, which closes when serve() ends.
            asio::co_spawn(loop.ioc(), serve(std::move(socket)), asio::detached);
        }
    }

    // An unknown version byte closes the connection without a log entry. Exceptions from reads and
    // writes end the conversation quietly; the log keeps what was recorded up to then.
    asio::awaitable<void> serve(tcp::socket socket) {
        try {
            const auto version = co_await read_byte(socket);
            if (version == 4) {
                co_await serve_socks4(socket);
            } else if (version == 5) {
                co_await serve_socks5(socket);
            }
        } catch (const std::exception&) {
        }
    }

    // Connects to where the target is routed; gives the reply code on failure.
    asio::awaitable<std::uint8_t> open_tunnel(tcp::socket& upstream, const std::string& host,
                                              std::uint16_t port) {
        // The requested host is never resolved or contacted. No route gives 4 (host unreachable),
        // a failed loopback connect gives 5 (connection refused), and 0 means that upstream is
        // connected.
        const auto loopback_port = targets.find(host, port);
        if (!loopback_port) co_return 4;
        boost::system::error_code ec;
        co_await upstream.async_connect(
            tcp::endpoint(asio::ip::address_v4::loopback(), *loopback_port),
            asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return 5;
        detail::no_delay(upstream);
        co_return 0;
    }

    asio::awaitable<void> serve_socks5(tcp::socket& socket) {
        const Socks5Script s = current_script();
        const auto index = start_attempt();
        const auto count = co_await read_byte(socket);
        const auto methods = co_await read_exact(socket, count);
        update(index, [&](SocksAttempt& a) {
            a.version = 5;
            a.methods.assign(methods.begin(), methods.end());
        });
        if (s.close_at == Socks5Script::CloseAt::Greeting) co_return;

        const bool offers_none = methods.find('\x00') != std::string::npos;
        const bool offers_password = methods.find('\x02') != std::string::npos;
        // 0xFF means that no offered method is acceptable. With credentials set only method 2 will
        // do; without them method 0 is preferred, and a client offering just method 2 may log in
        // with any name and password.
        std::uint8_t method = 0xFF;
        if (s.credentials) {
            if (offers_password) method = 2;
        } else if (offers_none) {
            method = 0;
        } else if (offers_password) {
            method = 2;
        }
        // The override is sent even if the client did not offer that method. Anything but 2 and
        // 0xFF goes straight on to the request.
        if (s.method_reply) method = *s.method_reply;
        const std::string choice{'\x05', static_cast<char>(method)};
        co_await asio::async_write(socket, asio::buffer(choice), asio::use_awaitable);
        if (method == 0xFF) co_return;

        if (method == 2) {
            co_await read_byte(socket);  // sub-negotiation version
            // The inner read takes the length byte, the outer one that many characters, so each
            // field holds 0 to 255 bytes.
            const auto user = co_await read_exact(socket, co_await read_byte(socket));
            const auto password = co_await read_exact(socket, co_await read_byte(socket));
            update(index, [&](SocksAttempt& a) {
                a.username = user;
                a.password = password;
            });
            // Reached only when method 2 was chosen; otherwise the Auth stage does not occur and
            // this setting has no effect.
            if (s.close_at == Socks5Script::CloseAt::Auth) co_return;
            std::uint8_t status = 0;
            if (s.credentials &&
                (s.credentials->first != user || s.credentials->second != password)) {
                status = 1;
            }
            if (s.auth_status) status = *s.auth_status;
            const std::string answer{'\x01', static_cast<char>(status)};
            co_await asio::async_write(socket, asio::buffer(answer), asio::use_awaitable);
            if (status != 0) co_return;
        }

        // Version, command, reserved byte and address type; only the second and fourth are looked
        // at.
        const auto head = co_await read_exact(socket, 4);
        const auto command = static_cast<std::uint8_t>(head[1]);
        const auto address_type = static_cast<std::uint8_t>(head[3]);
        std::string host;
        if (address_type == 1) {
            const auto raw = co_await read_exact(socket, 4);
            asio::ip::address_v4::bytes_type bytes;
            std::copy(raw.begin(), raw.end(), bytes.begin());
            host = asio::ip::address_v4(bytes).to_string();
        } else if (address_type == 3) {
            host = co_await read_exact(socket, co_await read_byte(socket));
        } else if (address_type == 4) {
            const auto raw = co_await read_exact(socket, 16);
            asio::ip::address_v6::bytes_type bytes;
            std::copy(raw.begin(), raw.end(), bytes.begin());
            host = asio::ip::address_v6(bytes).to_string();
        } else {
            co_return;
        }
        const auto port = read_port(co_await read_exact(socket, 2));
        update(index, [&](SocksAttempt& a) {
            a.command = command;
            a.address_type = address_type;
            a.host = host;
            a.port = port;
        });
        if (s.close_at == Socks5Script::CloseAt::Request) co_return;
        // Raw bytes replace both reply and tunnel, and the logged reply stays at 0xFF.
        if (s.raw_reply) {
            co_await asio::async_write(socket, asio::buffer(*s.raw_reply), asio::use_awaitable);
            co_return;
        }

        tcp::socket upstream(socket.get_executor());
        std::uint8_t reply = s.reply_code;
        // Command 1 is CONNECT; others get 7 (command not supported). A scripted failure code
        // takes precedence and no connection is tried.
        if (reply == 0 && command != 1) reply = 7;
        if (reply == 0) reply = co_await open_tunnel(upstream, host, port);
        // Logged before it is sent, so a client that has seen the answer also finds it in log().
        update(index, [&](SocksAttempt& a) { a.reply = reply; });
        const auto answer = socks5_reply(reply, s.reply_address_type);
        co_await asio::async_write(socket, asio::buffer(answer), asio::use_awaitable);
        if (reply != 0) co_return;
        co_await detail::splice(socket, upstream);
    }

    asio::awaitable<void> serve_socks4(tcp::socket& socket) {
        const Socks5Script s = current_script();
        const auto index = start_attempt();
        const auto head = co_await read_exact(socket, 7);  // command, port, address
        const auto command = static_cast<std::uint8_t>(head[0]);
        const auto port = read_port(head.substr(1, 2));
        const auto user = co_await read_until_nul(socket);
        // Points into head, which must stay alive while the address is read.
        const auto* ip = reinterpret_cast<const unsigned char*>(head.data() + 3);
        std::string host;
        std::uint8_t address_type = 1;
        if (ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] != 0) {
            host = co_await read_until_nul(socket);
            address_type = 3;
        } else {
            host = std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." +
                   std::to_string(ip[2]) + "." + std::to_string(ip[3]);
        }
        update(index, [&](SocksAttempt& a) {
            a.version = 4;
            a.username = user;
            a.command = command;
            a.address_type = address_type;
            a.host = host;
            a.port = port;
        });
        // SOCKS4 has a single client message, so any close stage ends the conversation here.
        if (s.close_at != Socks5Script::CloseAt::Never) co_return;

        tcp::socket upstream(socket.get_executor());
        std::uint8_t code = s.reply_code;
        if (code == 0 && command != 1) code = 7;
        if (code == 0) code = co_await open_tunnel(upstream, host, port);
        update(index, [&](SocksAttempt& a) { a.reply = code; });
        // The wire carries only 0x5A (granted) or 0x5B (rejected), while the log keeps the finer
        // code: a missing route is logged as 4 and sent as 0x5B. The port and address are echoed
        // from the request.
        const std::string answer{'\x00',  static_cast<char>(code == 0 ? 0x5A : 0x5B),
                                 head[1], head[2],
                                 head[3], head[4],
                                 head[5], head[6]};
        co_await asio::async_write(socket, asio::buffer(answer), asio::use_awaitable);
        if (code != 0) co_return;
        co_await detail::splice(socket, upstream);
    }
};

Socks5Server::Socks5Server() : impl_(std::make_unique<Impl>()) {
    impl_->acceptor = detail::loopback_acceptor(impl_->loop.ioc());
    // Stored before the accept loop starts and not changed afterwards, so port() needs no lock.
    impl_->port = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->loop.ioc(), impl_->accept_loop(), asio::detached);
}

Socks5Server::~Socks5Server() {
    // The coroutines use Impl through a plain pointer, so the loop is stopped before its members
    // go away.
    impl_->loop.stop();
}

std::uint16_t Socks5Server::port() const {
    return impl_->port;
}

std::string Socks5Server::url(std::string_view scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port());
}

// Applies to conversations that begin later; running ones keep their copy.
void Socks5Server::script(Socks5Script script) {
    std::lock_guard lock(impl_->mutex);
    impl_->script = std::move(script);
}

void Socks5Server::forward(std::string host, std::uint16_t port, std::uint16_t loopback_port) {
    impl_->targets.forward(std::move(host), port, loopback_port);
}

std::vector<SocksAttempt> Socks5Server::log() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

}  // namespace zl::fakes
