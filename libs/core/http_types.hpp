#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zl::core {

enum class HttpMethod { Get, Head, Post, Put, Patch, Delete };

std::string_view http_method_name(HttpMethod method);

struct HttpHeader {
    std::string name;
    std::string value;
    // Kept out of anything written for people to read, and dropped on a redirect to
    // another origin.
    bool sensitive = false;
};

using HttpHeaders = std::vector<HttpHeader>;

// The first header of that name, compared without regard to case.
std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name);

// A header name is an RFC 9110 token.
bool is_valid_header_name(std::string_view name);
// A header value holds no control character other than tab (no CR, LF, NUL, DEL).
bool is_valid_header_value(std::string_view value);

// application/x-www-form-urlencoded, pairs in the given order.
std::string encode_form(const std::vector<std::pair<std::string, std::string>>& pairs);

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Sent after the client's default headers; a name given here replaces a default.
    HttpHeaders headers;
    std::optional<std::string> body;
    // Overrides the client's cap on the decoded answer body.
    std::optional<std::size_t> max_body_bytes;
    // Overrides the client's whole-request time limit.
    std::optional<std::chrono::milliseconds> timeout;
    // Takes the body piece by piece as it arrives (with the status and headers of the
    // answer it belongs to) instead of collecting it in the answer; false stops the
    // transfer. Lets a large download be watched and kept in one place only.
    std::function<bool(std::uint16_t status, const HttpHeaders& headers, std::string_view piece)>
        on_body;
    // Asked now and then while the transfer runs, also while nothing arrives; true stops it.
    std::function<bool()> stop_requested;

    static HttpRequest get(std::string url);
    static HttpRequest head(std::string url);
    static HttpRequest post(std::string url);

    HttpRequest& header(std::string name, std::string value, bool sensitive = false);
    // Sets the body and its Content-Type.
    HttpRequest& form(const std::vector<std::pair<std::string, std::string>>& pairs);
    HttpRequest& json(std::string json_text);
};

struct HttpResponse {
    std::uint16_t status = 0;
    // Headers of the final answer, in the order received.
    HttpHeaders headers;
    // Body bytes after content decoding (gzip, deflate, br).
    std::string body;
    // The address that gave this answer, after any redirects followed.
    std::string url;

    std::optional<std::string_view> header(std::string_view name) const {
        return find_header(headers, name);
    }
    // The charset named by Content-Type, lower-cased; "utf-8" when none is named.
    std::string charset() const;
    // The body decoded from its charset to UTF-8: a byte-order mark is dropped (and
    // decides the encoding), malformed sequences become U+FFFD, an unknown charset
    // is read as UTF-8.
    std::string text() const;
};

// Charset parameter of a Content-Type value, lower-cased and unquoted; empty if none.
std::string content_type_charset(std::string_view content_type);
// Decoding of `text()` for any bytes and charset.
std::string decode_body_text(std::string_view bytes, std::string_view charset);

enum class HttpErrorKind {
    Timeout,
    Connect,
    Tunnel,
    ProxyRefused,
    ProxyAuth,
    Tls,
    Redirect,
    BodyTooLarge,
    InvalidRequest,
    Decode,
    Other,
};

// "timeout", "connect", "tunnel", "proxy_refused", "proxy_auth", "tls", "redirect",
// "body_too_large", "invalid_request", "decode", "other".
std::string_view http_error_kind_word(HttpErrorKind kind);

// A request that got no usable answer. The texts never name a host, an address or a
// port, so they can be shown and logged as they are.
struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Other;
    std::string message;
    std::vector<std::string> causes;  // outermost first
    // The failure happened before the connection (proxy tunnel and TLS included) was up.
    bool connecting = false;
    // The answer's head had arrived: the failure broke off an answer, not a request.
    bool answer_began = false;

    bool is_timeout() const { return kind == HttpErrorKind::Timeout; }
    bool is_connect() const { return connecting; }
    // The message followed by ": " and each cause in turn.
    std::string describe() const;
};

// The failure in Russian, as the seller reads it: what went wrong, in the words of the
// program (a redirect policy's own Russian text stays), never libcurl's English or an
// address. describe() stays the text for logs and classification.
std::string http_failure_text(const HttpError& error);

}  // namespace zl::core
