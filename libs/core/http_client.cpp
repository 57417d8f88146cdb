/*
 * Sends HTTP requests through libcurl and follows redirects itself, one transfer per hop. A send
 * merges and checks headers, borrows a handle from the client's idle list, and loops until an
 * answer is final, a policy refuses or the time runs out. Each hop sets the handle's request
 * options anew and gathers the answer through callbacks that share one per-hop state object.
 * Failures are translated from libcurl codes and from flags the callbacks left in that state.
 * Copies of a client share options and idle handles; a lock guards the idle list, while a borrowed
 * handle belongs to one send.
 */
#include "core/http_client.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "core/descriptors.hpp"
#include "core/http_curl.hpp"
#include "core/stop_flag.hpp"

namespace zl::core {
namespace {

using http_detail::parse_url;
using Clock = std::chrono::steady_clock;

// Past this many hops a policy that always follows is treated as a loop.
constexpr std::size_t hard_redirect_cap = 50;
// Idle handles kept per client (and its copies) for their live connections.
constexpr std::size_t idle_handle_cap = 8;

// Folds ASCII letters alone and ignores the locale, so header names compare the same way on every
// system.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The result is a view into the caller's buffer and must be copied before that buffer goes away.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

HttpError make_error(HttpErrorKind kind, std::string message, std::vector<std::string> causes = {},
                     bool connecting = false) {
    return HttpError{kind, std::move(message), std::move(causes), connecting};
}

HttpError invalid(std::string message) {
    return make_error(HttpErrorKind::InvalidRequest, std::move(message));
}

// scheme://host[:port] of a normalised address.
std::string_view origin_of(std::string_view url) {
    const auto start = url.find("://");
    if (start == std::string_view::npos) return url;
    return url.substr(0, url.find('/', start + 3));
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers carrying credentials, dropped once a redirect leaves the first origin.
bool is_credential_header(const HttpHeader& header) {
    return header.sensitive || iequals(header.name, "Authorization") ||
           iequals(header.name, "Proxy-Authorization") || iequals(header.name, "Cookie");
}

// Returns the first problem found, or nothing when all headers pass. It runs on the default
// headers when a client is built and on the merged list in send, before a handle is borrowed, so a
// bad header fails without any network traffic.
std::optional<HttpError> check_headers(const HttpHeaders& headers) {
    for (const auto& header : headers) {
        if (!is_valid_header_name(header.name)) return invalid("invalid header name");
        if (!is_valid_header_value(header.value)) {
            return invalid("header value holds a control character");
        }
    }
    return std::nullopt;
}

// The state of one hop. It lives on the stack of perform, and the libcurl callbacks reach it
// through the user pointers set there; the flags record why a callback broke off, since the result
// code alone does not tell.
struct Transfer {
    // Without a value the body size is not limited.
    std::optional<std::size_t> cap;
    bool over_cap = false;
    bool stopped = false;
    std::size_t received = 0;
    std::string body;
    HttpHeaders headers;
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    bool writes = false;
    // Counted for requests that write; reads leave it at zero.
    int starts = 0;
    bool resend_refused = false;
    // The handle's first transfer: libcurl has just made its wake-up socket pair, without
    // close-on-exec, and keeps it as long as the handle.
    bool first = false;
};

// Once per handle, as soon as its socket pair exists and before the transfer may wait long.
void close_new_sockets_on_exec(Transfer& transfer) {
    if (!transfer.first) return;
    // Clearing the mark makes the second call, after the transfer, do nothing when
    // on_request_start has already done the work.
    transfer.first = false;
    close_local_sockets_on_exec();
}

// A page arrives in pieces of a few kB: grown piece by piece, its buffer would be copied
// (and fresh memory faulted in) at every doubling. Content-Length, when given, sizes it once;
// a compressed answer only starts at that size. The peer's word is trusted only so far.
constexpr std::size_t announced_reserve_cap = 32 * 1024 * 1024;

void reserve_body(Transfer& transfer, std::size_t first_piece) {
    curl_off_t announced = -1;
    if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) !=
            CURLE_OK ||
        announced <= 0) {
        return;
    }
    // With 100 MB announced and a cap of 5 MB, 5 MB are reserved; with no cap the reserve stops at
    // 32 MB. A larger body still fits, since the string goes on growing as pieces are appended.
    auto size = std::min(static_cast<std::size_t>(announced), announced_reserve_cap);
    if (transfer.cap) size = std::min(size, *transfer.cap);
    transfer.body.reserve(std::max(size, first_piece));
}

// Receives the body piece by piece after libcurl has undone any content encoding, so the cap
// measures the unpacked size and not the bytes on the wire. Returning anything other than the
// piece's length makes libcurl end the transfer with an error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // With a cap of 10 and 8 bytes received, a piece of 2 still passes and a piece of 3 ends the
    // transfer. The piece that goes over is neither stored nor handed on.
    if (transfer->cap && transfer->received + length > *transfer->cap) {
        transfer->over_cap = true;
        return 0;  // aborts the transfer
    }
    transfer->received += length;
    // When the request brings its own receiver, the pieces go there and the response body stays
    // empty, but the cap still counts. Bodies of redirect answers arrive here too, so the receiver
    // has to look at the status it is given.
    if (transfer->request && transfer->request->on_body) {
        long status = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        if (!transfer->request->on_body(static_cast<std::uint16_t>(status), transfer->headers,
                                        std::string_view(data, length))) {
            transfer->stopped = true;
            return 0;
        }
        return length;
    }
    if (transfer->body.empty()) reserve_body(*transfer, length);
    transfer->body.append(data, length);
    return length;
}

