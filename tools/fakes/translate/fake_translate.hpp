#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

// The translation service on 127.0.0.1 (HTTPS with the test CA): GET /get?q=…&langpair=…
// answers what the test scripted for that text, else the translation "EN <text>".
class FakeTranslate {
  public:
    FakeTranslate();

    std::string base_url() const { return http_.base_url(); }
    HttpServer& http() { return http_; }

    // The answer for one text; the function runs on the server's thread for every request
    // of that text, so it may also wait for the test.
    void script(std::string text, std::function<Response()> answer);
    void script(std::string text, Response answer);
    // A successful answer carrying `translated`.
    static Response translation(std::string translated);

    // The `q` of every request, in order, and the `langpair` of the last one.
    std::vector<std::string> queries() const;
    std::string last_langpair() const;
    void clear_log() { http_.clear_log(); }

  private:
    Response answer(const Request& request);

    mutable std::mutex mutex_;
    std::map<std::string, std::function<Response()>> scripted_;
    HttpServer http_{ServerOptions{.tls = true, .host_names = {}}};
};

}  // namespace zl::fakes
