#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.hpp"
#include "egress/check.hpp"
#include "egress/ip_report.hpp"
#include "tools/fakes/kit/http_server.hpp"
#include "tools/fakes/kit/peers.hpp"
#include "tools/fakes/kit/test_ca.hpp"

namespace zl::egress::testing {

namespace asio = boost::asio;

// Runs a task to its end from the test thread; its value need not be default-constructible.
template <class T>
T run(core::Runtime& runtime, core::Task<T> task) {
    std::optional<T> out;
    core::block_on(runtime, [&]() -> core::Task<void> { out.emplace(co_await std::move(task)); });
    return std::move(*out);
}

// The IP report every fake server gives.
inline const char* fake_report_json() {
    return R"({"ip":"203.0.113.7","server":false,"taken":false,"ownerId":null,"ownerName":null,)"
           R"("reputation":{"country":"DE","network":"residential","risk":3,"devices":1,)"
           R"("flags":{"proxy":false,"vpn":false,"tor":false,"compromised":false}}})";
}

// The program's server (its IP report) and the marketplace, both over HTTPS with the
// run-time test CA, so HTTP CONNECT proxies carry them too.
struct FakeOutside {
    fakes::HttpServer server{fakes::ServerOptions{true, {}}};
    fakes::HttpServer market{fakes::ServerOptions{true, {}}};

    FakeOutside() {
        server.route("GET", std::string(ip_report_path),
                     fakes::Response::text(200, fake_report_json(), "application/json"));
        market.route("*", "/", fakes::Response::text(200, "<html>market</html>"));
    }

    CheckTargets targets() const {
        CheckTargets out;
        out.report_url = server.url(ip_report_path);
        out.market_url = market.base_url() + "/";
        out.ca_file = fakes::test_ca().ca_file();
        return out;
    }
};

// A port nothing listens on (bound once by the system, then released).
inline std::uint16_t closed_loopback_port() {
    asio::io_context ioc;
    asio::ip::tcp::acceptor acceptor(ioc, {asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

// A loopback port held bound but not listening: a connect to it is refused for as long as
// the object lives, and no test running beside can take the port meanwhile.
class RefusingPort {
  public:
    RefusingPort() : socket_(ioc_) {
        socket_.open(asio::ip::tcp::v4());
        socket_.bind({asio::ip::address_v4::loopback(), 0});
    }
    std::uint16_t port() const { return socket_.local_endpoint().port(); }

  private:
    asio::io_context ioc_;
    asio::ip::tcp::socket socket_;
};

// A proxy that takes the TCP connection (the kernel's backlog does) and never says a word.
class SilentListener {
  public:
    SilentListener() : acceptor_(ioc_, {asio::ip::address_v4::loopback(), 0}) {}
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  private:
    asio::io_context ioc_;
    asio::ip::tcp::acceptor acceptor_;
};

// A server that greets every connection with fixed bytes and then waits for the close:
// something that is not the proxy the client thinks it is.
class GreetingListener {
  public:
    explicit GreetingListener(std::string greeting)
        : greeting_(std::move(greeting)), acceptor_(ioc_, {asio::ip::address_v4::loopback(), 0}) {
        accept();
        thread_ = std::thread([this] { ioc_.run(); });
    }
    ~GreetingListener() {
        ioc_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  private:
    void accept() {
        acceptor_.async_accept([this](boost::system::error_code ec, asio::ip::tcp::socket socket) {
            if (ec) return;
            auto held = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
            asio::async_write(
                *held, asio::buffer(greeting_), [held](boost::system::error_code, std::size_t) {
                    auto sink = std::make_shared<std::array<char, 256>>();
                    held->async_read_some(asio::buffer(*sink), [held, sink](auto, auto) {});
                });
            accept();
        });
    }

    std::string greeting_;
    asio::io_context ioc_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

// A real proxy program from the distribution, started on loopback for one test.
class PeerProcess {
  public:
    static std::optional<std::string> find(const std::string& name) {
        // PATH first, as the test scripts look for it; then where Debian puts daemons.
        std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        dirs += ":/usr/sbin";
        std::size_t start = 0;
        while (start <= dirs.size()) {
            const std::size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::string dir = dirs.substr(start, end - start);
            start = end + 1;
            if (dir.empty()) continue;
            const std::string path = dir + "/" + name;
            if (::access(path.c_str(), X_OK) == 0) return path;
        }
        return std::nullopt;
    }

    PeerProcess(const std::string& path, std::vector<std::string> args, std::uint16_t port)
        : port_(port) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Their chatter would drown the test's own output.
            const int null_fd = ::open("/dev/null", O_WRONLY);
            if (null_fd >= 0) {
                ::dup2(null_fd, 1);
                ::dup2(null_fd, 2);
            }
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~PeerProcess() { stop(); }
    // Ends the program; nothing listens on its port afterwards.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Waits (polling, at most 5 s) until the program accepts connections.
    bool ready() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            asio::io_context ioc;
            asio::ip::tcp::socket socket(ioc);
            boost::system::error_code ec;
            socket.connect({asio::ip::address_v4::loopback(), port_}, ec);
            if (!ec) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    std::uint16_t port_;
    pid_t pid_ = -1;
};

// microsocks on loopback, with a login when given. Fails the test without the program.
#define ZL_START_MICROSOCKS(var, login, password)                                             \
    const auto var##_path = ::zl::egress::testing::PeerProcess::find("microsocks");           \
    ZL_REQUIRE_PEER(var##_path.has_value(), "microsocks", "microsocks");                      \
    const std::uint16_t var##_port = ::zl::egress::testing::closed_loopback_port();           \
    std::vector<std::string> var##_args{"-i", "127.0.0.1", "-p", std::to_string(var##_port)}; \
    if (!std::string(login).empty()) {                                                        \
        var##_args.insert(var##_args.end(), {"-u", login, "-P", password});                   \
    }                                                                                         \
    ::zl::egress::testing::PeerProcess var(*var##_path, var##_args, var##_port);              \
    ASSERT_TRUE(var.ready()) << "microsocks did not start"

// A tinyproxy configuration in a temporary file, removed with the object.
class TinyproxyConfig {
  public:
    TinyproxyConfig(std::uint16_t port, const std::string& login, const std::string& password) {
        path_ =
            std::filesystem::temp_directory_path() /
            ("zl-tinyproxy-" + std::to_string(::getpid()) + "-" + std::to_string(port) + ".conf");
        std::ofstream out(path_);
        out << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
            << "Allow 127.0.0.1\nLogLevel Critical\nDisableViaHeader Yes\n";
        if (!login.empty()) out << "BasicAuth " << login << " " << password << "\n";
    }
    ~TinyproxyConfig() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::string path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

#define ZL_START_TINYPROXY(var, login, password)                                           \
    const auto var##_path = ::zl::egress::testing::PeerProcess::find("tinyproxy");         \
    ZL_REQUIRE_PEER(var##_path.has_value(), "tinyproxy", "tinyproxy");                     \
    const std::uint16_t var##_port = ::zl::egress::testing::closed_loopback_port();        \
    ::zl::egress::testing::TinyproxyConfig var##_config(var##_port, login, password);      \
    ::zl::egress::testing::PeerProcess var(*var##_path, {"-d", "-c", var##_config.path()}, \
                                           var##_port);                                    \
    ASSERT_TRUE(var.ready()) << "tinyproxy did not start"

}  // namespace zl::egress::testing
