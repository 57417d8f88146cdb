/*
 * Serves scripted HTTP/1.1 answers on a loopback port, plain or over TLS. One loop thread accepts
 * connections and runs a coroutine for each, which reads a request, logs it, finds a handler and
 * writes the response with the delays, chunking, dripping or abrupt close it asks for, then waits
 * for the next request if the connection is kept. Routes, fallback, log and connection count are
 * shared with the callers' threads under one mutex, which is released before a handler runs.
 * stop() joins the loop thread, and after it no handler can be running.
 */
#include "tools/fakes/kit/http_server.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>

#include "tools/fakes/kit/loop.hpp"
#include "tools/fakes/kit/test_ca.hpp"

namespace zl::fakes {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using detail::tcp;

// Folds ASCII letters only, whatever the locale, which is enough for header names.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Appends to out, so several Cookie headers add up in order. "a=1; b; c=x=y" gives a with "1", b
// with an empty value and c with "x=y", since only the first "=" splits.
void parse_cookie_header(std::string_view value, HeaderList& out) {
    while (!value.empty()) {
        const auto semi = value.find(';');
        const auto part = trim_spaces(value.substr(0, semi));
        if (!part.empty()) {
            const auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                out.emplace_back(std::string(part), "");
            } else {
                out.emplace_back(std::string(trim_spaces(part.substr(0, eq))),
                                 std::string(trim_spaces(part.substr(eq + 1))));
            }
        }
        // Needed for the last part: npos + 1 wraps to 0, so nothing would be removed and the loop
        // would never end.
        if (semi == std::string_view::npos) break;
        value.remove_prefix(semi + 1);
    }
}

bool has_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (iequals(n, name)) return true;
    }
    return false;
}

// Each framing header is added only when the response does not set it itself, so a test can script
// its own, even a Content-Length that does not fit the body.
std::string head_bytes(const Response& response, bool close) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
    head += std::string(http::obsolete_reason(static_cast<http::status>(response.status)));
    head += "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (response.chunked) {
        if (!has_header(response.headers, "Transfer-Encoding")) {
            head += "Transfer-Encoding: chunked\r\n";
        }
    } else if (!has_header(response.headers, "Content-Length")) {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    if (close && !has_header(response.headers, "Connection")) head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

std::string hex(std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Runs at least once so that 0 gives "0". For 26 it puts in "a" (26 % 16 = 10), then "1"
    // before it: "1a".
    do {
        out.insert(out.begin(), digits[n % 16]);
        n /= 16;
    } while (n != 0);
    return out;
}

// The body as the pieces that go out one write at a time.
std::vector<std::string> body_pieces(const Response& response) {
    std::vector<std::string> pieces;
    const std::string& body = response.body;
    const bool drip = response.drip_interval.count() > 0;
    if (response.chunked) {
        // A chunk size of 0 would never move the loop forward, so it counts as 1.
        const std::size_t step = std::max<std::size_t>(1, response.chunk_size);
        std::string pending;
        for (std::size_t at = 0; at < body.size(); at += step) {
            const auto part = body.substr(at, step);
            // "hello" in chunks of 2 becomes 2\r\nhe\r\n, 2\r\nll\r\n and 1\r\no\r\n.
            pending += hex(part.size()) + "\r\n" + part + "\r\n";
            // When dripping, each chunk is a piece of its own; otherwise they all gather in
            // pending and go out in one write. A moved-from string has no specified content, hence
            // the clear().
            if (drip) pieces.push_back(std::move(pending)), pending.clear();
        }
        // The zero chunk ends the body, and an empty chunked body consists of it alone.
        pending += "0\r\n\r\n";
        pieces.push_back(std::move(pending));
    } else if (drip) {
        const std::size_t step = std::max<std::size_t>(1, response.drip_bytes);
        for (std::size_t at = 0; at < body.size(); at += step)
            pieces.push_back(body.substr(at, step));
    } else if (!body.empty()) {
        pieces.push_back(body);
    }
    return pieces;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (iequals(n, name)) return v;
    }
    return std::nullopt;
}

std::optional<std::string> Request::cookie(std::string_view name) const {
    // Unlike header names, cookie names are compared exactly, case included. The first one with
    // the name wins.
    for (const auto& [n, v] : cookies) {
        if (n == name) return v;
    }
    return std::nullopt;
}

Response Response::text(int status, std::string body, std::string content_type) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", std::move(content_type));
    return response;
}

