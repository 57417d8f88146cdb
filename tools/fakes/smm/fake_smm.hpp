#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"
#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {

// One scripted answer of the API.
struct SmmAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    bool drop = false;  // close the connection without answering
};

// The SMM panel over HTTPS on loopback: every call is a form POST to /api/v2 naming its
// "action". Each action answers its queued answers in turn, then the last one again;
// without a script "balance" and "services" answer the defaults below and any other
// action an "error". Every form is kept.
class FakeSmm {
  public:
    FakeSmm();
    ~FakeSmm();
    FakeSmm(const FakeSmm&) = delete;
    FakeSmm& operator=(const FakeSmm&) = delete;

    // The API address the program is given.
    std::string api_url() const { return http_.url("/api/v2"); }
    HttpServer& http() { return http_; }

    void script(const std::string& action, std::vector<SmmAnswer> answers);
    // The decoded form of every call, oldest first.
    std::vector<FormPairs> forms() const;
    // Calls of one action so far.
    std::size_t count(const std::string& action) const;

    static constexpr const char* default_balance = R"({"balance":"12,50","currency":"USD"})";
    // A short catalogue: a YouTube channel service, a Telegram one, and one without a
    // usable id that the program leaves out.
    static constexpr const char* default_services = R"([
      {"service":101,"name":"Подписчики","type":"Default","category":"YouTube",
       "network":"YouTube","rate":"0,35","min":"100","max":"50000","refill":true,
       "cancel":false,"description":"Живые"},
      {"service":"202","name":"Просмотры на пост","type":"Default","category":"Telegram",
       "network":"Telegram","rate":0.02,"min":10,"max":1000000,"refill":"0",
       "canceling_is_available":"1"},
      {"service":0,"name":"Без номера","network":"VK"}
    ])";

  private:
    struct Script {
        std::deque<SmmAnswer> queued;
        std::optional<SmmAnswer> last;
    };

    HttpServer http_;
    mutable std::mutex mutex_;
    std::map<std::string, Script> scripts_;
    std::vector<FormPairs> forms_;
};

}  // namespace zl::fakes
