#include "desktop/bridge/browser_mode.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include "core/descriptors.hpp"
#include "core/runtime.hpp"
#include "desktop/bridge/browser_events.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/bridge/embedded_ui.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"

namespace zl::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;
using namespace browser_http;

namespace {

// Below this many connections the limit never shrinks, however short of descriptors.
constexpr std::size_t min_connections = 16;
// A body from this size on is followed by handing its freed memory back to the system.
constexpr std::size_t large_body_bytes = 1024 * 1024;
// Descriptors that must stay free before a lowered connection limit climbs again: one, so
// the next accept still gets its socket. Keeping more back would hold the limit below what
// the descriptors allow for good once the connections alone come near the system's limit.
constexpr int spare_descriptors = 1;
// After a refusal, how long and how much of the rest of a request is read and dropped.
constexpr auto drain_time = std::chrono::seconds(1);
constexpr std::size_t max_drained_bytes = 4 * 1024 * 1024;

// True when the process could open `count` more descriptors right now (tried by copying
// `fd` and closing the copies again).
bool descriptors_to_spare(int fd, int count) {
    std::vector<int> copies;
    copies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) break;
        copies.push_back(copy);
    }
    for (const int copy : copies) ::close(copy);
    return copies.size() == static_cast<std::size_t>(count);
}

// A head the parser refused for what it says (a length beside chunked coding, a broken
// field or request line), as against a connection that ended or went quiet: the client is
// told, not left waiting.
bool is_malformed_head(const beast::error_code& ec) {
    if (!ec || ec.category() != http::make_error_code(http::error::bad_method).category()) {
        return false;
    }
    return ec != http::error::end_of_stream && ec != http::error::partial_message &&
           ec != http::error::need_more && ec != http::error::short_read;
}

// Sends a refusal and ends the connection; the request's body, if any, stays unread.
Task<void> refuse(beast::tcp_stream& stream, Response answer, const BridgeLimits& limits) {
    stream.expires_after(limits.body_time);
    auto [write_error, written] =
        co_await http::async_write(stream, answer, asio::as_tuple(asio::use_awaitable));
    if (write_error) co_return;
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // What the client still sends is read and dropped for a moment: closing on unread
    // bytes would reset the connection and could lose the answer on its way.
    std::array<char, 64 * 1024> sink{};
    std::size_t drained = 0;
    stream.expires_after(drain_time);
    while (drained < max_drained_bytes) {
        auto [read_error, got] = co_await stream.async_read_some(
            asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
        if (read_error) break;
        drained += got;
    }
}

using Reply = std::pair<bool, Json>;

// The dispatcher answers on whichever thread finishes the call; the bridge resumes on
// its own thread.
Task<Reply> dispatch_call(const Dispatcher& dispatcher, IpcCall call) {
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Reply)>(
        [&dispatcher](auto handler, IpcCall call) {
            using Handler = decltype(handler);
            auto executor = asio::get_associated_executor(handler);
            auto holder = std::make_shared<std::optional<Handler>>(std::move(handler));
            dispatcher.dispatch(std::move(call), [holder, executor](bool resolved, Json value) {
                asio::post(executor, [holder, resolved, value = std::move(value)]() mutable {
                    if (!holder->has_value()) return;
                    Handler h = std::move(**holder);
                    holder->reset();
                    std::move(h)(Reply{resolved, std::move(value)});
                });
            });
        },
        asio::use_awaitable, std::move(call));
}

// Reads a call's body on the blocking pool and resumes on the bridge's thread.
Task<PreparedBody> prepare_aside(asio::thread_pool& pool, IpcCall& call) {
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(PreparedBody)>(
        [&pool](auto handler, IpcCall* call) {
            auto executor = asio::get_associated_executor(handler);
            asio::post(pool, [call, executor, handler = std::move(handler)]() mutable {
                PreparedBody prepared = prepare_call_body(*call);
                asio::post(executor, [handler = std::move(handler),
                                      prepared = std::move(prepared)]() mutable {
                    std::move(handler)(std::move(prepared));
                });
            });
        },
        asio::use_awaitable, &call);
}

}  // namespace

std::string random_token() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("no random numbers for the browser-mode token");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

// The transport: the listening socket, the connections it holds within the limits, and
// each connection's requests read and answered by the router.
struct BrowserBridge::Impl {
    Impl(AppContext& app, BrowserModeOptions options)
        : app(app), options(std::move(options)), acceptor(io) {}

    using Route = BrowserRouter::Route;

    // A connection while it is served, on the bridge's thread only.
    struct Connection {
        beast::tcp_stream* stream = nullptr;
        // Between requests or within a request's head: nothing of the page's is at stake,
        // so it may be let go to make room.
        bool waiting = true;
        bool dropped = false;
        std::list<std::shared_ptr<Connection>>::iterator place;
    };