// libcurl calls this regularly, also while no data moves, so a stop request is noticed during a
// silent wait and not just when the next piece arrives. The mark set here lets transport_error
// report a stopped transfer instead of libcurl's general abort code.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    const auto& asked = transfer->request->stop_requested;
    if (stop_requested_here() || (asked && asked())) {
        transfer->stopped = true;
        return 1;  // aborts the transfer
    }
    return 0;
}

// libcurl sends a request again by itself when a kept connection dies before the answer.
// For a request that writes, a second start within one transfer is refused: the peer may
// have acted on the first copy already.
int on_request_start(void* user, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(user);
    close_new_sockets_on_exec(*transfer);
    // The first start sees 0 and passes, a second one sees 1 and is refused. The counter begins at
    // zero for each hop, so a redirect that repeats a POST with status 307 is not mistaken for a
    // resend.
    if (transfer->writes && transfer->starts++ > 0) {
        transfer->resend_refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// libcurl hands over one header line per call, status lines included, and the data has no
// terminating zero, so the length must be used.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new answer head (after 1xx, or a redirect hop): keep only the last one.
        transfer->headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // A line that starts with a blank continues the previous header: after "X-A: one" the line
        // " two" gives the value "one two". A continuation with no header before it is dropped.
        if (!transfer->headers.empty()) {
            transfer->headers.back().value += ' ';
            transfer->headers.back().value += trim_ows(line);
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // The line is split at its first colon, so later colons, as in the address of a Location
        // header, stay in the value. The empty line that ends the head has no colon and is
        // ignored.
        transfer->headers.push_back({std::string(trim_ows(line.substr(0, colon))),
                                     std::string(trim_ows(line.substr(colon + 1))), false});
    }
    return length;
}

// Sets the error kind through the reference and returns the matching text. Every branch sets both,
// so a code that is not listed becomes a general tunnel failure and does not keep a stale kind.
std::string socks_cause(long code, HttpErrorKind& kind) {
    switch (code) {
        case CURLPX_NO_AUTH:
            kind = HttpErrorKind::ProxyAuth;
            return "no acceptable SOCKS authentication method";
        case CURLPX_USER_REJECTED:
            kind = HttpErrorKind::ProxyAuth;
            return "SOCKS credentials rejected";
        case CURLPX_IDENTD:
        case CURLPX_IDENTD_DIFFER:
            kind = HttpErrorKind::ProxyAuth;
            return "SOCKS4 identity rejected";
        case CURLPX_REPLY_NOT_ALLOWED:
            kind = HttpErrorKind::ProxyRefused;
            return "SOCKS connection not allowed by ruleset";
        case CURLPX_REPLY_CONNECTION_REFUSED:
            kind = HttpErrorKind::ProxyRefused;
            return "SOCKS target refused the connection";
        case CURLPX_REPLY_HOST_UNREACHABLE:
        case CURLPX_REPLY_NETWORK_UNREACHABLE:
            kind = HttpErrorKind::ProxyRefused;
            return "SOCKS target unreachable";
        case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
        case CURLPX_REPLY_TTL_EXPIRED:
        case CURLPX_REPLY_COMMAND_NOT_SUPPORTED:
        case CURLPX_REPLY_ADDRESS_TYPE_NOT_SUPPORTED:
        case CURLPX_REPLY_UNASSIGNED:
        case CURLPX_REQUEST_FAILED:
            kind = HttpErrorKind::ProxyRefused;
            return "SOCKS request refused";
        case CURLPX_CLOSED:
            kind = HttpErrorKind::Tunnel;
            return "SOCKS proxy closed the connection";
        default:
            kind = HttpErrorKind::Tunnel;
            return "SOCKS handshake failed";
    }
}

bool is_tls_failure(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

// Built only from the result code and numbers: libcurl's own error buffer names
// hosts and addresses, so it is never used.
HttpError transport_error(CURL* handle, CURLcode code, const Transfer& transfer) {
    // The pretransfer time stays 0 until the connection, with any tunnel and TLS handshake, is
    // ready for the request. Zero therefore means that the failure came while connecting, which
    // decides the wording and the connecting mark of the error.
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    long connect_code = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    const bool connecting = pretransfer == 0;
    std::string cause = curl_easy_strerror(code);

    // The flags come before any result code, because a callback that breaks off leaves just a
    // general write or abort code behind. Further down, the more exact proxy answers are looked at
    // before the general groups of codes.
    if (transfer.over_cap) {
        return make_error(HttpErrorKind::BodyTooLarge, "answer body exceeds the size limit");
    }
    if (transfer.stopped) return make_error(HttpErrorKind::Other, "transfer stopped");
    if (transfer.resend_refused) {
        // The peer had the request and closed without answering: the same failure as on a
        // new connection, never a second copy.
        return make_error(HttpErrorKind::Other, "error reading answer",
                          {curl_easy_strerror(CURLE_GOT_NOTHING)});
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        return make_error(HttpErrorKind::Timeout,
                          connecting ? "connection timed out" : "operation timed out", {cause},
                          connecting);
    }
    if (connect_code == 407) {
        return make_error(HttpErrorKind::ProxyAuth, "proxy tunnel authentication rejected",
                          {"proxy answered 407"}, true);
    }
    // The code is 0 when no CONNECT request was answered, as with a direct connection, and 2xx
    // when the tunnel stood and something later failed; neither counts as a refusal by the proxy.
    if (connect_code != 0 && (connect_code < 200 || connect_code > 299)) {
        return make_error(HttpErrorKind::ProxyRefused, "proxy tunnel refused",
                          {"proxy answered " + std::to_string(connect_code)}, true);
    }
    if (code == CURLE_PROXY) {
        long proxy_code = 0;
        curl_easy_getinfo(handle, CURLINFO_PROXY_ERROR, &proxy_code);
        HttpErrorKind kind = HttpErrorKind::Tunnel;
        // The kind is passed by reference and chooses the message below, so this call has to come
        // first.
        std::string detail = socks_cause(proxy_code, kind);
        const char* message = kind == HttpErrorKind::ProxyAuth
                                  ? "proxy tunnel authentication rejected"
                              : kind == HttpErrorKind::ProxyRefused ? "proxy tunnel refused"
                                                                    : "proxy tunnel failed";
        return make_error(kind, message, {std::move(detail)}, true);
    }
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return make_error(HttpErrorKind::Connect, "error trying to connect", {cause}, true);
        case CURLE_BAD_CONTENT_ENCODING:
            return make_error(HttpErrorKind::Decode, "error decoding answer body", {cause});
        default:
            break;
    }
    if (is_tls_failure(code)) {
        return make_error(HttpErrorKind::Tls, "TLS handshake failed", {cause}, true);
    }
    return make_error(HttpErrorKind::Other,
                      connecting ? "error sending request" : "error reading answer", {cause},
                      connecting);
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// curl_slist_append returns the head of the list, which for a list with entries is the pointer
// already held. Ownership is let go before it is taken again, as reset would otherwise free the
// list that is being kept. On failure the old list stays whole and still owned.
bool append(Slist& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

}  // namespace

// Accepts an address with one of the listed schemes, a host and no path, query or fragment. The
// text is kept as the caller wrote it, and libcurl parses it again when a handle is set up.
std::optional<HttpProxy> HttpProxy::parse(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || url.empty()) return std::nullopt;
    const std::string text(url);
    // The flag lets the parser accept schemes it does not know as transfer protocols, such as
    // socks5h; the list below then decides.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        return std::nullopt;
    }
    const auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        // A part that is absent comes back as an error code, which here simply means no value. The
        // text belongs to libcurl and is released with curl_free once copied.
        if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || !value)
            return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    };
    const auto scheme = part(CURLUPART_SCHEME);
    const auto host = part(CURLUPART_HOST);
    const auto path = part(CURLUPART_PATH);
    static const std::vector<std::string_view> schemes = {"http",    "https",  "socks4",
                                                          "socks4a", "socks5", "socks5h"};
    if (!scheme || std::find(schemes.begin(), schemes.end(), *scheme) == schemes.end()) {
        return std::nullopt;
    }
    if (!host || host->empty() || (path && *path != "/" && !path->empty())) return std::nullopt;
    if (part(CURLUPART_QUERY) || part(CURLUPART_FRAGMENT)) return std::nullopt;
    return HttpProxy{Kind::Url, text};
}

