#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

// One scripted answer of the balance route.
struct RentalAnswer {
    int status = 200;
    std::string body;
    std::optional<std::string> retry_after;  // the "retry-after" header
};

// The rental supplier over HTTPS on loopback: GET /api/v1/account/balance answers the
// queued answers in turn, then the last one again; without a script it answers a balance.
// Every request's key header is kept.
class FakeRental {
  public:
    FakeRental();
    ~FakeRental();
    FakeRental(const FakeRental&) = delete;
    FakeRental& operator=(const FakeRental&) = delete;

    // The base address the program is given (the part before "/api/v1").
    std::string base_url() const { return http_.base_url(); }
    HttpServer& http() { return http_; }

    void script(std::vector<RentalAnswer> answers);
    // "X-API-Key" of every balance request, oldest first (empty when it had none).
    std::vector<std::string> keys() const;
    std::size_t count() const;

    static constexpr const char* default_balance =
        R"({"username":"renter","balance_usd":12.5,"balance_rub":1100})";

  private:
    HttpServer http_;
    mutable std::mutex mutex_;
    std::deque<RentalAnswer> answers_;
    std::optional<RentalAnswer> last_;
    std::vector<std::string> keys_;
};

}  // namespace zl::fakes