Response Response::redirect(int status, std::string location) {
    Response response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

// Adds without replacing, so calling it twice with "Set-Cookie" sends two headers. It returns a
// reference to this object: copy the result when chaining on a temporary.
Response& Response::with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

struct HttpServer::Impl {
    struct Route {
        std::string method;
        std::string path;
        Handler handler;
    };

    // Declared first so it is destroyed last, after everything parked on it.
    detail::LoopThread loop;
    bool tls = false;
    std::unique_ptr<asio::ssl::context> ssl;
    tcp::acceptor acceptor{loop.ioc()};
    std::uint16_t port = 0;

    // Guards the routes, fallback, log and connection count. The fields above are set in the
    // constructor before accepting starts, so they are read without it.
    mutable std::mutex mutex;
    std::vector<Route> routes;
    Handler fallback;
    std::vector<Request> log;
    std::size_t connections = 0;

    Response dispatch(const Request& request) {
        // The handler is copied out and called without the lock, so it may itself call log() or
        // route() on this server; the mutex is not recursive.
        Handler handler;
        {
            std::lock_guard lock(mutex);
            // Goes from the newest route back, which lets a test override a route by adding it
            // again.
            for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                if (it->method != "*" && it->method != request.method) continue;
                const bool prefix = !it->path.empty() && it->path.back() == '*';
                const bool match = prefix ? request.path.compare(0, it->path.size() - 1, it->path,
                                                                 0, it->path.size() - 1) == 0
                                          : request.path == it->path;
                if (match) {
                    handler = it->handler;
                    break;
                }
            }
            if (!handler) handler = fallback;
        }
        if (!handler) return Response::text(404, "not found");
        try {
            // Runs on the loop thread, so a handler that blocks holds up all connections. Use
            // Response::delay or hold to make only one client wait.
            return handler(request);
        } catch (const std::exception& e) {
            return Response::text(500, e.what());
        }
    }

    asio::awaitable<void> accept_loop() {
        for (;;) {
            tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
            detail::no_delay(socket);
            {
                std::lock_guard lock(mutex);
                // Counted before the TLS handshake, which happens later in serve().
                ++connections;
            }
            asio::co_spawn(loop.ioc(), serve(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        try {
            if (tls) {
                asio::ssl::stream<tcp::socket> stream(std::move(socket), *ssl);
                co_await stream.async_handshake(asio::ssl::stream_base::server,
                                                asio::use_awaitable);
                // The second argument is the TCP socket below TLS, which lets session() cut the
                // connection without a TLS goodbye. Without TLS both arguments are the same
                // socket.
                co_await session(stream, stream.next_layer());
            } else {
                co_await session(socket, socket);
            }
        } catch (const std::exception&) {
            // The client went away or spoke nonsense; nothing to answer.
        }
    }

    template <class Stream>
    asio::awaitable<void> session(Stream& stream, tcp::socket& raw) {
        // Lives across requests because a read may take in the start of the next one; those bytes
        // must still be there on the next turn.
        beast::flat_buffer buffer;
        for (;;) {
            // A parser handles one message, so each request needs a new one.
            http::request_parser<http::string_body> parser;
            // Beast's own limit for requests is 1 MiB; this raises it to 64 MiB. A larger body
            // makes the read fail, and the connection ends without an answer.
            parser.body_limit(64 * 1024 * 1024);
            // Also the usual way out: when the client closes a kept connection, this throws and
            // serve() ends quietly.
            co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
            const auto& message = parser.get();

            Request request;
            request.method = std::string(message.method_string());
            request.target = std::string(message.target());
            const auto question = request.target.find('?');
            // Splits at the first "?": "/a?x=1?y" gives the path "/a" and the query "x=1?y".
            // Without one, the whole target is the path. Nothing is percent-decoded.
            request.path = request.target.substr(0, question);
            if (question != std::string::npos) request.query = request.target.substr(question + 1);
            for (const auto& field : message) {
                request.headers.emplace_back(std::string(field.name_string()),
                                             std::string(field.value()));
                if (iequals(field.name_string(), "Cookie")) {
                    parse_cookie_header(field.value(), request.cookies);
                }
            }
            request.body = message.body();
            request.tls = tls;
            const bool keep_alive = message.keep_alive();
            {
                std::lock_guard lock(mutex);
                // Logged before dispatch, so requests that are later dropped, delayed or unmatched
                // are in the log too.
                log.push_back(request);
            }

            const Response response = dispatch(request);
            auto executor = co_await asio::this_coro::executor;
            // Delay and hold come before drop and raw, so those can be made to wait as well. The
            // timer suspends this connection alone.
            if (response.delay.count() > 0) {
                asio::steady_timer timer(executor, response.delay);
                co_await timer.async_wait(asio::use_awaitable);
            }
            // Asked every 5 ms on the loop thread, so hold must return quickly and be able to read
            // its state from that thread.
            while (response.hold && !response.hold()) {
                asio::steady_timer timer(executor, std::chrono::milliseconds(5));
                co_await timer.async_wait(asio::use_awaitable);
            }
            if (response.drop) {
                raw.close();
                co_return;
            }
            // The bytes replace head and body entirely, so status and headers are ignored. The
            // connection is closed afterwards, as the client may have no other way to tell where
            // the answer ends.
            if (response.raw) {
                co_await asio::async_write(stream, asio::buffer(*response.raw),
                                           asio::use_awaitable);
                raw.close();
                co_return;
            }
            // Either side can end the connection: the response by its flag, or the client by its
            // version or Connection header.
            const bool close = response.close || !keep_alive;
            const std::string head = head_bytes(response, close);
            co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);
            // HEAD gets the same head as GET, Content-Length included, but no body; a client would
            // take extra bytes for the next answer.
            if (request.method != "HEAD") {
                for (const auto& piece : body_pieces(response)) {
                    // The pause comes before each piece, the first included, so the head arrives
                    // alone. Three bytes at drip_bytes 1 and 100 ms take at least 300 ms.
                    if (response.drip_interval.count() > 0) {
                        asio::steady_timer timer(executor, response.drip_interval);
                        co_await timer.async_wait(asio::use_awaitable);
                    }
                    co_await asio::async_write(stream, asio::buffer(piece), asio::use_awaitable);
                }
            }
            if (close) {
                // Errors are ignored because the client may have closed first.
                boost::system::error_code ignored;
                raw.shutdown(tcp::socket::shutdown_send, ignored);
                raw.close(ignored);
                co_return;
            }
        }
    }
};

HttpServer::HttpServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->tls = options.tls;
    // The TLS context must be complete before the accept loop starts, since serve() uses it for
    // each new connection.
    if (options.tls) {
        const auto key = test_ca().issue(options.host_names);
        impl_->ssl = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        impl_->ssl->use_certificate_chain(asio::buffer(key.cert_pem));
        impl_->ssl->use_private_key(asio::buffer(key.key_pem), asio::ssl::context::pem);
    }
    impl_->acceptor = detail::loopback_acceptor(impl_->loop.ioc());
    // Port 0 was asked for, so the real number is known only after binding. It is kept in a field
    // so that port() still works after stop() closes the acceptor.
    impl_->port = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->loop.ioc(), impl_->accept_loop(), asio::detached);
}

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::stop() {
    // Calling stop() again is harmless, as the destructor does after an explicit stop: the thread
    // is no longer joinable. It must not be called from a handler, where the loop thread would be
    // joining itself.
    impl_->loop.stop();
    // The loop's thread is gone: the acceptor is this thread's alone now.
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
}

