#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

class WithdrawDesk;

using RequestFilter = std::function<bool(const Request&)>;

// The signed-in account the fake marketplace knows.
struct FakeAccount {
    std::string golden_key = "0123456789abcdefghijklmnopqrstuv";
    std::uint64_t user_id = 1000001;
    std::string username = "seller";
    std::string csrf_token = "fakecsrf0123456789";
    std::string balance = "1 234,56 ₽";  // text of the header's balance badge
    std::uint32_t active_sales = 2;
    std::uint32_t active_purchases = 0;
    std::uint32_t unread_chats = 1;
};

// Refusals the fake can be told to give in place of its pages.
enum class MarketFault {
    RateLimit,        // 429
    ServerError,      // 503 from "nginx"
    CloudflareError,  // 502 with cf-ray
    Forbidden,        // 403
    Cloudflare,       // 403 with cf-mitigated: challenge
    LoginRedirect,    // 302 to /account/login
    BlockedRedirect,  // 302 to /account/blocked
};

// A stateful marketplace on 127.0.0.1 over HTTPS (the kit's test CA). Pages that need a
// session answer only to the account's "golden_key" cookie and send everyone else to
// /account/login; the main page shows a visitor's header then.
class FakeMarket {
  public:
    explicit FakeMarket(FakeAccount account = {});
    ~FakeMarket();
    FakeMarket(const FakeMarket&) = delete;
    FakeMarket& operator=(const FakeMarket&) = delete;

    HttpServer& server();
    std::uint16_t port() const;
    // "https://127.0.0.1:PORT/"
    std::string base_url() const;
    FakeAccount account() const;
    void set_balance(std::string text);

    // The next `count` requests whose path begins with `path_prefix` get this answer
    // instead of their page.
    void fail_next(MarketFault fault, std::size_t count = 1, std::string path_prefix = "/");
    void fail_next(Response answer, std::size_t count = 1, std::string path_prefix = "/");
    // The same for the next `count` requests `when` takes.
    void fail_next_where(Response answer, RequestFilter when, std::size_t count = 1);
    // While banned, every page redirects to /account/blocked.
    void set_banned(bool banned);
    // The account's balances and the withdrawal desk's answers.
    WithdrawDesk& withdrawals() const;

    // Adds a page. With `needs_session`, requests without the account's cookie go to the
    // login page. A path ending in "*" matches by prefix; later pages win.
    void page(std::string method, std::string path, Handler handler, bool needs_session = true);

    std::vector<Request> log() const;
    // Requests whose path is exactly `path`.
    std::size_t count(std::string_view path) const;
    void clear_log();

    // A page of the marketplace with its header (signed in) around `content`.
    std::string page_html(std::string_view title, std::string_view content) const;
    std::string main_page_html(bool signed_in) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The answer a fault stands for.
Response fault_response(MarketFault fault);

// Text made safe inside an element or a quoted attribute.
std::string escape_html(std::string_view text);

}  // namespace zl::fakes
