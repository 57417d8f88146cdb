// Throughput of a 50 MB download through the local forwarding proxy (and the account's
// SOCKS5 proxy behind it) against the same download straight from the server. Goal: the
// forwarder keeps at least 80% of the direct rate.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "egress/forwarder.hpp"
#include "tools/fakes/kit/socks5_server.hpp"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Measures how long a fixed 52,428,800 bytes take to arrive from a loopback sender by different
// routes: straight, through the forwarder alone, through a SOCKS5 proxy alone, and through the
// forwarder with such a proxy behind it. Each pass opens a new connection, does the handshake its
// route needs and reads until the sender closes, so connection setup is part of the time. Servers
// and proxies start before the timed loop and outlive it. A pass that receives any other number of
// bytes marks the run as failed.
constexpr std::size_t transfer_bytes = 50u << 20;

// Writes 50 MB to every connection, then closes it.
class Blaster {
  public:
    Blaster() : acceptor_(ioc_, {asio::ip::address_v4::loopback(), 0}), payload_(1u << 20, 'z') {
        // The first accept is queued before the thread starts; without pending work, run() would
        // return at once.
        accept();
        thread_ = std::thread([this] { ioc_.run(); });
    }
    ~Blaster() {
        // An accept is always pending, so run() would not end by itself and the join would wait
        // forever.
        ioc_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  private:
    void accept() {
        acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (!ec) {
                // Each write handler holds a copy of this pointer. When a handler starts no
                // further write, the last copy goes and the socket closes.
                auto held = std::make_shared<tcp::socket>(std::move(socket));
                send(held, 0);
            }
            // Armed again after an error too, so one failed accept does not end the serving.
            accept();
        });
    }
    void send(std::shared_ptr<tcp::socket> socket, std::size_t sent) {
        if (sent >= transfer_bytes) {
            boost::system::error_code ignored;
            // The end of the stream is what lets the reader's loop finish, as no length is sent
            // ahead.
            socket->shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        // With a 1 MiB payload this gives 50 equal writes; the minimum would shorten the last one
        // if the total were not a multiple of the payload.
        const std::size_t chunk = std::min(payload_.size(), transfer_bytes - sent);
        asio::async_write(*socket, asio::buffer(payload_.data(), chunk),
                          [this, socket, sent](boost::system::error_code ec, std::size_t n) {
                              if (!ec) send(socket, sent + n);
                          });
    }

    asio::io_context ioc_;
    tcp::acceptor acceptor_;
    std::string payload_;
    std::thread thread_;
};

// Reads until the peer closes; the byte count.
std::size_t drain(tcp::socket& socket) {
    std::vector<char> buffer(256 * 1024);
    std::size_t total = 0;
    boost::system::error_code ec;
    for (;;) {
        const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
        // Added before the error is checked, so bytes delivered by the last read count. End of
        // stream also arrives as an error, and a broken connection simply yields a smaller total.
        total += n;
        if (ec) break;
    }
    return total;
}

