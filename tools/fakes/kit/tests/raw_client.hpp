#pragma once

// A blocking loopback client that speaks bytes, for checking the fakes' wire behaviour.

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <cstdint>
#include <string>
#include <utility>

namespace zl::fakes::testing {

class RawClient {
  public:
    explicit RawClient(std::uint16_t port) : socket_(ioc_) {
        socket_.connect({boost::asio::ip::address_v4::loopback(), port});
        // A fake that misbehaves must fail the test, not hang it.
        timeval limit{5, 0};
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    void send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }

    // Exactly n bytes; fewer when the peer closes first.
    std::string read(std::size_t n) {
        std::string out = pending_.substr(0, std::min(n, pending_.size()));
        pending_.erase(0, out.size());
        std::string rest(n - out.size(), '\0');
        boost::system::error_code ec;
        rest.resize(boost::asio::read(socket_, boost::asio::buffer(rest), ec));
        return out + rest;
    }

    // Everything until the peer closes.
    std::string read_all() {
        std::string out = std::exchange(pending_, {});
        boost::system::error_code ec;
        boost::asio::read(socket_, boost::asio::dynamic_buffer(out), ec);
        return out;
    }

    // Bytes up to and including the first occurrence of `end`.
    std::string read_until(const std::string& end) {
        boost::system::error_code ec;
        const auto n =
            boost::asio::read_until(socket_, boost::asio::dynamic_buffer(pending_), end, ec);
        if (ec) return std::exchange(pending_, {});
        std::string out = pending_.substr(0, n);
        pending_.erase(0, n);
        return out;
    }

  private:
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::socket socket_;
    std::string pending_;
};

}  // namespace zl::fakes::testing