RedirectPolicy redirect_limit(std::size_t max_redirects, std::string error_text) {
    return [max_redirects, error_text = std::move(error_text)](
               std::string_view, const std::vector<std::string>& visited) {
        // The n-th redirect answer arrives with n addresses visited.
        return visited.size() > max_redirects ? RedirectDecision::fail(error_text)
                                              : RedirectDecision::follow();
    };
}

// libcurl's sockets are made close-on-exec from the start: no child of the program may
// hold a connection of it.
static curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    // Setting the flag in the socket call itself leaves no moment in which another thread could
    // start a child that inherits the descriptor. A failure returns -1, which libcurl knows as a
    // bad socket.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// What all copies of a client share. Options and connect_to are filled in while the client is
// built and read without the lock afterwards, so they must not change once the client is in use.
struct HttpClient::Impl {
    HttpClientOptions options;
    Slist connect_to;
    // Guards the idle list and nothing else; no transfer runs while it is held.
    std::mutex mutex;
    std::vector<CURL*> idle;

    Impl() { http_detail::ensure_curl_global(); }
    ~Impl() {
        // Handles go before the jar they may be attached to.
        for (CURL* handle : idle) curl_easy_cleanup(handle);
    }

    // Takes the handle returned last, with its open connections and client options still in place.
    // A new one is made outside the lock, and the result is null when libcurl cannot create it.
    CURL* acquire() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                return handle;
            }
        }
        CURL* handle = curl_easy_init();
        if (handle) set_client_options(handle);
        return handle;
    }

    // What stays the same for every request of this client.
    void set_client_options(CURL* handle) const {
        // Keeps libcurl from using signals for its timeouts, which does not work in a program with
        // several threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // Redirects are left to send, which asks the policy, checks the scheme and drops
        // credentials at every hop; if libcurl followed them, those steps would be skipped.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, options.accept_encoding.c_str());
        // Keeps the proxy's answer to CONNECT out of the header callback, so its headers do not
        // reach the response.
        curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
        switch (options.proxy.kind) {
            case HttpProxy::Kind::System:
                break;
            case HttpProxy::Kind::Direct:
                // An empty proxy switches off the *_proxy variables as well.
                curl_easy_setopt(handle, CURLOPT_PROXY, "");
                break;
            case HttpProxy::Kind::Url:
                curl_easy_setopt(handle, CURLOPT_PROXY, options.proxy.url.c_str());
                curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
                break;
        }
        if (!options.ca_file.empty()) {
            // The same file vouches for the target server and for a proxy that is itself reached
            // over TLS.
            curl_easy_setopt(handle, CURLOPT_CAINFO, options.ca_file.c_str());
            curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, options.ca_file.c_str());
        }
        // libcurl keeps the pointer and does not copy the list, so the list has to live as long as
        // the handles; both belong to this object.
        if (connect_to) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to.get());
        if (options.cookies) {
            curl_easy_setopt(handle, CURLOPT_SHARE, options.cookies->share_handle());
            curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // switches the cookie engine on
        }
    }

    // Returns a handle for reuse or closes it when the list is full. If ten sends end together,
    // eight handles stay and two are closed, outside the lock, because closing may also shut down
    // connections.
    void release(CURL* handle) {
        {
            std::lock_guard lock(mutex);
            if (idle.size() < idle_handle_cap) {
                idle.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle);
    }

    Result<HttpResponse, HttpError> perform(CURL* handle, const std::string& url, HttpMethod method,
                                            const std::optional<std::string>& body,
                                            const HttpHeaders& headers,
                                            std::optional<std::size_t> cap,
                                            std::optional<std::chrono::milliseconds> remaining,
                                            const HttpRequest& request) const;
};

