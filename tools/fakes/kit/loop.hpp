#pragma once

// Asio plumbing shared by the kit's servers; included only by the kit's .cpp files.

#include <array>
#include <boost/asio.hpp>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>

namespace zl::fakes::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// An io_context served by one thread from construction until stop().
class LoopThread {
  public:
    LoopThread() : work_(asio::make_work_guard(ioc_)), thread_([this] { ioc_.run(); }) {}
    ~LoopThread() { stop(); }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    asio::io_context& ioc() { return ioc_; }

    // Pending work (coroutines parked on sockets) is destroyed with the io_context.
    void stop() {
        if (thread_.joinable()) {
            ioc_.stop();
            thread_.join();
        }
    }

  private:
    asio::io_context ioc_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

inline tcp::acceptor loopback_acceptor(asio::io_context& ioc) {
    tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor;
}

// Heads and bodies go out in separate writes; without this, Nagle and delayed ACKs
// add tens of milliseconds to every answer.
inline void no_delay(tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
}

// Copies bytes one way until either side closes, then half-closes the other side.
inline asio::awaitable<void> pipe_bytes(tcp::socket& from, tcp::socket& to) {
    std::array<char, 16384> buffer{};
    try {
        for (;;) {
            const std::size_t n =
                co_await from.async_read_some(asio::buffer(buffer), asio::use_awaitable);
            co_await asio::async_write(to, asio::buffer(buffer.data(), n), asio::use_awaitable);
        }
    } catch (const std::exception&) {
    }
    boost::system::error_code ignored;
    to.shutdown(tcp::socket::shutdown_send, ignored);
}

// Runs both directions until both have ended.
inline asio::awaitable<void> splice(tcp::socket& a, tcp::socket& b) {
    auto executor = co_await asio::this_coro::executor;
    auto done =
        std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    auto remaining = std::make_shared<int>(2);
    auto finish = [done, remaining](std::exception_ptr) {
        if (--*remaining == 0) done->cancel();
    };
    asio::co_spawn(executor, pipe_bytes(a, b), finish);
    asio::co_spawn(executor, pipe_bytes(b, a), finish);
    boost::system::error_code ec;
    co_await done->async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace zl::fakes::detail
