#include "desktop/bridge/browser_events.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/context/events.hpp"

namespace zl::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Events wait here while a slow page reads; past this they are dropped, as for a window
// that is not listening.
constexpr std::size_t max_queued_events = 4096;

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

    static Task<void> write_loop(std::shared_ptr<EventSocket> self) {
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
        std::string message = "{\"event\":" + nlohmann::ordered_json(std::string(name)).dump() +
                              ",\"payload\":" + payload_json + "}";
        asio::post(executor_, [socket = socket_, message = std::move(message)]() mutable {
            if (auto s = socket.lock()) s->enqueue(std::move(message));
        });
    }

  private:
    std::weak_ptr<EventSocket> socket_;
    asio::any_io_executor executor_;
};

}  // namespace

Task<void> serve_event_socket(EventHub& hub, beast::tcp_stream stream,
                              beast::http::request<beast::http::string_body> request) {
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
    } attachment{hub,
                 hub.attach(std::string(main_window_label),
                            std::make_shared<SocketListener>(socket, socket->ws.get_executor()))};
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

}  // namespace zl::app