    AppContext& app;
    BrowserModeOptions options;
    asio::io_context io;
    tcp::acceptor acceptor;
    std::optional<BrowserRouter> router;  // once the port is known
    const Dispatcher* dispatcher = nullptr;
    std::list<std::shared_ptr<Connection>> connections;  // oldest first
    std::size_t connection_limit = 0;
    std::size_t max_connection_limit = 0;  // the configured limit, before any shortage
    std::atomic<std::size_t> connection_count{0};
    std::atomic<bool> trim_pending{false};

    // Lets go of the oldest waiting connections until at most `limit` are held.
    void make_room(std::size_t limit, const Connection* keep) {
        for (auto it = connections.begin();
             connections.size() > limit && it != connections.end();) {
            Connection& held = **it;
            if (!held.waiting || &held == keep || held.stream == nullptr) {
                ++it;
                continue;
            }
            held.dropped = true;
            beast::error_code ignored;
            held.stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
            held.stream->close();
            it = connections.erase(it);
            connection_count.store(connections.size());
        }
    }

    // Hands memory freed after a large body back to the system. The allocator keeps freed
    // heap for later, so a run of large bodies (bad input above all) would otherwise leave
    // the process at its peak for good. On the blocking pool: a trim walks the whole heap.
    void release_freed_memory() {
        if (trim_pending.exchange(true)) return;
        auto trim = [this] {
            trim_pending.store(false);
            ::malloc_trim(0);
        };
        if (app.runtime() != nullptr) {
            asio::post(app.runtime()->blocking_pool(), std::move(trim));
        } else {
            trim();
        }
    }

    Task<void> accept_loop();
    Task<void> session(tcp::socket socket);
    Task<void> serve_requests(std::shared_ptr<Connection> connection, beast::tcp_stream& stream);
    Task<Response> respond(Route route, Request request);
    Task<Response> command(BrowserRouter::Call call);
};

