#pragma once

// The local forwarding proxy on 127.0.0.1: HTTP CONNECT and plain HTTP proxying for the
// program's window and the browser profiles, through the signed-in account's proxy.
// Connections to Telegram's and Fragment's web hosts go through the Telegram route
// instead, or straight out when there is none, never through the account's proxy.

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "egress/change_signal.hpp"
#include "egress/proxy_text.hpp"

namespace zl::egress {

// Only the machine itself may use the forwarder: 127.0.0.0/8, ::1 and ::ffff:127.x.x.x.
bool is_loopback_client(const boost::asio::ip::address& peer);

// Telegram's main web domain, its two short-link domains, its link-preview domain and
// Fragment's domain.
std::span<const std::string_view> telegram_web_domains();
// The host without its trailing dots, lower-cased, equals one of the domains or ends with
// "." and one of them.
bool is_telegram_host(std::string_view host, std::span<const std::string> domains);

struct ForwarderOptions {
    core::Clock* clock = nullptr;    // step limits; the runtime's clock when null
    ChangeSignal* signal = nullptr;  // proxy_change_signal() when null
    // The account's proxy for this connection; nothing refuses it (nothing goes out
    // without a proxy, so the marketplace never sees the seller's own address).
    std::function<std::optional<ProxyAddress>()> account_proxy;
    // The Telegram route; nothing connects Telegram hosts directly.
    std::function<std::optional<ProxyAddress>()> telegram_route;
    // telegram_web_domains() when empty.
    std::vector<std::string> telegram_domains;
    // Where a direct connection to host:port really goes (tests stand a loopback server
    // in for a Telegram host); the system's resolution when it gives nothing.
    std::function<std::optional<boost::asio::ip::tcp::endpoint>(std::string_view host,
                                                                std::uint16_t port)>
        direct_target;
};

class LocalForwarder {
  public:
    LocalForwarder(core::Runtime& runtime, ForwarderOptions options);

    // Accepts until the acceptor is closed, serving each connection in a task of its own;
    // a failed accept pauses 50 ms. Both tasks hold the forwarder for as long as they run.
    static core::Task<void> serve(std::shared_ptr<LocalForwarder> self,
                                  std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor);
    // One client connection, from its request head to the end of its tunnel.
    static core::Task<void> handle(std::shared_ptr<LocalForwarder> self,
                                   boost::asio::ip::tcp::socket client);

    const ForwarderOptions& options() const { return options_; }

  private:
    core::Task<void> serve_connection(boost::asio::ip::tcp::socket client);

    core::Runtime& runtime_;
    ForwarderOptions options_;
};

// A listening socket on 127.0.0.1 with a port the system picks; nothing when none binds.
std::optional<boost::asio::ip::tcp::acceptor> bind_loopback_listener(
    const boost::asio::any_io_executor& executor);

// Start-up: binds the forwarder, stores its port in the process-wide cell (once) and
// starts `serve_local_forwarder` as a task. False, with the cell left empty, when no
// socket binds.
bool start_local_forwarder(core::Runtime& runtime);
// The accept loop over the bound socket, with the process-wide account proxy, Telegram
// route and change signal.
void serve_local_forwarder(core::Runtime& runtime, boost::asio::ip::tcp::acceptor acceptor);

// The forwarder's port, once bound.
std::optional<std::uint16_t> local_forwarder_port();
// "http://127.0.0.1:PORT", or "http://127.0.0.1:9" while no forwarder is bound.
std::string local_proxy_address();
// The same address checked as an http URL with host and port; "http://127.0.0.1:9" when
// it is not one. Never fails.
std::string local_proxy_url();

// The process-wide account proxy the forwarder uses: the signed-in account's stored proxy
// unless its last check blocked it. A change gives the proxy-change signal, so tunnels
// through the old proxy end; true when it changed.
bool set_account_proxy(std::optional<ProxyAddress> proxy);
std::optional<ProxyAddress> account_proxy();
// The URL of that proxy (scheme, optional login, host and port); nothing without one.
std::optional<std::string> usable_proxy_url();

// The process-wide Telegram route (a SOCKS5 proxy). A change gives the proxy-change
// signal; true when it changed.
bool set_telegram_proxy_route(std::optional<ProxyAddress> route);
std::optional<ProxyAddress> get_telegram_proxy_route();

}  // namespace zl::egress
