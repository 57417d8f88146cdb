#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::fakes {

struct ConnectScript {
    // Exact Proxy-Authorization value demanded; a request without it gets 407.
    std::optional<std::string> required_authorization;
    // Answer every CONNECT with this status instead of opening a tunnel (e.g. 403).
    int refuse_status = 0;
};

struct ConnectAttempt {
    std::string target;  // host:port as asked
    std::optional<std::string> proxy_authorization;
    int status = 0;  // status answered, 0 when none
};

// "Basic " and base64 of "user:password".
std::string basic_authorization(std::string_view user, std::string_view password);

// An HTTP proxy on 127.0.0.1 that serves CONNECT tunnels to loopback servers.
class ConnectProxy {
  public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT"
    std::string url() const;

    void script(ConnectScript script);
    void forward(std::string host, std::uint16_t port, std::uint16_t loopback_port);
    std::vector<ConnectAttempt> log() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zl::fakes
