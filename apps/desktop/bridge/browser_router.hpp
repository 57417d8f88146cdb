#pragma once

#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/bridge/dispatch.hpp"

namespace zl::app {

// One file of the interface as the bridge serves it.
struct ServedFile {
    std::string content_type;
    std::string body;
};
// Looks up an interface file by its request path ("/", "/index.html", "/assets/x.js").
using InterfaceFiles = std::function<std::optional<ServedFile>(std::string_view path)>;

// A page that stands in for the interface until its files are embedded.
std::optional<ServedFile> placeholder_interface_file(std::string_view path);
// The interface the build embedded, looked up as the window's app scheme does.
std::optional<ServedFile> embedded_interface_file(std::string_view path);

namespace browser_http {
using Head = boost::beast::http::request_header<>;
using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// A header as the request carries it: how often, and the first value.
struct Field {
    std::size_t count = 0;
    std::string_view value;
};
Field field_of(const Head& head, boost::beast::http::field name);

// An answer of the bridge: its own server name, no caching, the given body.
Response make_response(unsigned version, bool keep_alive, boost::beast::http::status status,
                       std::string content_type, std::string body);
// A refusal of the bridge itself: the status's reason as a JSON string, which the page's
// command module shows like the dispatcher's own refusals.
Response refusal(unsigned version, bool keep_alive, boost::beast::http::status status);
}  // namespace browser_http

// What the browser-mode bridge answers, from requests the transport has parsed; it reads no
// socket, so every rule of the bridge's routes holds here whatever carries the request.
struct BrowserRoutes {
    std::uint16_t port = 0;
    std::string token;
    std::string origin;  // "http://127.0.0.1:PORT"
    std::string csp;     // the entry page's content security policy
    InterfaceFiles files;
    // "POST /test/notice" with the request's body; false refuses the body (400). Empty: the
    // route does not exist.
    std::function<bool(std::string_view body)> test_notice;
};

class BrowserRouter {
  public:
    // What a request's head asks for, once the head has passed the checks.
    enum class Route { Command, Events, TestNotice, File };
    // A command to hand to the dispatcher, and how to answer once it has replied.
    struct Call {
        IpcCall call;
        unsigned version = 11;
        bool keep_alive = true;
    };

    explicit BrowserRouter(BrowserRoutes routes) : routes_(std::move(routes)) {}

    const BrowserRoutes& routes() const { return routes_; }

    // The route of a request, or the refusal that answers it before its body is read. Every
    // request must name this bridge as its Host and may carry one Origin, which must be
    // ours; the command and test routes need the run's token as "Authorization: Bearer",
    // the event route as "?token=".
    std::variant<Route, boost::beast::http::status> route_of(const browser_http::Head& head) const;
    // The answer to a body past the bridge's limit: an image gets the upload's own refusal.
    browser_http::Response oversized(const browser_http::Head& head) const;
    // The answer to a routed request whose body has been read, or for a command the call to
    // dispatch. Not for the event route, which the event socket takes over.
    std::variant<browser_http::Response, Call> answer(Route route,
                                                      browser_http::Request request) const;
    // The dispatcher's reply as the page receives it: 200 resolved, 400 rejected.
    static browser_http::Response reply(const Call& call, bool resolved, const JsonValue& value);

  private:
    bool host_ok(const browser_http::Head& head) const;
    bool origin_ok(const browser_http::Head& head) const;
    bool bearer_ok(const browser_http::Head& head) const;

    BrowserRoutes routes_;
};

}  // namespace zl::app
