/*
 * Accepts HTTP clients on a loopback port and turns each accepted CONNECT into a byte tunnel to
 * another loopback server. One loop thread runs it all: a coroutine per connection reads a single
 * request head, picks a status from the script and the target, logs the attempt, answers, and then
 * either ends or splices the two sockets. The script and the log are shared with the callers'
 * threads, so both are touched only under the mutex. Targets should be registered with forward()
 * before a client asks for them, since a target without a match is answered 502.
 */
#include "tools/fakes/kit/connect_proxy.hpp"

#include <openssl/evp.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>

#include "tools/fakes/kit/loop.hpp"
#include "tools/fakes/kit/tunnel_targets.hpp"

namespace zl::fakes {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using detail::tcp;

std::string status_line(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " +
           std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\r\n";
}

}  // namespace

std::string basic_authorization(std::string_view user, std::string_view password) {
    const std::string plain = std::string(user) + ":" + std::string(password);
    // Base64 takes 4 characters per started group of 3 bytes, and EVP_EncodeBlock adds a NUL.
    // "user:pass" is 9 bytes: 4 * (11 / 3) + 1 = 13, that is 12 characters and the NUL.
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size()));
    // The returned length leaves out the NUL, so this cuts it off before it can end up in a header
    // value.
    encoded.resize(static_cast<std::size_t>(n));
    return "Basic " + encoded;
}

// The loop is declared first because the acceptor is built on its io_context and has to be
// destroyed before it.
struct ConnectProxy::Impl {
    detail::LoopThread loop;
    tcp::acceptor acceptor{loop.ioc()};
    std::uint16_t port = 0;
    TunnelTargets targets;

    mutable std::mutex mutex;
    ConnectScript script;
    std::vector<ConnectAttempt> log;

    asio::awaitable<void> accept_loop() {
        for (;;) {
            tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
            detail::no_delay(socket);
            // Each client gets its own coroutine, so a long-lived tunnel does not keep the next
            // client from being accepted.
            asio::co_spawn(loop.ioc(), serve(std::move(socket)), asio::detached);
        }
    }

    // Holds the socket by value for as long as serve_one() uses it by reference; an I/O error ends
    // this one connection and nothing else.
    asio::awaitable<void> serve(tcp::socket socket) {
        try {
            co_await serve_one(socket);
        } catch (const std::exception&) {
        }
    }

    asio::awaitable<void> serve_one(tcp::socket& socket) {
        ConnectScript s;
        {
            std::lock_guard lock(mutex);
            // A copy, so the lock is not held across a co_await. It is taken before the head is
            // read, so a script set after this point does not affect this connection.
            s = script;
        }
        beast::flat_buffer buffer;
        http::request_parser<http::empty_body> parser;
        co_await http::async_read_header(socket, buffer, parser, asio::use_awaitable);
        const auto& message = parser.get();

        ConnectAttempt attempt;
        attempt.target = std::string(message.target());
        if (const auto it = message.find(http::field::proxy_authorization); it != message.end()) {
            attempt.proxy_authorization = std::string(it->value());
        }

        tcp::socket upstream(socket.get_executor());
        int status = 200;
        std::string extra;
        // The order decides what a client sees: with both a required authorization and
        // refuse_status 403, a request without the right header gets 407, and only one with it
        // gets 403.
        if (message.method() != http::verb::connect) {
            status = 405;
        } else if (s.required_authorization &&
                   attempt.proxy_authorization != s.required_authorization) {
            status = 407;
            extra = "Proxy-Authenticate: Basic realm=\"fake\"\r\n";
        } else if (s.refuse_status != 0) {
            status = s.refuse_status;
        } else {
            // The last colon splits the target, so "[::1]:443" gives the host "::1" once the
            // brackets are off, and port 443. Without a colon the whole target is the host and the
            // port is 0.
            const auto colon = attempt.target.rfind(':');
            std::string host = attempt.target.substr(0, colon);
            if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
                host = host.substr(1, host.size() - 2);
            }
            const int port_number =
                colon == std::string::npos ? 0 : std::atoi(attempt.target.c_str() + colon + 1);
            const auto loopback_port = targets.find(host, static_cast<std::uint16_t>(port_number));
            boost::system::error_code ec;
            if (loopback_port) {
                // A failed connect lands in ec instead of throwing, so the client still gets a 502
                // and the attempt is still logged.
                co_await upstream.async_connect(
                    tcp::endpoint(asio::ip::address_v4::loopback(), *loopback_port),
                    asio::redirect_error(asio::use_awaitable, ec));
            }
            if (!loopback_port || ec) {
                status = 502;
            } else {
                detail::no_delay(upstream);
            }
        }
        attempt.status = status;
        {
            // Logged before the answer is written, so a test that has seen the answer will find
            // the attempt in log().
            std::lock_guard lock(mutex);
            log.push_back(attempt);
        }

        std::string answer = status_line(status) + extra;
        // Only refusals carry a length: after a 200 to CONNECT, whatever follows the blank line is
        // tunnel data.
        if (status != 200) answer += "Content-Length: 0\r\nConnection: close\r\n";
        answer += "\r\n";
        co_await asio::async_write(socket, asio::buffer(answer), asio::use_awaitable);
        if (status != 200) co_return;
        // Bytes the client sent past the request head belong to the tunnel.
        if (buffer.size() > 0) {
            co_await asio::async_write(upstream, buffer.data(), asio::use_awaitable);
        }
        // Starts after the early bytes are written, which keeps the client's stream in order.
        co_await detail::splice(socket, upstream);
    }
};

ConnectProxy::ConnectProxy() : impl_(std::make_unique<Impl>()) {
    // The port is bound before the constructor returns, so port() and url() are usable at once.
    impl_->acceptor = detail::loopback_acceptor(impl_->loop.ioc());
    impl_->port = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->loop.ioc(), impl_->accept_loop(), asio::detached);
}

ConnectProxy::~ConnectProxy() {
    // Joins the loop thread while the log, script and mutex still exist; the loop's own destructor
    // would run only after they are gone.
    impl_->loop.stop();
}

std::uint16_t ConnectProxy::port() const {
    return impl_->port;
}

std::string ConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

void ConnectProxy::script(ConnectScript script) {
    std::lock_guard lock(impl_->mutex);
    impl_->script = std::move(script);
}

void ConnectProxy::forward(std::string host, std::uint16_t port, std::uint16_t loopback_port) {
    impl_->targets.forward(std::move(host), port, loopback_port);
}

std::vector<ConnectAttempt> ConnectProxy::log() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

}  // namespace zl::fakes
