#include "desktop/bridge/browser_mode.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "desktop/app/app_context.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/bridge/embedded_ui.hpp"
#include "desktop/bridge/events.hpp"
#include "desktop/journal/notices.hpp"

namespace zl::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;

namespace {

// Room for the largest image a page may upload plus one byte, so the size check of the
// upload command, not the bridge, answers a too large file.
constexpr std::uint64_t max_body_bytes = 21 * 1024 * 1024;
// Events wait here while a slow page reads; past this they are dropped, as for a window
// that is not listening.
constexpr std::size_t max_queued_events = 4096;
constexpr auto idle_limit = std::chrono::minutes(5);

const char* const placeholder_page = R"(<!doctype html>
<html lang="ru">
<head><meta charset="utf-8"><title>Zuvelo Launcher</title></head>
<body><p>Zuvelo Launcher</p></body>
</html>
)";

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

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response make_response(const Request& request, http::status status, std::string content_type,
                       std::string body) {
    Response response{status, request.version()};
    response.set(http::field::server, "Zuvelo Launcher");
    response.set(http::field::content_type, std::move(content_type));
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

Response plain(const Request& request, http::status status) {
    return make_response(request, status, "text/plain; charset=utf-8",
                         std::string(http::obsolete_reason(status)));
}

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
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

    AppContext& app;
    BrowserModeOptions options;
    asio::io_context io;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::string token;
    std::string origin;
    const Dispatcher* dispatcher = nullptr;

    // The page's Origin, when it sent one, must be ours.
    bool origin_ok(const Request& request) const {
        auto it = request.find(http::field::origin);
        return it == request.end() || it->value() == origin;
    }

    bool bearer_ok(const Request& request) const {
        auto it = request.find(http::field::authorization);
        if (it == request.end()) return false;
        std::string_view value(it->value().data(), it->value().size());
        constexpr std::string_view scheme = "Bearer ";
        if (value.substr(0, scheme.size()) != scheme) return false;
        return same_secret(value.substr(scheme.size()), token);
    }

    asio::awaitable<void> accept_loop();
    asio::awaitable<void> session(tcp::socket socket);
    asio::awaitable<Response> answer(Request request);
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

}  // namespace

asio::awaitable<void> BrowserBridge::Impl::accept_loop() {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        if (ec) continue;
        asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> BrowserBridge::Impl::session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    try {
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(max_body_bytes);
            stream.expires_after(idle_limit);
            co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
            Request request = parser.release();
            if (websocket::is_upgrade(request)) {
                co_await events_socket(std::move(stream), std::move(request));
                co_return;
            }
            Response response = co_await answer(std::move(request));
            stream.expires_after(idle_limit);
            co_await http::async_write(stream, response, asio::use_awaitable);
            if (!response.keep_alive()) break;
        }
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    } catch (const std::exception&) {
        // The page went away or sent something that is not HTTP.
    }
}

asio::awaitable<Response> BrowserBridge::Impl::answer(Request request) {
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    constexpr std::string_view ipc_prefix = "/ipc/";
    if (path.substr(0, ipc_prefix.size()) == ipc_prefix) {
        if (!origin_ok(request) || !bearer_ok(request))
            co_return plain(request, http::status::forbidden);
        if (request.method() != http::verb::post) {
            co_return plain(request, http::status::method_not_allowed);
        }
        co_return co_await command(std::move(request), std::string(path.substr(ipc_prefix.size())));
    }
    if (path == "/events") {
        // Reached only without the upgrade headers.
        const auto given =
            query_value(target.substr(std::min(target.size(), path.size() + 1)), "token");
        if (!origin_ok(request) || !given || !same_secret(*given, token)) {
            co_return plain(request, http::status::forbidden);
        }
        co_return plain(request, http::status::bad_request);
    }
    if (options.test_routes && path == "/test/notice") {
        if (!origin_ok(request) || !bearer_ok(request))
            co_return plain(request, http::status::forbidden);
        const Json body = Json::parse(request.body(), nullptr, false);
        auto text = [&body](const char* key) -> std::optional<std::string> {
            const auto it = body.find(key);
            if (it == body.end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
        };
        const auto kind_name = body.is_object() ? text("kind") : std::nullopt;
        const auto kind = kind_name ? notice_kind_from_name(*kind_name) : std::nullopt;
        if (!kind) co_return plain(request, http::status::bad_request);
        push_notice(app, *kind, text("title").value_or(""), text("body").value_or(""),
                    text("link"));
        co_return make_response(request, http::status::ok, "application/json", "null");
    }
    if (request.method() != http::verb::get) {
        co_return plain(request, http::status::method_not_allowed);
    }
    auto file = options.files ? options.files(path) : std::nullopt;
    if (!file) co_return plain(request, http::status::not_found);
    Response response = make_response(request, http::status::ok, std::move(file->content_type),
                                      std::move(file->body));
    response.set("X-Content-Type-Options", "nosniff");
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
    auto [resolved, value] = co_await dispatch_call(*dispatcher, std::move(call));
    co_return make_response(request, resolved ? http::status::ok : http::status::bad_request,
                            "application/json", dump(value));
}

asio::awaitable<void> BrowserBridge::Impl::events_socket(beast::tcp_stream stream,
                                                         Request request) {
    const std::string_view target(request.target().data(), request.target().size());
    const auto question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const auto given = query_value(query, "token");
    if (path != "/events" || !origin_ok(request) || !given || !same_secret(*given, token)) {
        const bool wrong_path = path != "/events";
        Response refusal =
            plain(request, wrong_path ? http::status::not_found : http::status::forbidden);
        refusal.keep_alive(false);
        co_await http::async_write(stream, refusal, asio::use_awaitable);
        co_return;
    }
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

}  // namespace zl::app