std::uint16_t HttpServer::port() const {
    return impl_->port;
}

bool HttpServer::tls() const {
    return impl_->tls;
}

std::string HttpServer::base_url() const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

std::string HttpServer::url(std::string_view path_and_query) const {
    std::string out = base_url();
    // Both "" and "a?b" get the missing slash, giving a URL ending in "/" and "/a?b".
    if (path_and_query.empty() || path_and_query.front() != '/') out += '/';
    out += path_and_query;
    return out;
}

void HttpServer::route(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Can be called while serving; the route counts from the next dispatch on.
    impl_->routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

void HttpServer::route(std::string method, std::string path, Response fixed) {
    // The handler keeps its own copy and returns a fresh one per request, so changing the original
    // response later has no effect.
    route(std::move(method), std::move(path), [fixed](const Request&) { return fixed; });
}

void HttpServer::fallback(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // An empty handler brings back the default 404.
    impl_->fallback = std::move(handler);
}

std::vector<Request> HttpServer::log() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so the caller can go through it while new requests are still being logged.
    return impl_->log;
}

std::size_t HttpServer::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log.size();
}

void HttpServer::clear_log() {
    std::lock_guard lock(impl_->mutex);
    // Leaves the connection count alone, so connection_count() keeps counting from the start of
    // the server.
    impl_->log.clear();
}

std::size_t HttpServer::connection_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

}  // namespace zl::fakes
