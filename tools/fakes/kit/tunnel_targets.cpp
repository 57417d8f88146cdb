/*
 * Resolves the host and port a client asks for to a loopback port, trying the routes first, so a
 * route can also redirect a loopback name.
 */
#include "tools/fakes/kit/tunnel_targets.hpp"

namespace zl::fakes {

void TunnelTargets::forward(std::string host, std::uint16_t port, std::uint16_t loopback_port) {
    std::lock_guard lock(mutex_);
    // A second route for the same pair replaces the first.
    routes_[{std::move(host), port}] = loopback_port;
}

std::optional<std::uint16_t> TunnelTargets::find(const std::string& host,
                                                 std::uint16_t port) const {
    {
        std::lock_guard lock(mutex_);
        const auto it = routes_.find({host, port});
        if (it != routes_.end()) return it->second;
    }
    if (host == "127.0.0.1" || host == "::1" || host == "localhost") return port;
    return std::nullopt;
}

}  // namespace zl::fakes
