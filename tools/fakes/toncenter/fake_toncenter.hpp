#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

// What the address route says of an address once its scripted answers are used up.
struct TonAccount {
    std::string balance = "0";  // nanotons, as toncenter writes them: a decimal string
    std::string state = "uninitialized";
};

// The USDT jetton wallet of an owner: none found (an empty list), a wallet with a balance
// in millionths, a first element without an address, or HTTP 404.
struct JettonAnswer {
    enum class Kind { Empty, Wallet, NoAddress, NotFound };
    Kind kind = Kind::Empty;
    std::string balance = "0";
};

// One request that reached an API route.
struct TonRequest {
    std::string route;    // "address" or "jetton"
    std::string address;  // the "address" or "owner_address" asked about
    std::optional<std::string> api_key;
};

// toncenter over HTTPS on loopback with a certificate for "toncenter.com":
//   GET /api/v2/getAddressInformation?address=A
//   GET /api/v3/jetton/wallets?owner_address=A&jetton_address=J&limit=1
// An address (an owner) answers its queued answers in turn, then its account (its jetton
// answer); an address nobody scripted is an empty, uninitialised one without USDT.
class FakeToncenter {
  public:
    FakeToncenter();
    ~FakeToncenter();
    FakeToncenter(const FakeToncenter&) = delete;
    FakeToncenter& operator=(const FakeToncenter&) = delete;

    std::uint16_t port() const { return http_.port(); }
    std::string base_url() const { return http_.base_url(); }
    HttpServer& http() { return http_; }

    void account(const std::string& address, TonAccount account);
    void address_answers(const std::string& address, std::vector<Response> answers);
    // `times` overload answers for the address: status 429, or status 200 with {"code":429}.
    void overload(const std::string& address, int times, bool in_body = false);
    void jetton(const std::string& owner, JettonAnswer answer);
    void jetton_answers(const std::string& owner, std::vector<Response> answers);
    // Forgets every script and the request log.
    void reset();

    std::vector<TonRequest> requests() const;
    // Called on the server's thread for every API request, before it is answered.
    void on_request(std::function<void(const TonRequest&)> observer);

    static Response json(int status, std::string body);

  private:
    Response answer_address(const Request& request);
    Response answer_jetton(const Request& request);
    void note(const TonRequest& request);

    HttpServer http_;
    mutable std::mutex mutex_;
    std::map<std::string, TonAccount> accounts_;
    std::map<std::string, std::deque<Response>> address_queue_;
    std::map<std::string, JettonAnswer> jettons_;
    std::map<std::string, std::deque<Response>> jetton_queue_;
    std::vector<TonRequest> requests_;
    std::function<void(const TonRequest&)> observer_;
};

// The value of one query pair, percent-decoded; empty when it is missing.
std::string query_value(std::string_view query, std::string_view name);

}  // namespace zl::fakes
