#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zl::fakes {

// Where a proxy fake opens its tunnel when a client asks for host:port. Names and
// addresses a test routes explicitly go to a loopback port; 127.0.0.1, ::1 and
// "localhost" go to 127.0.0.1 on the asked port; anything else is unreachable.
class TunnelTargets {
  public:
    void forward(std::string host, std::uint16_t port, std::uint16_t loopback_port);
    std::optional<std::uint16_t> find(const std::string& host, std::uint16_t port) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::uint16_t>, std::uint16_t> routes_;
};

}  // namespace zl::fakes
