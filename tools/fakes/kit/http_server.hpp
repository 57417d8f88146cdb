#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zl::fakes {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the fake received it.
struct Request {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;
    std::string query;  // without "?"
    HeaderList headers;
    HeaderList cookies;  // from every Cookie header, in order
    std::string body;
    bool tls = false;

    // Case-insensitive; the first header with that name.
    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> cookie(std::string_view name) const;
};

// What a route answers, and how the bytes go out.
struct Response {
    int status = 200;
    HeaderList headers;
    std::string body;

    // Wait this long before writing anything (on the server's timer; other
    // connections keep being served).
    std::chrono::milliseconds delay{0};
    // After the delay, wait until this says the answer may go (asked every few milliseconds
    // on the server's timer; other connections keep being served).
    std::function<bool()> hold;
    // Close the connection without answering.
    bool drop = false;
    // Send the body with chunked transfer coding, in pieces of this size.
    bool chunked = false;
    std::size_t chunk_size = 16;
    // Slow drip: after the head, send the body `drip_bytes` at a time with this pause between.
    std::chrono::milliseconds drip_interval{0};
    std::size_t drip_bytes = 1;
    // Write exactly these bytes instead of a formed answer (malformed answers).
    std::optional<std::string> raw;
    // Close the connection after this answer.
    bool close = false;

    static Response text(int status, std::string body,
                         std::string content_type = "text/plain; charset=utf-8");
    static Response redirect(int status, std::string location);
    Response& with_header(std::string name, std::string value);
};

using Handler = std::function<Response(const Request&)>;

struct ServerOptions {
    bool tls = false;
    // Names the TLS certificate covers besides "localhost" and 127.0.0.1.
    std::vector<std::string> host_names;
};

// An HTTP/1.1 server on 127.0.0.1 with a port picked by the system, serving on its own
// thread from the moment it is built until it is destroyed.
class HttpServer {
  public:
    explicit HttpServer(ServerOptions options = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    // Ends serving: no handler runs once this returns and the port refuses connections. A
    // fake whose handlers read its own members calls this first in its destructor, since
    // the members go before a server declared ahead of them would.
    void stop();
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    bool tls() const;
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string base_url() const;
    std::string url(std::string_view path_and_query) const;

    // Method "*" matches any method; a path ending in "*" matches by prefix. Later routes
    // win over earlier ones for the same request.
    void route(std::string method, std::string path, Handler handler);
    void route(std::string method, std::string path, Response fixed);
    // Answer for requests no route matches (404 by default).
    void fallback(Handler handler);

    std::vector<Request> log() const;
    std::size_t request_count() const;
    void clear_log();
    // Connections accepted so far (TLS handshakes that failed included).
    std::size_t connection_count() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zl::fakes