Result<HttpResponse, HttpError> HttpClient::Impl::perform(
    CURL* handle, const std::string& url, HttpMethod method, const std::optional<std::string>& body,
    const HttpHeaders& headers, std::optional<std::size_t> cap,
    std::optional<std::chrono::milliseconds> remaining, const HttpRequest& request) const {
    // Handles are reused without curl_easy_reset, which would also switch the cookie
    // engine off: every option a request may change is set here each time.
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    long connect_limit = static_cast<long>(options.connect_timeout.count());
    // The smaller limit wins: 10000 ms to connect with 3000 ms left gives 3000. A connect limit of
    // 0 stands for libcurl's own default, so it is replaced whenever a remaining time exists.
    if (remaining && (connect_limit == 0 || remaining->count() < connect_limit)) {
        connect_limit = static_cast<long>(remaining->count());
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connect_limit);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                     remaining ? static_cast<long>(remaining->count()) : 0L);

    // POSTFIELDS implies POST, so it is cleared first and the method chosen after.
    static const std::string empty_body;
    // A POST without a body still goes out as a POST, with zero bytes.
    const bool sends_body = body || method == HttpMethod::Post;
    const std::string& bytes = body ? *body : empty_body;
    // The explicit size lets a body contain zero bytes. libcurl does not copy the bytes, so the
    // string must stay alive and unchanged until the transfer ends.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     sends_body ? static_cast<curl_off_t>(bytes.size()) : curl_off_t{-1});
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, sends_body ? bytes.c_str() : nullptr);
    // Also undoes the no-body mode that an earlier HEAD left on a reused handle; the next lines
    // then set what this method needs.
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
    if (method == HttpMethod::Head) curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    if (sends_body) curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // These go out like a GET or a POST with just the method word replaced. libcurl copies the
    // word, so the temporary string may vanish after the call.
    if (method == HttpMethod::Put || method == HttpMethod::Patch || method == HttpMethod::Delete) {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST,
                         std::string(http_method_name(method)).c_str());
    }

    Slist header_list;
    bool has_content_type = false;
    for (const auto& header : headers) {
        if (iequals(header.name, "Content-Type")) has_content_type = true;
        // "Name;" is libcurl's way to send a header with an empty value.
        const std::string line =
            header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        if (!append(header_list, line)) return make_error(HttpErrorKind::Other, "out of memory");
    }
    // A name with a bare colon removes a header that libcurl would add itself. Without this, a
    // larger body could wait for the peer's 100 Continue before it is sent.
    append(header_list, "Expect:");
    if ((body || method == HttpMethod::Post) && !has_content_type) {
        // libcurl would label a bare body as a form otherwise.
        append(header_list, "Content-Type:");
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());

    Transfer transfer;
    transfer.cap = cap;
    // Anything but a page read may create, spend or deliver.
    transfer.writes = sends_body || (method != HttpMethod::Get && method != HttpMethod::Head);
    // The handle keeps these pointers after perform returns, when they no longer point at a living
    // object. That is why they are set anew before every transfer.
    transfer.handle = handle;
    transfer.request = &request;
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    // Always watched: the program's shutdown ends every transfer, not only those that ask.
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &on_request_start);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);

    char* used = nullptr;
    curl_easy_getinfo(handle, CURLINFO_PRIVATE, &used);
    // A new handle has no private pointer. The address of the static byte serves purely as a mark
    // that is not null, and it stays because handles are reused without a reset.
    if (used == nullptr) {
        static char mark;
        transfer.first = true;
        curl_easy_setopt(handle, CURLOPT_PRIVATE, &mark);
    }

    const CURLcode code = curl_easy_perform(handle);
    close_new_sockets_on_exec(transfer);  // a transfer that never sent its request
    // The list must outlive the transfer but not the handle's next use.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    if (code != CURLE_OK) {
        HttpError error = transport_error(handle, code, transfer);
        long answered = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answered);
        // A status other than 0 means that an answer head came in before the failure, so the
        // caller can tell a broken answer from no answer at all.
        error.answer_began = answered != 0;
        return error;
    }

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response;
    response.status = static_cast<std::uint16_t>(status);
    response.headers = std::move(transfer.headers);
    response.body = std::move(transfer.body);
    // After redirects this is the address of the hop that answered, not the one first asked for.
    response.url = url;
    return response;
}

