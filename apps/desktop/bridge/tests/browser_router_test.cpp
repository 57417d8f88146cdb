// The browser-mode router on requests built in memory: every refusal of the bridge's routes
// at its edge, without a socket.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/bridge/browser_router.hpp"
#include "desktop/context/events.hpp"

namespace zl::app {
namespace {

namespace http = boost::beast::http;
using browser_http::Request;
using browser_http::Response;
using Headers = std::vector<std::pair<std::string, std::string>>;

// 64 characters, ending in 'f'. The token tests cut, extend or change this value, so their
// expectations depend on its length and its last character.
const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string origin = "http://127.0.0.1:5123";
// The origin and the host repeat port 5123, which router_with() also gives the router as a number.
// All three must change together, or every request made with them is refused.
const std::string host = "127.0.0.1:5123";
// Seven characters of scheme and space plus the 64 of the token make 71. Being built from token,
// it must stay below it, since constants in one file are initialised in order of definition.
const std::string bearer = "Bearer " + token;
const std::string page_policy = "default-src 'self'";

// Stands in for the interface's files: two paths lead to the entry page, one to a script, and
// nullopt means there is no such file. It compares whole paths, so "/?x=1" finds the page only
// because the router drops the query before asking.
std::optional<ServedFile> test_files(std::string_view path) {
    if (path == "/" || path == "/index.html") return ServedFile{"text/html; charset=utf-8", "page"};
    if (path == "/assets/app.js") return ServedFile{"text/javascript", "script"};
    return std::nullopt;
}

// The test route's hook: keeps the bodies it took, refuses "{}".
struct NoticeHook {
    // Accepted bodies in order of arrival. A refused body leaves no trace here, so the list also
    // shows which requests got as far as being accepted.
    std::vector<std::string> taken;
    std::function<bool(std::string_view)> hook() {
        // The lambda captures this, so the NoticeHook must outlive every router that holds the
        // function and must not be moved meanwhile.
        return [this](std::string_view body) {
            if (body == "{}") return false;
            taken.emplace_back(body);
            return true;
        };
    }
};

// Builds a router with the constants above. With the default argument test_notice is an empty
// function, and the test route then does not exist.
BrowserRouter router_with(std::function<bool(std::string_view)> test_notice = {}) {
    return BrowserRouter(BrowserRoutes{.port = 5123,
                                       .token = token,
                                       .origin = origin,
                                       .csp = page_policy,
                                       .files = test_files,
                                       .test_notice = std::move(test_notice)});
}

// Builds a complete HTTP/1.1 request in memory. The default body is empty; expect_cases() passes
// "{}" even for GET.
Request make_request(http::verb method, const std::string& target, const Headers& headers,
                     std::string body = {}) {
    Request request{method, target, 11};
    // insert() adds a further field where set() would replace the earlier one. The cases with two
    // Host, Origin, Authorization or Content-Type headers depend on this.
    for (const auto& [name, value] : headers) request.insert(name, value);
    request.body() = std::move(body);
    // Works out Content-Length from the body, so it has to come after the body is set. The header
    // is appended behind the caller's own, which is where the dispatcher test expects to find it.
    request.prepare_payload();
    return request;
}

// The headers that make a GET a WebSocket handshake, apart from Host and Origin, which the tests
// add themselves so that they can vary them.
const Headers upgrade = {{"Upgrade", "websocket"},
                         {"Connection", "Upgrade"},
                         {"Sec-WebSocket-Version", "13"},
                         {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
// Appends without looking for names already present: a name found in both lists is sent twice, not
// overridden. The first list is taken by value, so shared constants such as upgrade stay
// unchanged.
Headers with(Headers headers, const Headers& more) {
    headers.insert(headers.end(), more.begin(), more.end());
    return headers;
}

// What the page gets, as the transport hands the router's verdicts on: a refusal of the head
// as its JSON string, 101 when the event socket takes over, and a command answered by a
// dispatcher that resolves with its own name.
struct Outcome {
    // A refusal and a finished answer fill status, body and response. The event socket gives 101
    // with an empty body and a default response, and call is set only when the request became a
    // command.
    unsigned status = 0;
    std::string body;
    Response response;
    std::optional<IpcCall> call;
};
// Takes a request through the router in two steps: route_of() judges the head alone, then answer()
// gets the whole request. A refused head therefore never reaches answer(), and its body plays no
// part in the refusal.
Outcome route(const BrowserRouter& router, Request request) {
    const auto verdict = router.route_of(request.base());
    if (const auto* refused = std::get_if<http::status>(&verdict)) {
        Response answer = browser_http::refusal(request.version(), false, *refused);
        return Outcome{answer.result_int(), answer.body(), answer, std::nullopt};
    }
    const auto routed = std::get<BrowserRouter::Route>(verdict);
    // The event socket ends here, as the router has no HTTP answer to give for it. The 101 is this
    // helper's own mark, not something read from a response.
    if (routed == BrowserRouter::Route::Events) return Outcome{101, "", {}, std::nullopt};
    // The request is moved away here, so everything needed from its head must have been read
    // before this line.
    auto answer = router.answer(routed, std::move(request));
    if (auto* ready = std::get_if<Response>(&answer)) {
        return Outcome{ready->result_int(), ready->body(), *ready, std::nullopt};
    }
    auto& call = std::get<BrowserRouter::Call>(answer);
    // Plays a dispatcher that succeeds with the command's name. For "/ipc/notices_list" the body
    // becomes "notices_list" with its quotes, so a 200 with that body shows the right command was
    // called.
    Response reply = BrowserRouter::reply(call, true, JsonValue(call.call.command));
    return Outcome{reply.result_int(), reply.body(), reply, call.call};
}

// One row of a table: a request and the exact status and body expected for it.
struct Case {
    const char* what;
    http::verb method;
    std::string target;
    Headers headers;
    unsigned status;
    std::string body;  // what the page reads
};

// Sends each row through route() with the body "{}". The checks are EXPECT, so one failing row
// does not hide those after it, and the trace names the row.
void expect_cases(const BrowserRouter& router, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome got = route(router, make_request(c.method, c.target, c.headers, "{}"));
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, c.body);
    }
}

// Error bodies are JSON strings, so the quotes are part of what is compared.
const std::string forbidden = "\"Forbidden\"";
const std::string not_allowed = "\"Method Not Allowed\"";
const std::string not_found = "\"Not Found\"";
const std::string called = "\"notices_list\"";

TEST(BrowserRouter, EveryRequestNamesThisBridgeAsHost) {
    const auto get = http::verb::get;
    expect_cases(
        router_with(),
        {
            {"loopback address", get, "/", {{"Host", host}}, 200, "page"},
            {"localhost", get, "/", {{"Host", "localhost:5123"}}, 200, "page"},
            {"localhost in capitals", get, "/", {{"Host", "LocalHost:5123"}}, 200, "page"},
            {"the port below", get, "/", {{"Host", "127.0.0.1:5122"}}, 403, forbidden},
            {"the port above", get, "/", {{"Host", "127.0.0.1:5124"}}, 403, forbidden},
            {"the port with a digit more", get, "/", {{"Host", "127.0.0.1:51230"}}, 403, forbidden},
            {"no port", get, "/", {{"Host", "127.0.0.1"}}, 403, forbidden},
            {"another name", get, "/", {{"Host", "evil.example:5123"}}, 403, forbidden},
            {"a name ending in ours", get, "/", {{"Host", "x127.0.0.1:5123"}}, 403, forbidden},
            {"no host", get, "/", {}, 403, forbidden},
            {"two hosts", get, "/", {{"Host", host}, {"Host", host}}, 403, forbidden},
        });
}

// A missing Origin is accepted, but one that is present must equal ours character for character. A
// trailing slash, another scheme, the name localhost or the word null each give 403. The last row
// shows that the check covers pages as well as commands.
TEST(BrowserRouter, AnOriginMustBeOursAndAlone) {
    const auto post = http::verb::post;
    const std::string ipc = "/ipc/notices_list";
    // Host and token are right in every row, so the Origin alone decides the result.
    const auto call = [](Headers origins) {
        return with({{"Host", host}, {"Authorization", bearer}}, origins);
    };
    expect_cases(
        router_with(),
        {
            {"none", post, ipc, call({}), 200, called},
            {"ours", post, ipc, call({{"Origin", origin}}), 200, called},
            {"ours with a slash", post, ipc, call({{"Origin", origin + "/"}}), 403, forbidden},
            {"the port above", post, ipc, call({{"Origin", "http://127.0.0.1:5124"}}), 403,
             forbidden},
            {"localhost", post, ipc, call({{"Origin", "http://localhost:5123"}}), 403, forbidden},
            {"https", post, ipc, call({{"Origin", "https://127.0.0.1:5123"}}), 403, forbidden},
            {"null", post, ipc, call({{"Origin", "null"}}), 403, forbidden},
            {"ours twice", post, ipc, call({{"Origin", origin}, {"Origin", origin}}), 403,
             forbidden},
            {"a page too", http::verb::get, "/", call({{"Origin", "http://evil.example"}}), 403,
             forbidden},
        });
}

// The Authorization value must be exactly "Bearer ", one space included, and the whole token,
// given once. A token in the query does not count for a command, although the event socket takes
// it there.
TEST(BrowserRouter, ACommandNeedsTheRunsTokenAsBearer) {
    const auto post = http::verb::post;
    const std::string ipc = "/ipc/notices_list";
    const auto auth = [](Headers given) {
        return with({{"Host", host}, {"Origin", origin}}, given);
    };
    // Same length and different only in the last place, 'f' to 'e', so a comparison that stops
    // early or checks only the length would let it through.
    std::string changed = token;
    changed.back() = 'e';
    // In the row a character short, substr(0, 70) drops just the last of the 71 characters in
    // bearer.
    expect_cases(
        router_with(),
        {
            {"the token", post, ipc, auth({{"Authorization", bearer}}), 200, called},
            {"no token", post, ipc, auth({}), 403, forbidden},
            {"a character short", post, ipc, auth({{"Authorization", bearer.substr(0, 70)}}), 403,
             forbidden},
            {"a character more", post, ipc, auth({{"Authorization", bearer + "0"}}), 403,
             forbidden},
            {"the last character changed", post, ipc,
             auth({{"Authorization", "Bearer " + changed}}), 403, forbidden},
            {"empty", post, ipc, auth({{"Authorization", "Bearer "}}), 403, forbidden},
            {"without the scheme", post, ipc, auth({{"Authorization", token}}), 403, forbidden},
            {"scheme in lower case", post, ipc, auth({{"Authorization", "bearer " + token}}), 403,
             forbidden},
            {"two spaces", post, ipc, auth({{"Authorization", "Bearer  " + token}}), 403,
             forbidden},
            {"given twice", post, ipc, auth({{"Authorization", bearer}, {"Authorization", bearer}}),
             403, forbidden},
            {"in the query", post, ipc + "?token=" + token, auth({}), 403, forbidden},
        });
}

// Commands take POST and files take GET; anything else tried here gets 405, HEAD included. Upgrade
// headers on a command's path do not turn it into a socket: it is still a GET and gets 405.
TEST(BrowserRouter, EachRouteTakesItsOwnMethod) {
    const Headers page = {{"Host", host}};
    const Headers credentials = {{"Host", host}, {"Authorization", bearer}};
    const std::string ipc = "/ipc/notices_list";
    expect_cases(
        router_with(),
        {
            {"a command posted", http::verb::post, ipc, credentials, 200, called},
            {"a command read", http::verb::get, ipc, credentials, 405, not_allowed},
            {"a command put", http::verb::put, ipc, credentials, 405, not_allowed},
            // The token is checked first: without it nothing tells the route's methods.
            {"a command read without the token", http::verb::get, ipc, page, 403, forbidden},
            {"a command as a socket", http::verb::get, ipc, with(credentials, upgrade), 405,
             not_allowed},
            {"a page read", http::verb::get, "/", page, 200, "page"},
            {"a page's head", http::verb::head, "/", page, 405, not_allowed},
            {"a page posted", http::verb::post, "/", credentials, 405, not_allowed},
            {"a file written", http::verb::put, "/index.html", page, 405, not_allowed},
            {"a file deleted", http::verb::delete_, "/assets/app.js", page, 405, not_allowed},
        });
}

// A browser's WebSocket cannot set an Authorization header, so this route reads the token from the
// query, and a bearer header alone does not open it. The key must be named exactly "token" but may
// follow other keys. Only "/events" itself is the socket: "/events/x" is 404 even with a valid
// token. A plain GET with the right token gets 400.
TEST(BrowserRouter, TheEventSocketNeedsTheTokenInItsQuery) {
    const auto get = http::verb::get;
    // The full handshake with a matching Origin, so most rows differ only in their target.
    const Headers socket = with({{"Host", host}, {"Origin", origin}}, upgrade);
    expect_cases(
        router_with(),
        {
            {"the token", get, "/events?token=" + token, socket, 101, ""},
            {"the token after another key", get, "/events?a=1&token=" + token, socket, 101, ""},
            {"not a socket",
             get,
             "/events?token=" + token,
             {{"Host", host}},
             400,
             "\"Bad Request\""},
            {"no query", get, "/events", socket, 403, forbidden},
            {"an empty token", get, "/events?token=", socket, 403, forbidden},
            {"a key without a value", get, "/events?token", socket, 403, forbidden},
            {"a character short", get, "/events?token=" + token.substr(1), socket, 403, forbidden},
            {"a character more", get, "/events?token=" + token + "0", socket, 403, forbidden},
            {"another key", get, "/events?tokens=" + token, socket, 403, forbidden},
            {"as bearer only", get, "/events", with(socket, {{"Authorization", bearer}}), 403,
             forbidden},
            {"another origin", get, "/events?token=" + token,
             with({{"Host", host}, {"Origin", "http://evil.example"}}, upgrade), 403, forbidden},
            {"a socket elsewhere", get, "/nowhere", socket, 404, not_found},
            {"a socket under the route", get, "/events/x?token=" + token, socket, 404, not_found},
        });
}

// Unknown paths give 404, not the entry page. "/ipc" with no command after it counts as an
// ordinary path, so it is 404 without a token rather than 403.
TEST(BrowserRouter, FilesAreTheInterfacesAndNothingElse) {
    const auto get = http::verb::get;
    const Headers page = {{"Host", host}};
    expect_cases(router_with(), {
                                    {"the entry page", get, "/", page, 200, "page"},
                                    {"with a query", get, "/?x=1", page, 200, "page"},
                                    {"by its name", get, "/index.html", page, 200, "page"},
                                    {"an asset", get, "/assets/app.js", page, 200, "script"},
                                    {"an unknown path", get, "/nowhere", page, 404, not_found},
                                    {"the command folder", get, "/ipc", page, 404, not_found},
                                    {"the test route", get, "/test/notice", page, 404, not_found},
                                });

    // The table compares status and body only; these requests look at the headers. The content
    // policy goes out with the entry page and not with the script, while nosniff is on both.
    const Outcome entry = route(router_with(), make_request(get, "/", page));
    EXPECT_EQ(entry.response[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_EQ(entry.response["Content-Security-Policy"], page_policy);
    EXPECT_EQ(entry.response["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(entry.response[http::field::cache_control], "no-store");
    EXPECT_EQ(entry.response[http::field::server], "Zuvelo Launcher");
    const Outcome asset = route(router_with(), make_request(get, "/assets/app.js", page));
    EXPECT_EQ(asset.response[http::field::content_type], "text/javascript");
    EXPECT_EQ(asset.response.count("Content-Security-Policy"), 0u);
    EXPECT_EQ(asset.response["X-Content-Type-Options"], "nosniff");
    const Outcome missing = route(router_with(), make_request(get, "/nowhere", page));
    // The missing file's answer is labelled as JSON, in line with its quoted body.
    EXPECT_EQ(missing.response[http::field::content_type], "application/json");
}

TEST(BrowserRouter, ACommandReachesTheDispatcherAsTheMainWindow) {
    // The query "?x=1" must not become part of the command name, which is expected to be just
    // "lots_save".
    const Outcome got = route(router_with(), make_request(http::verb::post, "/ipc/lots_save?x=1",
                                                          {{"Host", host},
                                                           {"Origin", origin},
                                                           {"Authorization", bearer},
                                                           {"Content-Type", "application/json"},
                                                           {"X-Extra", "kept"}},
                                                          R"({"values":[]})"));
    // Has to be an ASSERT: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(got.call.has_value());
    const IpcCall& call = *got.call;
    EXPECT_EQ(call.command, "lots_save");
    EXPECT_EQ(call.body, R"({"values":[]})");
    // The request names no window, so the router itself fills in the main window's label for both
    // the window and the webview.
    EXPECT_EQ(call.window, main_window_label);
    EXPECT_EQ(call.webview, main_window_label);
    EXPECT_EQ(call.origin, origin);
    EXPECT_FALSE(call.prepared.has_value());
    // Copied into pairs so that a single comparison covers names, values, order and the absence of
    // extra headers. Content-Length comes last, as make_request() adds it, and is 13 for the 13
    // characters of {"values":[]}.
    std::vector<std::pair<std::string, std::string>> headers;
    for (const IpcHeader& header : call.headers) headers.emplace_back(header.name, header.value);
    EXPECT_EQ(headers, (Headers{{"Host", host},
                                {"Origin", origin},
                                {"Authorization", bearer},
                                {"Content-Type", "application/json"},
                                {"X-Extra", "kept"},
                                {"Content-Length", "13"}}));

    // The dispatcher's word as the page reads it: resolved 200, rejected 400, JSON either way.
    const BrowserRouter::Call kept{.call = {}, .version = 11, .keep_alive = true};
    // reply() is static and sees no request, so the HTTP version and the keep-alive choice have to
    // travel in the Call.
    const Response resolved = BrowserRouter::reply(kept, true, JsonValue{{"id", 1}});
    EXPECT_EQ(resolved.result_int(), 200u);
    EXPECT_EQ(resolved.body(), R"({"id":1})");
    EXPECT_EQ(resolved[http::field::content_type], "application/json");
    EXPECT_TRUE(resolved.keep_alive());
    const BrowserRouter::Call closing{.call = {}, .version = 10, .keep_alive = false};
    const Response rejected = BrowserRouter::reply(closing, false, JsonValue("Command x unknown"));
    EXPECT_EQ(rejected.result_int(), 400u);
    EXPECT_EQ(rejected.body(), "\"Command x unknown\"");
    // Version 10 is HTTP/1.0. The answer keeps the version and the closing connection of its Call
    // instead of falling back to 1.1.
    EXPECT_EQ(rejected.version(), 10u);
    EXPECT_FALSE(rejected.keep_alive());
}

// With a hook the test route has the same guards as a command: a token is needed and only POST is
// taken. The hook's verdict then decides between 200 with "null" and 400.
TEST(BrowserRouter, TheTestRouteExistsOnlyWhenHandedIn) {
    // Declared before the router because the router's hook points back at it, and so destroyed
    // after it.
    NoticeHook notices;
    const BrowserRouter with_route = router_with(notices.hook());
    const Headers credentials = {{"Host", host}, {"Origin", origin}, {"Authorization", bearer}};
    const auto post = [&](const Headers& headers, std::string body) {
        return route(with_route, make_request(http::verb::post, "/test/notice", headers, body));
    };
    const Outcome pushed = post(credentials, R"({"kind":"withdraw"})");
    EXPECT_EQ(pushed.status, 200u);
    EXPECT_EQ(pushed.body, "null");
    EXPECT_EQ(post(credentials, "{}").status, 400u);
    EXPECT_EQ(post(credentials, "{}").body, "\"Bad Request\"");
    EXPECT_EQ(post({{"Host", host}, {"Origin", origin}}, R"({"kind":"x"})").status, 403u);
    EXPECT_EQ(route(with_route, make_request(http::verb::get, "/test/notice", credentials)).status,
              405u);
    // Of the five requests to this router only the first is recorded: "{}" was refused twice by
    // the hook, and neither the request without a token nor the GET left a body here.
    EXPECT_EQ(notices.taken, std::vector<std::string>{R"({"kind":"withdraw"})"});

    // Without it the path is only a file that does not exist.
    const BrowserRouter without = router_with();
    // POST gives 405 and not 404: a path outside the known routes is treated as a file, and the
    // method is checked before the file is looked up.
    EXPECT_EQ(route(without, make_request(http::verb::post, "/test/notice", credentials)).status,
              405u);
    EXPECT_EQ(route(without, make_request(http::verb::get, "/test/notice", credentials)).status,
              404u);
}

// The Content-Type picks the message and not the path, which is the image command in every row.
// The type is compared without regard to case, up to any ";" and without the space before it, but
// as a whole name, so "octet-streams" does not match. Two such headers count as none.
TEST(BrowserRouter, ABodyPastTheLimitIsAnImageOnlyWhenItSaysBytes) {
    const std::string image = R"({"kind":"invalid","message":"Картинка больше 20 МБ"})";
    const std::string too_large = "\"Payload Too Large\"";
    const struct {
        const char* what;
        Headers types;
        std::string body;
    } cases[] = {
        {"bytes", {{"Content-Type", "application/octet-stream"}}, image},
        {"bytes in capitals with a parameter",
         {{"Content-Type", "Application/Octet-Stream; x=1"}},
         image},
        {"bytes with a space before the parameter",
         {{"Content-Type", "application/octet-stream ; x=1"}},
         image},
        {"JSON", {{"Content-Type", "application/json"}}, too_large},
        {"a longer name", {{"Content-Type", "application/octet-streams"}}, too_large},
        {"no type", {}, too_large},
        {"bytes twice",
         {{"Content-Type", "application/octet-stream"},
          {"Content-Type", "application/octet-stream"}},
         too_large},
    };
    const BrowserRouter router = router_with();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Request request =
            make_request(http::verb::post, "/ipc/lots_upload_image",
                         with({{"Host", host}, {"Authorization", bearer}}, c.types));
        // oversized() gets only the head and does not measure anything: the request here has an
        // empty body and is still answered with 413. Deciding that a body is too long is left to
        // the caller.
        const Response answer = router.oversized(request.base());
        EXPECT_EQ(answer.result_int(), 413u);
        EXPECT_EQ(answer.body(), c.body);
        EXPECT_EQ(answer[http::field::content_type], "application/json");
        // The connection must close after this answer, since body bytes left unread on a kept
        // connection would be taken for the start of the next request.
        EXPECT_FALSE(answer.keep_alive());
    }
}

}  // namespace
}  // namespace zl::app
