#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_cookies.hpp"
#include "core/http_types.hpp"
#include "core/result.hpp"

namespace zl::core {

// Which proxy a client uses.
struct HttpProxy {
    enum class Kind {
        System,  // libcurl's default: the *_proxy environment variables
        Direct,  // no proxy at all; the environment variables are ignored too
        Url,     // every request through `url`
    };
    Kind kind = Kind::System;
    std::string url;

    static HttpProxy system() { return {}; }
    static HttpProxy direct() { return {Kind::Direct, {}}; }
    // socks4, socks4a, socks5, socks5h, http or https proxy address, with optional
    // user:password; nothing when it is not one.
    static std::optional<HttpProxy> parse(std::string_view url);
};

enum class RedirectAction { Follow, Stop, Fail };

struct RedirectDecision {
    RedirectAction action = RedirectAction::Stop;
    std::string error;  // the failure's text, for Fail

    static RedirectDecision follow() { return {RedirectAction::Follow, {}}; }
    static RedirectDecision stop() { return {RedirectAction::Stop, {}}; }
    static RedirectDecision fail(std::string text) {
        return {RedirectAction::Fail, std::move(text)};
    }
};

// Asked for every redirect answer with the next address and the addresses visited so
// far by this request (the first request's address first, the one that gave the
// redirect last). Stop hands the redirect answer back as the request's answer.
using RedirectPolicy =
    std::function<RedirectDecision(std::string_view next, const std::vector<std::string>& visited)>;

// Follows up to `max_redirects`; the next one fails with `error_text`.
RedirectPolicy redirect_limit(std::size_t max_redirects, std::string error_text);

struct HttpClientOptions {
    HttpProxy proxy;
    std::string user_agent;  // none sent when empty
    HttpHeaders default_headers;
    std::shared_ptr<CookieJar> cookies;            // no cookies kept or sent when null
    RedirectPolicy redirect_policy;                // no redirects followed when empty
    std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's default
    // From the start of connecting until the body is read, across redirects; 0: none.
    std::chrono::milliseconds timeout{0};
    bool https_only = false;
    std::optional<std::size_t> max_body_bytes;
    // The Accept-Encoding offered, e.g. "gzip, br"; empty: every encoding libcurl unpacks.
    std::string accept_encoding;
    std::string ca_file;  // PEM bundle replacing the system's trust store when set
    // libcurl connect-to entries "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT".
    std::vector<std::string> connect_to;
};

// A blocking HTTP client over libcurl; run it on the runtime's blocking pool (see
// http_async.hpp). Copies share the settings, the cookie jar and the idle connections,
// and may be used from many threads at once.
class HttpClient {
  public:
    // A client with the default options.
    HttpClient();
    // Fails when the user agent or a default header is not a valid header, or the proxy
    // is not an address libcurl takes.
    static Result<HttpClient, HttpError> build(HttpClientOptions options);

    Result<HttpResponse, HttpError> send(const HttpRequest& request) const;

    const HttpClientOptions& options() const;
    const std::shared_ptr<CookieJar>& cookies() const { return options().cookies; }

  private:
    struct Impl;
    explicit HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace zl::core
