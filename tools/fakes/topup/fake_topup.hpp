#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

// The top-up supplier over HTTPS on loopback: POST /api/token and POST /api/check_balance
// each answer their queued answers in turn, then the last one again; without a script the
// log-in gives a token and the balance is 1500.5. Every request stays in http().log().
class FakeTopup {
  public:
    enum class Route { Token, Balance };

    FakeTopup();
    ~FakeTopup();
    FakeTopup(const FakeTopup&) = delete;
    FakeTopup& operator=(const FakeTopup&) = delete;

    // The one address of the API and the site.
    std::string base_url() const { return http_.base_url(); }
    HttpServer& http() { return http_; }

    void script(Route route, std::vector<Response> answers);
    // Back to the default answers of both routes.
    void reset();
    // The requests that reached `route`, oldest first.
    std::vector<Request> requests(Route route) const;

    static constexpr const char* default_token = "tok-1";
    static Response json(int status, std::string body);

  private:
    struct Queue {
        std::deque<Response> answers;
        std::optional<Response> last;
    };
    Response next(Route route, const Response& fallback);

    HttpServer http_;
    mutable std::mutex mutex_;
    Queue queues_[2];
};

}  // namespace zl::fakes
