#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zl::fakes {

// How the SOCKS server behaves; the defaults make an honest proxy without authentication.
struct Socks5Script {
    // Demand username/password authentication (method 0x02) with these credentials.
    std::optional<std::pair<std::string, std::string>> credentials;
    // Answer the greeting with this method byte instead (0xFF: no acceptable method).
    std::optional<std::uint8_t> method_reply;
    // Answer the authentication with this status instead of the checked one.
    std::optional<std::uint8_t> auth_status;
    // Reply code to the connect request (0: succeeded, 2: not allowed, 5: refused...).
    // With 0, a target that cannot be reached still gets 4 (host unreachable).
    std::uint8_t reply_code = 0;
    // Address type of the bound address in the reply: 1 IPv4, 3 domain name, 4 IPv6.
    std::uint8_t reply_address_type = 1;
    // Bytes to send instead of the reply to the connect request; then the connection closes.
    std::optional<std::string> raw_reply;
    // Close the connection, unanswered, after reading this stage.
    enum class CloseAt { Never, Greeting, Auth, Request };
    CloseAt close_at = CloseAt::Never;
};

// One client conversation, as far as it got.
struct SocksAttempt {
    std::uint8_t version = 0;  // 5, or 4 for SOCKS4/4a
    std::vector<std::uint8_t> methods;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::uint8_t command = 0;
    std::uint8_t address_type = 0;  // 1 IPv4, 3 domain, 4 IPv6 (SOCKS4a names count as 3)
    std::string host;
    std::uint16_t port = 0;
    std::uint8_t reply = 0xFF;  // reply code sent, 0xFF when none
};

// A SOCKS5 (and SOCKS4/4a) proxy on 127.0.0.1 that tunnels CONNECT requests to
// loopback servers.
class Socks5Server {
  public:
    Socks5Server();
    ~Socks5Server();
    Socks5Server(const Socks5Server&) = delete;
    Socks5Server& operator=(const Socks5Server&) = delete;

    std::uint16_t port() const;
    // "socks5h://127.0.0.1:PORT" or with the given scheme.
    std::string url(std::string_view scheme = "socks5h") const;

    void script(Socks5Script script);
    void forward(std::string host, std::uint16_t port, std::uint16_t loopback_port);
    std::vector<SocksAttempt> log() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zl::fakes
