/*
 * Serves one WebSocket connection at a time on a background thread, reading JSON calls and
 * answering each from a table of handlers keyed by method name. Tests script the replies with on()
 * and look at the recorded calls through methods(), count() and wait_for_count(). One mutex guards
 * the handlers, the call log and the pointer to the current socket, since the test thread and the
 * server thread both use them. The destructor has to unblock the server thread before joining it.
 */
#pragma once

// A stand-in DevTools browser endpoint: a WebSocket server on 127.0.0.1 answering the calls
// the program makes, on a thread of its own.

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zl::app::testing {

class FakeDevTools {
  public:
    // What to do with one call: answer with a result, answer with an error, stay silent,
    // or close the connection.
    struct Reply {
        enum class Kind { Result, Error, Silent, Close } kind = Kind::Result;
        nlohmann::json result = nlohmann::json::object();
        static Reply ok(nlohmann::json result) { return {Kind::Result, std::move(result)}; }
        static Reply error() { return {Kind::Error, {}}; }
        static Reply silent() { return {Kind::Silent, {}}; }
        static Reply close() { return {Kind::Close, {}}; }
    };
    using Handler = std::function<Reply(const nlohmann::json& params)>;

    // Port 0 lets the system pick a free port, so several fakes can run side by side; port()
    // reports the one chosen.
    FakeDevTools() : acceptor_(io_, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {
        on("Browser.getVersion", [](const nlohmann::json&) {
            return Reply::ok({{"product", "Chrome/120.0"}, {"userAgent", "FakeAgent/1.0"}});
        });
        on("Browser.close", [](const nlohmann::json&) { return Reply::close(); });
        // Started last, in the constructor body, when every member is initialized and the default
        // handlers are in place.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters. The flag goes up first, so a woken loop sees it. The throwaway connection
    // then releases a blocked accept, and the shutdown releases a blocked read. Without both, the
    // join could wait forever.
    ~FakeDevTools() {
        stopping_ = true;
        boost::system::error_code ignored;
        // Wake the accept and read loops.
        boost::asio::ip::tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ignored);
        poke.close(ignored);
        {
            std::lock_guard lock(mutex_);
            if (current_) current_->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        }
        thread_.join();
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::string path() const { return "/devtools/browser/fake-id"; }
    // The text of a "DevToolsActivePort" file naming this endpoint.
    std::string port_file() const { return std::to_string(port()) + "\n" + path() + "\n"; }

    // Replaces any earlier handler for the method, also while a client is connected. The next call
    // picks up the new one.
    void on(const std::string& method, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[method] = std::move(handler);
    }
    // Events sent before every answer, to be skipped by the client.
    void send_event_first(bool on) { events_ = on; }

    std::vector<std::string> methods() const {
        std::lock_guard lock(mutex_);
        return methods_;
    }
    std::size_t count(const std::string& method) const {
        std::lock_guard lock(mutex_);
        return count_locked(method);
    }
    // Until `method` has been called `times` times; false when `limit` passed first.
    bool wait_for_count(const std::string& method, std::size_t times,
                        std::chrono::milliseconds limit) const {
        // The count is checked before waiting and again after each wake-up, so calls that came
        // before this one are counted too.
        std::unique_lock lock(mutex_);
        return called_.wait_for(lock, limit, [&] { return count_locked(method) >= times; });
    }

  private:
    // The caller must hold mutex_. It is not recursive, so locking here again would deadlock
    // count() and wait_for_count().
    std::size_t count_locked(const std::string& method) const {
        return static_cast<std::size_t>(std::count(methods_.begin(), methods_.end(), method));
    }

    void serve() {
        namespace websocket = boost::beast::websocket;
        while (!stopping_) {
            boost::asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            // The destructor's own connection lands here, and the flag keeps it from being treated
            // as a client.
            if (ec || stopping_) return;
            websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
            {
                std::lock_guard lock(mutex_);
                // Points into the local stream, so the destructor can shut the socket down from
                // another thread. It is valid only until this pass of the loop ends.
                current_ = &boost::beast::get_lowest_layer(ws);
            }
            // A failed handshake sets ec, which skips the read loop and goes on to the next
            // client.
            ws.accept(ec);
            while (!ec && !stopping_) {
                boost::beast::flat_buffer buffer;
                ws.read(buffer, ec);
                if (ec) break;
                auto call = nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()));
                const std::string method = call.value("method", "");
                Handler handler;
                {
                    std::lock_guard lock(mutex_);
                    // Logged before the reply is chosen, so silent and closing calls are counted
                    // as well. A waiter may therefore wake before the handler has run.
                    methods_.push_back(method);
                    auto found = handlers_.find(method);
                    // Copied out so that the handler runs without the lock. It may then call on()
                    // or count(), and replacing it meanwhile does not disturb this call.
                    if (found != handlers_.end()) handler = found->second;
                }
                called_.notify_all();
                // A method with no handler succeeds with an empty object, so tests need to script
                // only the calls they care about.
                Reply reply = handler ? handler(call.value("params", nlohmann::json::object()))
                                      : Reply::ok(nlohmann::json::object());
                // No answer goes out, but the connection stays open and later calls are still
                // read.
                if (reply.kind == Reply::Kind::Silent) continue;
                if (reply.kind == Reply::Kind::Close) {
                    // Drops the TCP connection without a WebSocket closing handshake, as a browser
                    // that vanished would.
                    boost::beast::get_lowest_layer(ws).close(ec);
                    break;
                }
                ws.text(true);
                if (events_) {
                    ws.write(boost::asio::buffer(nlohmann::json{
                                 {"method", "Target.targetCreated"},
                                 {"params", {}}}.dump()),
                             ec);
                    // An answer to some other call id must not be taken for ours.
                    ws.write(boost::asio::buffer(
                                 nlohmann::json{{"id", 999999}, {"result", {{"x", 1}}}}.dump()),
                             ec);
                }
                // The id is echoed back because that is how a client pairs an answer with its
                // call.
                nlohmann::json answer = {{"id", call["id"]}};
                if (reply.kind == Reply::Kind::Error) {
                    answer["error"] = {{"code", -32000}, {"message", "fake failure"}};
                } else {
                    answer["result"] = reply.result;
                }
                ws.write(boost::asio::buffer(answer.dump()), ec);
            }
            std::lock_guard lock(mutex_);
            // Cleared before the stream is destroyed at the end of this pass, so the destructor
            // cannot touch a dead socket.
            current_ = nullptr;
        }
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    // Atomic because the test thread sets these two flags while the server thread reads them
    // without the mutex.
    std::atomic<bool> stopping_{false};
    std::atomic<bool> events_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable called_;
    std::map<std::string, Handler> handlers_;
    std::vector<std::string> methods_;
    boost::asio::ip::tcp::socket* current_ = nullptr;
};

}  // namespace zl::app::testing
