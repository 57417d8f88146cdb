#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

// The goods supplier over HTTPS on loopback: GET /api/v1/me answers the queued answers in
// turn, then the last one again; without a script it answers a balance of 12345 kopecks.
// The authorization header of every request is kept.
class FakeGoods {
  public:
    FakeGoods();
    ~FakeGoods();
    FakeGoods(const FakeGoods&) = delete;
    FakeGoods& operator=(const FakeGoods&) = delete;

    // The API base the program is given ("…/api/v1").
    std::string api_url() const { return http_.url("/api/v1"); }
    HttpServer& http() { return http_; }

    void script(std::vector<Response> answers);
    // "authorization" of every request to /api/v1/me, oldest first (empty when it had none).
    std::vector<std::string> authorizations() const;
    std::size_t count() const;

    static constexpr const char* default_balance =
        R"({"data":{"balance_kopeks":12345,"currency":"RUB"}})";
    static Response json(int status, std::string body);

  private:
    HttpServer http_;
    mutable std::mutex mutex_;
    std::deque<Response> answers_;
    std::optional<Response> last_;
    std::vector<std::string> authorizations_;
};

}  // namespace zl::fakes