HttpClient::HttpClient() : impl_(std::make_shared<Impl>()) {}

// Checks everything that can be judged without a request, so a client that exists has passed these
// checks.
Result<HttpClient, HttpError> HttpClient::build(HttpClientOptions options) {
    if (!is_valid_header_value(options.user_agent)) {
        return invalid("header value holds a control character");
    }
    if (auto error = check_headers(options.default_headers)) return std::move(*error);
    if (options.proxy.kind == HttpProxy::Kind::Url && !HttpProxy::parse(options.proxy.url)) {
        return invalid("invalid proxy address");
    }
    auto impl = std::make_shared<Impl>();
    // The entries are read from the options, so this loop must run before the options are moved
    // into the shared state.
    for (const auto& entry : options.connect_to) {
        if (!append(impl->connect_to, entry))
            return make_error(HttpErrorKind::Other, "out of memory");
    }
    impl->options = std::move(options);
    return HttpClient(std::move(impl));
}

const HttpClientOptions& HttpClient::options() const {
    return impl_->options;
}

Result<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
    const auto& options = impl_->options;

    HttpHeaders headers;
    // Headers of the request win over the client's: a default with the same name is left out. The
    // request's own headers are appended as they are, so a name given twice there is sent twice.
    if (!options.user_agent.empty() && !find_header(request.headers, "User-Agent")) {
        headers.push_back({"User-Agent", options.user_agent, false});
    }
    for (const auto& header : options.default_headers) {
        if (!find_header(request.headers, header.name)) headers.push_back(header);
    }
    headers.insert(headers.end(), request.headers.begin(), request.headers.end());
    if (auto error = check_headers(headers)) return std::move(*error);

    auto parts = parse_url(request.url);
    if (!parts) return invalid("invalid address");

    const auto limit = request.timeout.value_or(options.timeout);
    // One deadline covers the whole chain: with 30 s allowed and 12 s spent on the first hop, the
    // second gets 18 s. A limit of zero switches the deadline off.
    const auto deadline = Clock::now() + limit;
    // Each hop starts counting at zero, so the cap holds for each body and not for the sum of the
    // chain.
    const auto cap = request.max_body_bytes ? request.max_body_bytes : options.max_body_bytes;

    HttpMethod method = request.method;
    // Method, body and headers are working copies, because a redirect may change them while the
    // caller's request stays as it was.
    std::optional<std::string> body = request.body;
    std::vector<std::string> visited;
    bool left_origin = false;

    CURL* handle = impl_->acquire();
    if (!handle) return make_error(HttpErrorKind::Other, "out of memory");
    // Gives the handle back on every way out of the loop, errors included.
    struct Release {
        Impl& impl;
        CURL* handle;
        ~Release() { impl.release(handle); }
    } release{*impl_, handle};

    for (;;) {
        // Checked inside the loop, so a redirect target has to meet the same scheme rules as the
        // first address.
        if (parts->scheme != "http" && parts->scheme != "https") {
            return invalid("address scheme not supported");
        }
        if (options.https_only && parts->scheme != "https") {
            return invalid("address scheme not allowed");
        }
        std::optional<std::chrono::milliseconds> remaining;
        if (limit.count() > 0) {
            remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (remaining->count() <= 0) {
                return make_error(HttpErrorKind::Timeout, "operation timed out");
            }
        }
        auto answer =
            impl_->perform(handle, parts->url, method, body, headers, cap, remaining, request);
        if (!answer) return answer;
        visited.push_back(parts->url);

        const auto location = answer->header("Location");
        // Without a policy a redirect answer goes back to the caller like any other.
        if (!is_redirect_status(answer->status) || !location || !options.redirect_policy) {
            return answer;
        }
        // A relative target is resolved against the address of the current hop. One that cannot be
        // parsed ends the chain with the redirect answer itself, not with an error.
        auto next = parse_url(*location, parts->url);
        if (!next) return answer;
        const auto decision = options.redirect_policy(next->url, visited);
        if (decision.action == RedirectAction::Stop) return answer;
        if (decision.action == RedirectAction::Fail) {
            return make_error(HttpErrorKind::Redirect, decision.error);
        }
        if (visited.size() >= hard_redirect_cap) {
            return make_error(HttpErrorKind::Redirect, "too many redirects");
        }

        const auto status = answer->status;
        // A POST answered with 302 goes on as a GET without body and body headers. A PUT answered
        // with 302, or any method with 307 or 308, is repeated unchanged, and 303 turns everything
        // except HEAD into a GET.
        if ((status == 303 && method != HttpMethod::Head) ||
            ((status == 301 || status == 302) && method == HttpMethod::Post)) {
            method = HttpMethod::Get;
            body.reset();
            std::erase_if(headers, [](const HttpHeader& h) {
                return iequals(h.name, "Content-Type") || iequals(h.name, "Content-Length");
            });
        }
        // Credentials are removed for good: a chain that goes from one origin to another and back
        // does not get them again.
        if (!left_origin && origin_of(next->url) != origin_of(parts->url)) {
            left_origin = true;
            std::erase_if(headers, is_credential_header);
        }
        // Must come after the origin comparison, which still needs the address of the hop just
        // finished.
        parts = std::move(next);
    }
}

}  // namespace zl::core
