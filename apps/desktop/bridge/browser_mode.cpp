#include "desktop/bridge/browser_mode.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <openssl/crypto.h>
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
#include <boost/beast/websocket.hpp>
#include <deque>
#include <list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include "core/app_error.hpp"
#include "core/descriptors.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/bridge/embedded_ui.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/notices.hpp"

namespace zl::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;

namespace {

// Events wait here while a slow page reads; past this they are dropped, as for a window
// that is not listening.
constexpr std::size_t max_queued_events = 4096;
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

const char* const placeholder_page = R"(<!doctype html>
<html lang="ru">
<head><meta charset="utf-8"><title>Zuvelo Launcher</title></head>
<body><p>Zuvelo Launcher</p></body>
</html>
)";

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

bool same_secret(std::string_view given, std::string_view expected) {
    return given.size() == expected.size() &&
           CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

using Head = http::request_header<>;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response make_response(unsigned version, bool keep_alive, http::status status,
                       std::string content_type, std::string body) {
    Response response{status, version};
    response.set(http::field::server, "Zuvelo Launcher");
    response.set(http::field::content_type, std::move(content_type));
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(keep_alive);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A refusal of the bridge itself: the status's reason as a JSON string, which the page's
// command module shows like the dispatcher's own refusals.
Response refusal(unsigned version, bool keep_alive, http::status status) {
    return make_response(version, keep_alive, status, "application/json",
                         dump(Json(std::string(http::obsolete_reason(status)))));
}

// A header as the request carries it: how often, and the first value.
struct Field {
    std::size_t count = 0;
    std::string_view value;
};
Field field_of(const Head& head, http::field name) {
    Field field;
    for (auto [it, last] = head.equal_range(name); it != last; ++it) {
        if (field.count++ == 0)
            field.value = std::string_view(it->value().data(), it->value().size());
    }
    return field;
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

}  // namespace

std::optional<ServedFile> placeholder_interface_file(std::string_view path) {
    if (path == "/" || path == "/index.html") {
        return ServedFile{"text/html; charset=utf-8", placeholder_page};
    }
    return std::nullopt;
}

std::optional<ServedFile> embedded_interface_file(std::string_view path) {
    const AssetTable& table = embedded_asset_table();
    auto served = serve_interface_file(
        path, [&table](std::string_view file) { return read_embedded_file(table, file); }, "");
    if (!served) return std::nullopt;
    return ServedFile{std::move(served->content_type), std::move(served->body)};
}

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

struct BrowserBridge::Impl {
    Impl(AppContext& app, BrowserModeOptions options)
        : app(app), options(std::move(options)), acceptor(io) {}

    // What a request's head asks for, once the head has passed the checks.
    enum class Route { Command, Events, TestNotice, File };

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
    std::uint16_t port = 0;
    std::string token;
    std::string origin;
    std::string csp;
    const Dispatcher* dispatcher = nullptr;
    std::list<std::shared_ptr<Connection>> connections;  // oldest first
    std::size_t connection_limit = 0;
    std::size_t max_connection_limit = 0;  // the configured limit, before any shortage
    std::atomic<std::size_t> connection_count{0};
    std::atomic<bool> trim_pending{false};

    bool host_ok(const Head& head) const {
        const Field host = field_of(head, http::field::host);
        if (host.count != 1) return false;
        const std::string port_suffix = ":" + std::to_string(port);
        if (!host.value.ends_with(port_suffix)) return false;
        const std::string_view name = host.value.substr(0, host.value.size() - port_suffix.size());
        return name == "127.0.0.1" || iequal(name, "localhost");
    }

    // The page's Origin, when it sent one, must be ours; two are never accepted.
    bool origin_ok(const Head& head) const {
        const Field given = field_of(head, http::field::origin);
        return given.count == 0 || (given.count == 1 && given.value == origin);
    }

    bool bearer_ok(const Head& head) const {
        const Field given = field_of(head, http::field::authorization);
        if (given.count != 1) return false;
        constexpr std::string_view scheme = "Bearer ";
        if (!given.value.starts_with(scheme)) return false;
        return same_secret(given.value.substr(scheme.size()), token);
    }

    // The route of a request, or the refusal that answers it before its body is read.
    std::variant<Route, http::status> route_of(const Head& head) const {
        if (!host_ok(head) || !origin_ok(head)) return http::status::forbidden;
        const std::string_view target(head.target().data(), head.target().size());
        const auto question = target.find('?');
        const std::string_view path = target.substr(0, question);
        constexpr std::string_view ipc_prefix = "/ipc/";
        const bool upgrade = websocket::is_upgrade(head);
        if (path.starts_with(ipc_prefix)) {
            if (!bearer_ok(head)) return http::status::forbidden;
            if (head.method() != http::verb::post || upgrade) {
                return http::status::method_not_allowed;
            }
            return Route::Command;
        }
        if (path == "/events") {
            const std::string_view query = question == std::string_view::npos
                                               ? std::string_view()
                                               : target.substr(question + 1);
            const auto given = query_value(query, "token");
            if (!given || !same_secret(*given, token)) return http::status::forbidden;
            if (!upgrade) return http::status::bad_request;
            return Route::Events;
        }
        if (upgrade) return http::status::not_found;
        if (options.test_routes && path == "/test/notice") {
            if (!bearer_ok(head)) return http::status::forbidden;
            if (head.method() != http::verb::post) return http::status::method_not_allowed;
            return Route::TestNotice;
        }
        if (head.method() != http::verb::get) return http::status::method_not_allowed;
        return Route::File;
    }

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

    asio::awaitable<void> accept_loop();
    asio::awaitable<void> session(tcp::socket socket);
    asio::awaitable<void> serve_requests(std::shared_ptr<Connection> connection,
                                         beast::tcp_stream& stream);
    asio::awaitable<Response> answer(Route route, Request request);
    asio::awaitable<Response> command(Request request, std::string name);
    asio::awaitable<void> events_socket(beast::tcp_stream stream, Request request);
};

namespace {

using Reply = std::pair<bool, Json>;

// The dispatcher answers on whichever thread finishes the call; the bridge resumes on
// its own thread.
asio::awaitable<Reply> dispatch_call(const Dispatcher& dispatcher, IpcCall call) {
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
asio::awaitable<PreparedBody> prepare_aside(asio::thread_pool& pool, IpcCall& call) {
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

// One page's event socket. Everything but deliver() runs on the bridge's thread.
class EventSocket : public std::enable_shared_from_this<EventSocket> {
  public:
    explicit EventSocket(beast::tcp_stream stream) : ws(std::move(stream)) {}

    websocket::stream<beast::tcp_stream> ws;

    void enqueue(std::string message) {
        if (closed_ || queue_.size() >= max_queued_events) return;
        queue_.push_back(std::move(message));
        start_writing();
    }
    // The handshake is done: events held meanwhile go out now.
    void open() {
        open_ = true;
        start_writing();
    }
    void close() { closed_ = true; }

  private:
    void start_writing() {
        if (!open_ || writing_ || queue_.empty()) return;
        writing_ = true;
        asio::co_spawn(ws.get_executor(), write_loop(shared_from_this()), asio::detached);
    }

    static asio::awaitable<void> write_loop(std::shared_ptr<EventSocket> self) {
        try {
            while (!self->queue_.empty() && !self->closed_) {
                co_await self->ws.async_write(asio::buffer(self->queue_.front()),
                                              asio::use_awaitable);
                self->queue_.pop_front();
            }
        } catch (const std::exception&) {
            self->closed_ = true;
        }
        self->queue_.clear();
        self->writing_ = false;
    }

    std::deque<std::string> queue_;
    bool open_ = false;
    bool writing_ = false;
    bool closed_ = false;
};

class SocketListener final : public EventListener {
  public:
    explicit SocketListener(std::weak_ptr<EventSocket> socket, asio::any_io_executor executor)
        : socket_(std::move(socket)), executor_(std::move(executor)) {}

    void deliver(std::string_view name, const std::string& payload_json) override {
        std::string message =
            "{\"event\":" + Json(std::string(name)).dump() + ",\"payload\":" + payload_json + "}";
        asio::post(executor_, [socket = socket_, message = std::move(message)]() mutable {
            if (auto s = socket.lock()) s->enqueue(std::move(message));
        });
    }

  private:
    std::weak_ptr<EventSocket> socket_;
    asio::any_io_executor executor_;
};

// Only images come as bytes: one too large for the bridge gets the upload's own refusal,
// which the page shows as it shows the command's.
std::optional<std::string> oversize_refusal(const Head& head) {
    const Field type = field_of(head, http::field::content_type);
    const std::string_view media = type.value.substr(0, type.value.find(';'));
    if (type.count != 1 || !iequal(core::trim(media), "application/octet-stream")) {
        return std::nullopt;
    }
    // The same words as the upload's own check of the bytes it gets.
    return core::ipc_error_serialize(
               core::make_app_error_from_str(core::ErrorKind::Invalid, image_over_limit_text))
        .dump();
}

}  // namespace

asio::awaitable<void> BrowserBridge::Impl::accept_loop() {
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

asio::awaitable<void> BrowserBridge::Impl::session(tcp::socket socket) {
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

asio::awaitable<void> BrowserBridge::Impl::serve_requests(std::shared_ptr<Connection> connection,
                                                          beast::tcp_stream& stream) {
    const BridgeLimits& limits = options.limits;
    beast::flat_buffer buffer;
    auto refuse = [&](unsigned version, http::status status,
                      std::optional<std::string> body = std::nullopt) -> asio::awaitable<void> {
        // The body, if any, stays unread: the connection ends with the answer.
        Response answer =
            body ? make_response(version, false, status, "application/json", std::move(*body))
                 : refusal(version, false, status);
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
    };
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
            co_await refuse(11, http::status::request_header_fields_too_large);
            co_return;
        }
        if (is_malformed_head(head_error)) {
            co_await refuse(11, http::status::bad_request);
            co_return;
        }
        if (head_error) co_return;
        connection->waiting = false;

        const Head& head = parser.get().base();
        const auto route = route_of(head);
        if (const auto* refused = std::get_if<http::status>(&route)) {
            co_await refuse(head.version(), *refused);
            co_return;
        }
        if (std::get<Route>(route) == Route::Events) {
            connection->stream = nullptr;
            co_await events_socket(std::move(stream), parser.release());
            co_return;
        }
        const auto declared = parser.content_length();
        if (declared && *declared > limits.max_body_bytes) {
            co_await refuse(head.version(), http::status::payload_too_large,
                            oversize_refusal(head));
            co_return;
        }
        parser.body_limit(limits.max_body_bytes);
        if (const Field expect = field_of(head, http::field::expect);
            expect.count == 1 && iequal(expect.value, "100-continue")) {
            http::response<http::empty_body> go_on{http::status::continue_, head.version()};
            stream.expires_after(limits.body_time);
            co_await http::async_write(stream, go_on, asio::use_awaitable);
        }
        stream.expires_after(limits.body_time);
        auto [body_error, body_bytes] =
            co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (body_error == http::error::body_limit) {
            co_await refuse(head.version(), http::status::payload_too_large,
                            oversize_refusal(head));
            co_return;
        }
        if (body_error) co_return;

        const bool large = parser.get().body().size() >= large_body_bytes;
        Response response = co_await answer(std::get<Route>(route), parser.release());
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

asio::awaitable<Response> BrowserBridge::Impl::answer(Route route, Request request) {
    const unsigned version = request.version();
    const bool keep_alive = request.keep_alive();
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    if (route == Route::Command) {
        constexpr std::string_view ipc_prefix = "/ipc/";
        std::string name(path.substr(ipc_prefix.size()));
        co_return co_await command(std::move(request), std::move(name));
    }
    if (route == Route::TestNotice) {
        const Json body = Json::parse(request.body(), nullptr, false);
        auto text = [&body](const char* key) -> std::optional<std::string> {
            const auto it = body.find(key);
            if (it == body.end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
        };
        const auto kind_name = body.is_object() ? text("kind") : std::nullopt;
        const auto kind = kind_name ? notice_kind_from_name(*kind_name) : std::nullopt;
        if (!kind) co_return refusal(version, keep_alive, http::status::bad_request);
        push_notice(app, *kind, text("title").value_or(""), text("body").value_or(""),
                    text("link"));
        co_return make_response(version, keep_alive, http::status::ok, "application/json", "null");
    }
    auto file = options.files ? options.files(path) : std::nullopt;
    if (!file) co_return refusal(version, keep_alive, http::status::not_found);
    const bool page = std::string_view(file->content_type).starts_with("text/html");
    Response response = make_response(version, keep_alive, http::status::ok,
                                      std::move(file->content_type), std::move(file->body));
    response.set("X-Content-Type-Options", "nosniff");
    if (page) response.set("Content-Security-Policy", csp);
    co_return response;
}

asio::awaitable<Response> BrowserBridge::Impl::command(Request request, std::string name) {
    IpcCall call;
    call.command = std::move(name);
    for (const auto& field : request) {
        call.headers.push_back(
            IpcHeader{std::string(field.name_string()), std::string(field.value())});
    }
    call.body = std::move(request.body());
    call.window = std::string(main_window_label);
    call.webview = std::string(main_window_label);
    call.origin = origin;
    // A light command runs on this thread: its body, when large, is read elsewhere first.
    const CommandSpec* spec = find_command_spec(call.command);
    if (spec && spec->light() && call.body.size() > options.limits.parse_aside_bytes &&
        app.runtime() != nullptr) {
        call.prepared = co_await prepare_aside(app.runtime()->blocking_pool(), call);
    }
    auto [resolved, value] = co_await dispatch_call(*dispatcher, std::move(call));
    co_return make_response(request.version(), request.keep_alive(),
                            resolved ? http::status::ok : http::status::bad_request,
                            "application/json", dump(value));
}

asio::awaitable<void> BrowserBridge::Impl::events_socket(beast::tcp_stream stream,
                                                         Request request) {
    stream.expires_never();
    auto socket = std::make_shared<EventSocket>(std::move(stream));
    socket->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    socket->ws.text(true);
    // Attached before the handshake answer goes out, so a page whose socket is open misses
    // nothing emitted afterwards; detached however the coroutine ends, also when the bridge
    // drops it unfinished.
    struct Attachment {
        EventHub& hub;
        EventHub::ListenerId id;
        ~Attachment() { hub.detach(id); }
    } attachment{app.event_hub(), app.event_hub().attach(std::string(main_window_label),
                                                         std::make_shared<SocketListener>(
                                                             socket, socket->ws.get_executor()))};
    try {
        co_await socket->ws.async_accept(request, asio::use_awaitable);
    } catch (const std::exception&) {
        socket->close();
        co_return;
    }
    socket->open();
    try {
        beast::flat_buffer incoming;
        for (;;) {
            // The page sends nothing; reading only notices when it goes away.
            co_await socket->ws.async_read(incoming, asio::use_awaitable);
            incoming.clear();
        }
    } catch (const std::exception&) {
    }
    socket->close();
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
    impl->port = impl->acceptor.local_endpoint().port();
    impl->token = random_token();
    impl->origin = "http://127.0.0.1:" + std::to_string(impl->port);
    impl->csp = loopback_interface_csp(embedded_asset_table(), impl->origin);
    impl->connection_limit = std::max(min_connections, impl->options.limits.max_connections);
    impl->max_connection_limit = impl->connection_limit;
    return std::unique_ptr<BrowserBridge>(new BrowserBridge(std::move(impl)));
}

std::uint16_t BrowserBridge::port() const {
    return impl_->port;
}
const std::string& BrowserBridge::token() const {
    return impl_->token;
}
const std::string& BrowserBridge::origin() const {
    return impl_->origin;
}

std::string BrowserBridge::ready_line() const {
    return "Zuvelo Launcher: " + impl_->origin + "/#token=" + impl_->token;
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
