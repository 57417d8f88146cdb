#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

// fragment.com over HTTPS (the test CA) on loopback. Its start page connects a session the
// way the seller would, one step after another through follow-up requests, each setting
// cookies: "start" stel_ssid and stel_dt, "telegram" stel_token (for the parent domain),
// "wallet" stel_ton_token. Reached by name only through a SOCKS5 fake that maps
// "fragment.com":443 to its port.
class FakeFragment {
  public:
    static constexpr const char* host = "fragment.com";
    static constexpr const char* ssid = "fake-ssid-5f1c";
    static constexpr const char* dt = "-180";
    static constexpr const char* token = "fake-token-93ab";
    static constexpr const char* ton_token = "fake-ton-token-27de";

    FakeFragment();
    ~FakeFragment();
    FakeFragment(const FakeFragment&) = delete;
    FakeFragment& operator=(const FakeFragment&) = delete;

    HttpServer& http() { return http_; }
    std::uint16_t port() const { return http_.port(); }
    std::string base_url() const { return http_.base_url(); }

    // How many steps the page takes (0 to 3: stop after "start" or "telegram" for a seller
    // who never finishes) and the pause before each.
    void script(std::size_t steps, std::chrono::milliseconds pause);

    // The cookie line of the whole session, as the program stores it.
    static std::string full_cookie_line();
    // The steps the page took so far ("start", "telegram", "wallet"), oldest first.
    std::vector<std::string> steps_taken() const;
    // Requests for the start page.
    std::size_t page_loads() const;

  private:
    std::string page() const;

    HttpServer http_;
    mutable std::mutex mutex_;
    std::size_t steps_ = 3;
    std::chrono::milliseconds pause_{1500};
};

}  // namespace zl::fakes
