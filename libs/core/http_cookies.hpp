#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::core {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower-case host, without a leading dot
    std::string path = "/";
    bool include_subdomains = false;  // false: sent to `domain` only
    bool secure = false;
    bool http_only = false;
    std::int64_t expires = 0;  // seconds since 1970; 0 for a session cookie
};

// A cookie store that HTTP clients send from and fill from every answer. Clients and
// their copies hold it by shared pointer; it is safe to use from many threads.
class CookieJar {
  public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // Stores a cookie as if `url` had answered with this Set-Cookie value. False when
    // the value or the address is unusable, or the cookie's Domain does not cover the
    // address's host. Max-Age 0 or a past Expires removes the cookie.
    bool add_cookie_str(std::string_view set_cookie, std::string_view url);
    // Stores (or replaces) one cookie as it stands. False when a field holds a tab or a
    // line break, or the name or domain is empty.
    bool set(const Cookie& cookie);

    // The value of the cookie `name` that a request to `host` would carry (any path).
    std::optional<std::string> get(std::string_view host, std::string_view name) const;
    // Every live cookie.
    std::vector<Cookie> cookies() const;
    void clear();

    // The libcurl share handle (CURLSH*) transfers attach to.
    void* share_handle() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zl::core