Task<void> BrowserBridge::Impl::accept_loop() {
    asio::steady_timer pause(io);
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        if (ec) {
            // Out of descriptors or memory: the limit comes down to what the system gives,
            // waiting connections make room, and the loop pauses instead of spinning on a
            // connection it cannot take.
            connection_limit =
                std::max(min_connections, connections.size() - connections.size() / 4);
            make_room(connections.empty() ? 0 : std::min(connection_limit, connections.size() - 1),
                      nullptr);
            pause.expires_after(options.limits.accept_pause);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        core::close_on_exec(socket.native_handle());
        asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
}

Task<void> BrowserBridge::Impl::session(tcp::socket socket) {
    auto connection = std::make_shared<Connection>();
    connections.push_back(connection);
    connection->place = std::prev(connections.end());
    connection_count.store(connections.size());
    // A limit lowered by a shortage climbs back with the connections the system now lets
    // the bridge hold; a new shortage lowers it again.
    if (connections.size() > connection_limit && connection_limit < max_connection_limit &&
        descriptors_to_spare(socket.native_handle(), spare_descriptors)) {
        connection_limit = std::min(max_connection_limit, connections.size());
    }
    beast::tcp_stream stream(std::move(socket));
    connection->stream = &stream;
    make_room(connection_limit, connection.get());
    try {
        co_await serve_requests(connection, stream);
    } catch (const std::exception&) {
        // The page went away or sent something that is not HTTP.
    }
    connection->stream = nullptr;
    if (!connection->dropped) {
        connections.erase(connection->place);
        connection_count.store(connections.size());
    }
}

Task<void> BrowserBridge::Impl::serve_requests(std::shared_ptr<Connection> connection,
                                               beast::tcp_stream& stream) {
    const BridgeLimits& limits = options.limits;
    beast::flat_buffer buffer;
    for (;;) {
        connection->waiting = true;
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(limits.max_head_bytes));
        // Checked against the limit only once the head has passed.
        parser.body_limit(boost::none);
        stream.expires_after(limits.head_time);
        auto [head_error, head_bytes] = co_await http::async_read_header(
            stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (head_error == http::error::header_limit) {
            co_await refuse(
                stream, refusal(11, false, http::status::request_header_fields_too_large), limits);
            co_return;
        }
        if (is_malformed_head(head_error)) {
            co_await refuse(stream, refusal(11, false, http::status::bad_request), limits);
            co_return;
        }
        if (head_error) co_return;
        connection->waiting = false;

        const Head& head = parser.get().base();
        const auto route = router->route_of(head);
        if (const auto* refused = std::get_if<http::status>(&route)) {
            co_await refuse(stream, refusal(head.version(), false, *refused), limits);
            co_return;
        }
        if (std::get<Route>(route) == Route::Events) {
            connection->stream = nullptr;
            co_await serve_event_socket(app.event_hub(), std::move(stream), parser.release());
            co_return;
        }
        const auto declared = parser.content_length();
        if (declared && *declared > limits.max_body_bytes) {
            co_await refuse(stream, router->oversized(head), limits);
            co_return;
        }
        parser.body_limit(limits.max_body_bytes);
        if (const Field expect = field_of(head, http::field::expect);
            expect.count == 1 && beast::iequals(expect.value, "100-continue")) {
            http::response<http::empty_body> go_on{http::status::continue_, head.version()};
            stream.expires_after(limits.body_time);
            co_await http::async_write(stream, go_on, asio::use_awaitable);
        }
        stream.expires_after(limits.body_time);
        auto [body_error, body_bytes] =
            co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (body_error == http::error::body_limit) {
            co_await refuse(stream, router->oversized(head), limits);
            co_return;
        }
        if (body_error) co_return;

        const bool large = parser.get().body().size() >= large_body_bytes;
        Response response = co_await respond(std::get<Route>(route), parser.release());
        stream.expires_after(limits.body_time);
        co_await http::async_write(stream, response, asio::use_awaitable);
        if (large) {
            buffer.shrink_to_fit();
            release_freed_memory();
        }
        if (!response.keep_alive()) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

Task<Response> BrowserBridge::Impl::respond(Route route, Request request) {
    auto answer = router->answer(route, std::move(request));
    if (auto* ready = std::get_if<Response>(&answer)) co_return std::move(*ready);
    co_return co_await command(std::get<BrowserRouter::Call>(std::move(answer)));
}

Task<Response> BrowserBridge::Impl::command(BrowserRouter::Call call) {
    // A light command runs on this thread: its body, when large, is read elsewhere first.
    const CommandSpec* spec = dispatcher->find_spec(call.call.command);
    if (spec && spec->light() && call.call.body.size() > options.limits.parse_aside_bytes &&
        app.runtime() != nullptr) {
        call.call.prepared = co_await prepare_aside(app.runtime()->blocking_pool(), call.call);
    }
    auto [resolved, value] = co_await dispatch_call(*dispatcher, std::move(call.call));
    co_return BrowserRouter::reply(call, resolved, value);
}

BrowserBridge::BrowserBridge(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

BrowserBridge::~BrowserBridge() {
    // Dropping the loop drops the unfinished connections, which detach their sockets from
    // the event hub.
    impl_->io.stop();
}

core::Result<std::unique_ptr<BrowserBridge>> BrowserBridge::bind(AppContext& app,
                                                                 BrowserModeOptions options) {
    auto impl = std::make_shared<Impl>(app, std::move(options));
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), impl->options.port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) core::close_on_exec(impl->acceptor.native_handle());
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        return core::make_internal_error_from_string(
            "cannot listen on 127.0.0.1:" + std::to_string(impl->options.port) + ": " +
            ec.message());
    }
    BrowserRoutes routes;
    routes.port = impl->acceptor.local_endpoint().port();
    routes.token = random_token();
    routes.origin = "http://127.0.0.1:" + std::to_string(routes.port);
    routes.csp = loopback_interface_csp(embedded_asset_table(), routes.origin);
    routes.files = impl->options.files;
    routes.test_notice = impl->options.test_notice;
    impl->router.emplace(std::move(routes));
    impl->connection_limit = std::max(min_connections, impl->options.limits.max_connections);
    impl->max_connection_limit = impl->connection_limit;
    return std::unique_ptr<BrowserBridge>(new BrowserBridge(std::move(impl)));
}

std::uint16_t BrowserBridge::port() const {
    return impl_->router->routes().port;
}
const std::string& BrowserBridge::token() const {
    return impl_->router->routes().token;
}
const std::string& BrowserBridge::origin() const {
    return impl_->router->routes().origin;
}

std::string BrowserBridge::ready_line() const {
    return "Zuvelo Launcher: " + origin() + "/#token=" + token();
}

void BrowserBridge::serve(const Dispatcher& dispatcher) {
    impl_->dispatcher = &dispatcher;
    asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
    std::optional<asio::signal_set> signals;
    if (impl_->options.stop_on_signals) {
        signals.emplace(impl_->io, SIGINT, SIGTERM);
        signals->async_wait([this](const beast::error_code& ec, int) {
            if (!ec) stop();
        });
    }
    impl_->io.run();
}

void BrowserBridge::stop() {
    // The loop belongs to the bridge, so a handler left in it never outlives the bridge.
    asio::post(impl_->io, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        impl->io.stop();
    });
}

std::size_t BrowserBridge::connection_count() const {
    return impl_->connection_count.load();
}

std::function<void(const std::filesystem::path&)> browser_restart_hook(AppContext& app,
                                                                       BrowserBridge& bridge) {
    return [&app, &bridge](const std::filesystem::path& executable) {
        if (auto life = app.states().get<Lifecycle>()) {
            std::lock_guard lock(life->restart_mutex);
            life->restart_into = executable;
        }
        bridge.stop();
    };
}

std::vector<std::string> restart_args_on_port(std::vector<std::string> args, std::uint16_t port) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0 && args[i] == "--port") {
            ++i;  // and its value
            continue;
        }
        if (i > 0 && args[i].starts_with("--port=")) continue;
        out.push_back(std::move(args[i]));
    }
    out.push_back("--port=" + std::to_string(port));
    return out;
}

}  // namespace zl::app