// microsocks on loopback when the distribution's package is installed.
class Microsocks {
  public:
    Microsocks() {
        // Leaves pid_ at -1, which running() reports as false and the callers turn into a skipped
        // benchmark.
        if (::access("/usr/bin/microsocks", X_OK) != 0) return;
        {
            // The system picks a free port, and the inner scope closes the probe so that the child
            // can bind the same number.
            asio::io_context ioc;
            tcp::acceptor probe(ioc, {asio::ip::address_v4::loopback(), 0});
            port_ = probe.local_endpoint().port();
        }
        // Built before the fork: the sender's thread is already running, so the child should not
        // allocate memory between fork and exec.
        const std::string port = std::to_string(port_);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null_fd = ::open("/dev/null", O_WRONLY);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            ::execl("/usr/bin/microsocks", "microsocks", "-i", "127.0.0.1", "-p", port.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A successful connect is the sign that the proxy is listening. The pauses add up to at
        // most 250 x 20 ms, about 5 seconds.
        for (int i = 0; i < 250; ++i) {
            asio::io_context ioc;
            tcp::socket socket(ioc);
            boost::system::error_code ec;
            socket.connect({asio::ip::address_v4::loopback(), port_}, ec);
            if (!ec) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Microsocks() {
        // The guard matters: kill with -1 would signal every process the user may signal. Waiting
        // afterwards reaps the child.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }

  private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

void count(benchmark::State& state, std::size_t got) {
    if (got != transfer_bytes) state.SkipWithError("short transfer");
}

void BM_Direct(benchmark::State& state) {
    Blaster server;
    asio::io_context ioc;
    for (auto _ : state) {
        tcp::socket socket(ioc);
        socket.connect({asio::ip::address_v4::loopback(), server.port()});
        count(state, drain(socket));
    }
    // The library divides this total by the measured time to report a rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transfer_bytes));
}

// Through a SOCKS5 proxy alone, without the forwarder.
void through_socks(benchmark::State& state, std::uint16_t socks_port, std::uint16_t target) {
    asio::io_context ioc;
    for (auto _ : state) {
        tcp::socket socket(ioc);
        socket.connect({asio::ip::address_v4::loopback(), socks_port});
        std::array<char, 10> reply{};
        // The length is given because the text holds a zero byte, at which a plain C string would
        // end. It offers version 5 with one method, no authentication.
        asio::write(socket, asio::buffer(std::string("\x05\x01\x00", 3)));
        asio::read(socket, asio::buffer(reply.data(), 2));
        std::string request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
        request.push_back(static_cast<char>(target >> 8));
        request.push_back(static_cast<char>(target & 0xFF));
        asio::write(socket, asio::buffer(request));
        // With an IPv4 address the reply is 4 + 4 + 2 = 10 bytes. Reading exactly that many leaves
        // the payload's first byte for drain.
        asio::read(socket, asio::buffer(reply));
        count(state, drain(socket));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transfer_bytes));
}

// Through the forwarder, with the SOCKS5 proxy as the account's proxy behind it.
void through_forwarder(benchmark::State& state, std::uint16_t socks_port, std::uint16_t target) {
    zl::core::RealClock clock;
    zl::core::Runtime runtime(clock);
    zl::egress::ForwarderOptions options;
    const zl::egress::ProxyAddress upstream{zl::egress::ProxyScheme::Socks5h, "127.0.0.1",
                                            socks_port, std::nullopt};
    options.account_proxy = [upstream] { return std::optional(upstream); };
    // Already listening when constructed, so a client that connects before the serving coroutine
    // runs waits in the queue.
    auto acceptor = std::make_shared<tcp::acceptor>(
        runtime.executor(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto port = acceptor->local_endpoint().port();
    auto forwarder = std::make_shared<zl::egress::LocalForwarder>(runtime, std::move(options));
    zl::core::spawn(runtime, zl::egress::LocalForwarder::serve(forwarder, acceptor));

    asio::io_context ioc;
    const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(target) + " HTTP/1.1\r\n\r\n";
    for (auto _ : state) {
        tcp::socket socket(ioc);
        socket.connect({asio::ip::address_v4::loopback(), port});
        asio::write(socket, asio::buffer(connect));
        std::string head;
        // The read may run past the blank line. If head holds 512 bytes and head_size is 39, the
        // other 473 are payload and are added to what drain counts.
        const std::size_t head_size =
            asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n");
        count(state, head.size() - head_size + drain(socket));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transfer_bytes));
    runtime.shutdown();
}

// The forwarder's own relay, with no proxy behind it: a Telegram host is connected
// directly, here to the loopback server.
void BM_ForwarderRelayOnly(benchmark::State& state) {
    Blaster server;
    zl::core::RealClock clock;
    zl::core::Runtime runtime(clock);
    zl::egress::ForwarderOptions options;
    const auto target = server.port();
    // Ignores the requested host and port and answers with the sender's endpoint, so the name in
    // the CONNECT line below only serves to ask for a tunnel.
    options.direct_target = [target](std::string_view, std::uint16_t) {
        return std::optional(tcp::endpoint(asio::ip::address_v4::loopback(), target));
    };
    auto acceptor = std::make_shared<tcp::acceptor>(
        runtime.executor(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto port = acceptor->local_endpoint().port();
    auto forwarder = std::make_shared<zl::egress::LocalForwarder>(runtime, std::move(options));
    zl::core::spawn(runtime, zl::egress::LocalForwarder::serve(forwarder, acceptor));

    asio::io_context ioc;
    const std::string connect = "CONNECT t.me:443 HTTP/1.1\r\n\r\n";
    for (auto _ : state) {
        tcp::socket socket(ioc);
        socket.connect({asio::ip::address_v4::loopback(), port});
        asio::write(socket, asio::buffer(connect));
        std::string head;
        const std::size_t head_size =
            asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n");
        count(state, head.size() - head_size + drain(socket));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transfer_bytes));
    runtime.shutdown();
}

void BM_Socks5Only(benchmark::State& state) {
    // Declared before the proxy, so it is destroyed after it and the proxy never outlives its
    // target.
    Blaster server;
    zl::fakes::Socks5Server socks;
    through_socks(state, socks.port(), server.port());
}

void BM_Forwarder(benchmark::State& state) {
    Blaster server;
    zl::fakes::Socks5Server socks;
    through_forwarder(state, socks.port(), server.port());
}

void BM_MicrosocksOnly(benchmark::State& state) {
    Blaster server;
    Microsocks socks;
    if (!socks.running()) return state.SkipWithError("microsocks is not installed");
    through_socks(state, socks.port(), server.port());
}

void BM_ForwarderMicrosocks(benchmark::State& state) {
    Blaster server;
    Microsocks socks;
    if (!socks.running()) return state.SkipWithError("microsocks is not installed");
    through_forwarder(state, socks.port(), server.port());
}

}  // namespace

// Wall time is used because much of the work happens in other threads or in a child process, which
// the benchmark thread's CPU time would miss.
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ForwarderRelayOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Socks5Only)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Forwarder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MicrosocksOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ForwarderMicrosocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
