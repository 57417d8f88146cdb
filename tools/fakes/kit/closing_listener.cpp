/*
 * Accepts loopback connections and closes each without reading from it, counting them in an atomic
 * that callers may read while the loop runs. Each completed accept starts the next one.
 */
#include "closing_listener.hpp"

#include <atomic>

#include "loop.hpp"

namespace zl::fakes {

using detail::asio::ip::tcp;

struct ClosingListener::Impl {
    // Declared before the acceptor, which is built on its io_context and must be destroyed first.
    detail::LoopThread loop;
    tcp::acceptor acceptor = detail::loopback_acceptor(loop.ioc());
    std::atomic<std::size_t> accepted{0};

    void accept() {
        acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;
            // Counted before the close, so a client that sees the close is already included.
            ++accepted;
            boost::system::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
            accept();
        });
    }
};

ClosingListener::ClosingListener() : impl_(std::make_unique<Impl>()) {
    detail::asio::post(impl_->loop.ioc(), [impl = impl_.get()] { impl->accept(); });
}

ClosingListener::~ClosingListener() {
    // The pending handler holds a raw Impl pointer, so the loop stops before impl_ is freed.
    impl_->loop.stop();
}

std::uint16_t ClosingListener::port() const {
    return impl_->acceptor.local_endpoint().port();
}

std::size_t ClosingListener::accepted() const {
    return impl_->accepted.load();
}

}  // namespace zl::fakes
