// The browser-mode bridge under bad input and load, served in this process: what it checks
// on a request's head, how it refuses, and that no page or peer can hold it up.
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "core/runtime.hpp"
#include "desktop/bridge/browser_mode.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/bridge/dispatch.hpp"
#include "desktop/bridge/embedded_ui.hpp"
#include "desktop/bridge/permissions.hpp"
#include "desktop/bridge/tests/browser_fixture.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/startup.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// The program's own commands and states over a bridge of this process, with the limits a
// test chooses.
class LiveBridge : public ::testing::Test {
  protected:
    // The order matters: the runtime, the states and the commands are in place before the setup
    // runs, and the bridge is bound before the dispatcher is built, because the dispatcher needs
    // the bridge's origin. The thread starts only when the dispatcher exists, since it uses it at
    // once.
    void serve(BridgeLimits limits = {}) {
        app_.set_runtime(&runtime_);
        manage_startup_states(app_);
        register_app_commands(commands_, app_);
        ASSERT_TRUE(setup_app(app_, {}).ok());
        BrowserModeOptions options;
        options.limits = limits;
        auto bound = BrowserBridge::bind(app_, std::move(options));
        ASSERT_TRUE(bound.ok()) << bound.error().message;
        bridge_ = std::move(*bound);
        DispatchOptions dispatch;
        dispatch.own_origins.push_back(bridge_->origin());
        dispatcher_.emplace(commands_, permissions_, app_.states(), app_.events(),
                            runtime_.executor(), dispatch);
        server_ = std::thread([this] { bridge_->serve(*dispatcher_); });
        host_ = "127.0.0.1:" + std::to_string(bridge_->port());
    }

    // Stopping comes before joining, or the join would wait on a serve() that nobody ends. The
    // runtime goes last because the dispatcher works on its executor. Without a bridge no thread
    // was started, so there is nothing to join.
    ~LiveBridge() override {
        if (bridge_) {
            bridge_->stop();
            server_.join();
        }
        runtime_.shutdown();
    }

    tcp::socket connect() {
        tcp::socket socket(io_);
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), bridge_->port()));
        limit_waits(socket);
        return socket;
    }

    // Writes `head` (and `body`) as they are, then reads one answer; status 0 when the
    // bridge closed the connection without one.
    Reply exchange(tcp::socket& socket, const std::string& head, const std::string& body = {}) {
        // A failed write does not end the exchange: the bridge may answer and stop reading before
        // everything is sent, and that answer is still wanted. The shared error code is judged
        // only after the read.
        boost::system::error_code ec;
        asio::write(socket, asio::buffer(head), ec);
        if (!body.empty()) asio::write(socket, asio::buffer(body), ec);
        // The buffer lives for one call, so bytes read past the answer are lost. A socket used
        // again must have only one answer outstanding.
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // The client's own limits are widened so that a failed read tells about the bridge and not
        // about this parser.
        parser.header_limit(1024 * 1024);
        parser.body_limit(boost::none);
        http::read(socket, buffer, parser, ec);
        if (ec) return Reply{};
        // Kept only after a complete answer; after a failed exchange the fields of the previous
        // one are still here.
        last_headers_ = parser.get().base();
        return Reply{parser.get().result_int(), parser.get().body()};
    }
    Reply exchange(const std::string& head, const std::string& body = {}) {
        tcp::socket socket = connect();
        return exchange(socket, head, body);
    }

    // A command's request head with the page's credentials, unless told otherwise.
    std::string command_head(const std::string& command, std::size_t length,
                             const std::string& extra = {}) const {
        // The length is announced as given and never compared with a body, which lets a test
        // promise bytes it does not send. Each field in `extra` must end with its own line break,
        // because the blank line that closes the head follows directly.
        return "POST /ipc/" + command + " HTTP/1.1\r\nHost: " + host_ +
               "\r\nOrigin: " + bridge_->origin() + "\r\nAuthorization: Bearer " +
               bridge_->token() +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
               "\r\n" + extra + "\r\n";
    }

    // Members are destroyed in reverse order, so the clock and the temporary folder outlive the
    // context and the runtime built on them.
    core::RealClock clock_;
    testing::TempDir dir_;
    AppContext app_{clock_, core::Folders::under(dir_.path())};
    core::Runtime runtime_{clock_};
    CommandTable commands_{command_specs()};
    PermissionTables permissions_ = build_permission_tables(command_specs());
    std::optional<Dispatcher> dispatcher_;
    std::unique_ptr<BrowserBridge> bridge_;
    std::thread server_;
    asio::io_context io_;
    std::string host_;
    http::response_header<> last_headers_;
};

TEST_F(LiveBridge, RefusesFromTheHeadWithoutWaitingForTheBody) {
    serve();
    const std::size_t announced = 20 * 1024 * 1024;
    // The first two cases fail on their credentials and expect 403. The third has good
    // credentials, so only its announced 30 MiB can lead to 413.
    struct Case {
        const char* what;
        std::string head;
        unsigned status;
    } cases[] = {
        {"wrong token",
         "POST /ipc/notices_list HTTP/1.1\r\nHost: " + host_ + "\r\nAuthorization: Bearer " +
             std::string(64, 'a') + "\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n",
         403},
        {"foreign origin",
         "POST /ipc/notices_list HTTP/1.1\r\nHost: " + host_ +
             "\r\nOrigin: http://evil.example\r\nAuthorization: Bearer " + bridge_->token() +
             "\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n",
         403},
        {"body beyond the limit", command_head("notices_list", 30 * 1024 * 1024), 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The body is never sent: an answer can only come from the head.
        const Reply reply = exchange(c.head);
        // A bridge that waited for the body would send nothing, and the exchange would end with
        // status 0.
        EXPECT_EQ(reply.status, c.status);
        // With exceptions turned off, a body that is not JSON parses to a discarded value, so the
        // check fails with the text shown instead of throwing.
        EXPECT_TRUE(Json::parse(reply.body, nullptr, false).is_string()) << reply.body;
        EXPECT_EQ(last_headers_[http::field::content_type], "application/json");
    }
}

// The body limit at its edge: a body of the limit's size still reaches the command, one byte
// more is refused, announced or chunked.
TEST_F(LiveBridge, TheBodyLimitHoldsToTheByte) {
    BridgeLimits limits;
    limits.max_body_bytes = 64;
    serve(limits);
    // The frame around the filler takes 8 bytes, 6 before it and 2 after, so a size of 63 gets 55
    // letters. Sizes under 8 would wrap around.
    const auto body_of = [](std::size_t size) {
        return R"({"x":")" + std::string(size - 8, 'a') + R"("})";
    };
    // Sends the whole body as one chunk with its length in hexadecimal: 65 bytes are announced as
    // "41". The closing zero chunk makes the request complete, so a body within the limit can be
    // answered with 200.
    const auto chunked = [this](const std::string& body) {
        const std::string head = "POST /ipc/notices_list HTTP/1.1\r\nHost: " + host_ +
                                 "\r\nAuthorization: Bearer " + bridge_->token() +
                                 "\r\nTransfer-Encoding: chunked\r\n\r\n";
        std::ostringstream size;
        size << std::hex << body.size();
        return std::pair{head, size.str() + "\r\n" + body + "\r\n0\r\n\r\n"};
    };
    for (const std::size_t size : {63u, 64u, 65u}) {
        SCOPED_TRACE(std::to_string(size) + " bytes of body");
        // The limit counts the body and not its chunk framing: the 64-byte body takes 75 bytes on
        // the wire when chunked and must still pass.
        const unsigned expected = size > 64 ? 413u : 200u;
        const std::string body = body_of(size);
        ASSERT_EQ(body.size(), size);
        EXPECT_EQ(exchange(command_head("notices_list", size), body).status, expected);
        const auto [head, chunks] = chunked(body);
        EXPECT_EQ(exchange(head, chunks).status, expected);
    }
}

TEST_F(LiveBridge, RefusalsOfTheBridgeAreJsonStrings) {
    serve();
    // Ends after the Host line, so each case adds its own fields and then the blank line.
    const std::string base = " HTTP/1.1\r\nHost: " + host_ + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        unsigned status;
    } cases[] = {
        {"long address", "GET /" + std::string(20000, 'a') + base + "\r\n", 431},
        {"long header", "GET /" + base + "X-Filler: " + std::string(20000, 'b') + "\r\n\r\n", 431},
        {"no token", "POST /ipc/notices_list" + base + "Content-Length: 2\r\n\r\n", 403},
        {"command read",
         "GET /ipc/notices_list" + base + "Authorization: Bearer " + bridge_->token() + "\r\n\r\n",
         405},
        {"file written", "PUT /index.html" + base + "Content-Length: 0\r\n\r\n", 405},
        {"socket elsewhere",
         "GET /nowhere" + base +
             "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         404},
        {"a length beside chunked coding",
         "POST /ipc/notices_list" + base + "Authorization: Bearer " + bridge_->token() +
             "\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n",
         400},
        {"chunked coding beside a length",
         "POST /ipc/notices_list" + base + "Authorization: Bearer " + bridge_->token() +
             "\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n",
         400},
        {"two lengths that differ",
         "POST /ipc/notices_list" + base + "Authorization: Bearer " + bridge_->token() +
             "\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n",
         400},
        {"a field line without a colon", "GET /" + base + "Broken field\r\n\r\n", 400},
        {"chunked body beyond the limit",
         "POST /ipc/notices_list" + base + "Authorization: Bearer " + bridge_->token() +
             "\r\nTransfer-Encoding: chunked\r\n\r\n",
         413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tcp::socket socket = connect();
        std::string body;
        // The status picks the one case that needs a body; the others are decided by their heads.
        if (c.status == 413) {
            // 22 MB in chunks of 1 MB: the bridge stops reading at its limit and answers.
            const std::string chunk(1024 * 1024, 'x');
            // "100000" is hexadecimal for 1048576, the size of the chunk. No zero chunk follows,
            // so the body never ends and the answer can come only from the limit.
            for (int i = 0; i < 22; ++i) body += "100000\r\n" + chunk + "\r\n";
        }
        const Reply reply = exchange(socket, c.head, body);
        EXPECT_EQ(reply.status, c.status);
        const Json parsed = Json::parse(reply.body, nullptr, false);
        EXPECT_TRUE(parsed.is_string()) << reply.body;
    }
}

// Every argument a command reads as a typed record refuses a key given twice at any depth,
// as the record reader does in a record's text; the value would keep only the later one.
TEST_F(LiveBridge, AKeyGivenTwiceInARecordArgumentIsRefused) {
    serve();
    // The bodies are kept as text because a Json object built here could not hold the same key
    // twice. They cover repeats in the argument itself, in nested objects, inside arrays and at
    // the top level, where the argument's own name is the repeated key.
    const struct {
        const char* command;
        const char* body;
        const char* key;       // the argument
        const char* repeated;  // the key given twice
    } cases[] = {
        {"accounts_plan", R"({"request":{"text":"a:b","text":"c:d"}})", "request", "text"},
        {"accounts_plan", R"({"request":{"template":{"fields":[{"label":"x","label":"y"}]}}})",
         "request", "label"},
        {"accounts_plan", R"({"request":{"text":"a"},"request":{"text":"b"}})", "request",
         "request"},
        {"accounts_create", R"({"request":{"nodeId":0,"nodeId":5,"lots":[]}})", "request",
         "nodeId"},
        {"withdraw_execute", R"({"request":{"amount":1,"amount":2}})", "request", "amount"},
        {"trade_connect", R"({"connection":{"a":{"b":1,"b":2}}})", "connection", "b"},
        {"lots_create", R"({"request":{"x":[[{"y":1,"y":2}]]}})", "request", "y"},
        {"lots_bulk", R"({"items":[{"a":1,"a":2}],"action":{}})", "items", "a"},
        {"lots_bulk", R"({"items":[],"action":{"kind":"a","kind":"b"}})", "action", "kind"},
        {"lots_raise", R"({"gameId":1,"nodeIds":[{"a":1,"a":1}]})", "nodeIds", "a"},
        {"lots_save", R"({"values":[{"k":1,"k":2}]})", "values", "k"},
        {"autoreply_preview",
         R"({"text":"x","firstContact":true,"away":false,"reply":{"enabled":true,"enabled":false}})",
         "reply", "enabled"},
        {"telegram_test", R"({"product":{"kind":"stars","kind":"premium"},"username":"u"})",
         "product", "kind"},
        {"checker_preview", R"({"rule":{"a":1,"a":2}})", "rule", "a"},
        {"lots_market", R"({"query":{"a":1,"a":2}})", "query", "a"},
        {"dump_check", R"({"lot":{"a":1,"a":2}})", "lot", "a"},
        {"rent_market", R"({"query":{"a":1,"a":2}})", "query", "a"},
        {"smm_market", R"({"query":{"a":1,"a":2}})", "query", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string body = c.body;
        const Reply reply = exchange(command_head(c.command, body.size()), body);
        EXPECT_EQ(reply.status, 400u) << reply.body;
        // The message names the argument first and the repeated key last, however deep it lies.
        // The first case gives: invalid args `request` for command `accounts_plan`: duplicate
        // field `text`.
        EXPECT_EQ(Json::parse(reply.body, nullptr, false),
                  Json(std::string("invalid args `") + c.key + "` for command `" + c.command +
                       "`: duplicate field `" + c.repeated + "`"))
            << reply.body;
    }
}

// Bytes are images: past the limit the page gets the upload's own refusal, announced or
// found while reading; other bodies keep the bridge's word.
TEST_F(LiveBridge, AnImageBeyondTheLimitIsRefusedAsTheUploadWould) {
    serve();
    // This refusal is an object with a kind and a message, unlike the plain JSON string of the
    // bridge's own refusals.
    const std::string image_refusal = R"({"kind":"invalid","message":"Картинка больше 20 МБ"})";
    const std::string base = " HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: " + bridge_->origin() +
                             "\r\nAuthorization: Bearer " + bridge_->token() + "\r\n";
    const std::string chunk(1024 * 1024, 'x');
    std::string chunked;
    // There is no closing chunk here either, so the size must be noticed while the body is still
    // coming in.
    for (int i = 0; i < 22; ++i) chunked += "100000\r\n" + chunk + "\r\n";
    // The second case writes the content type in mixed case and with a parameter, and must still
    // count as bytes. The third announces the same size as the first but as JSON, which shows that
    // the type, not the command, selects the answer.
    struct Case {
        const char* what;
        std::string head;
        std::string body;
        std::string answer;
    } cases[] = {
        {"announced",
         "POST /ipc/lots_upload_image" + base +
             "Content-Type: application/octet-stream\r\nContent-Length: " +
             std::to_string(30 * 1024 * 1024) + "\r\n\r\n",
         "", image_refusal},
        {"found while reading",
         "POST /ipc/lots_upload_image" + base +
             "Content-Type: Application/Octet-Stream; x=1\r\nTransfer-Encoding: chunked\r\n\r\n",
         chunked, image_refusal},
        {"not bytes",
         "POST /ipc/lots_upload_image" + base +
             "Content-Type: application/json\r\nContent-Length: " +
             std::to_string(30 * 1024 * 1024) + "\r\n\r\n",
         "", "\"Payload Too Large\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tcp::socket socket = connect();
        const Reply reply = exchange(socket, c.head, c.body);
        EXPECT_EQ(reply.status, 413u);
        // Compared as exact text, so even a change in key order or spacing of the refusal fails
        // here.
        EXPECT_EQ(reply.body, c.answer);
        EXPECT_EQ(last_headers_[http::field::content_type], "application/json");
    }
}

TEST_F(LiveBridge, OnlyThisBridgeAsHostAndOneOriginOfOurs) {
    serve();
    const std::string port = std::to_string(bridge_->port());
    const std::string origin = bridge_->origin();
    // A request without an Origin passes when its Host is right, while a repeated Origin is
    // refused even if both values are ours. The Host must appear exactly once and carry this
    // bridge's port.
    struct Case {
        const char* what;
        std::string fields;
        unsigned status;
    } cases[] = {
        {"loopback address", "Host: 127.0.0.1:" + port + "\r\n", 200},
        {"localhost", "Host: localhost:" + port + "\r\n", 200},
        {"another name (DNS rebinding)", "Host: evil.example:" + port + "\r\n", 403},
        {"no port", "Host: 127.0.0.1\r\n", 403},
        {"another port", "Host: 127.0.0.1:1\r\n", 403},
        {"no host", "", 403},
        {"two hosts", "Host: 127.0.0.1:" + port + "\r\nHost: evil.example:" + port + "\r\n", 403},
        {"our origin", "Host: 127.0.0.1:" + port + "\r\nOrigin: " + origin + "\r\n", 200},
        {"ours and another origin",
         "Host: 127.0.0.1:" + port + "\r\nOrigin: " + origin +
             "\r\nOrigin: http://evil.example\r\n",
         403},
        {"our origin twice",
         "Host: 127.0.0.1:" + port + "\r\nOrigin: " + origin + "\r\nOrigin: " + origin + "\r\n",
         403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The token is valid in each case, so a 403 for the command can come only from the Host or
        // Origin fields.
        const std::string auth = "Authorization: Bearer " + bridge_->token() + "\r\n";
        // The same fields are tried on the page and on a command, since both must follow one rule.
        EXPECT_EQ(exchange("GET / HTTP/1.1\r\n" + c.fields + "\r\n").status, c.status);
        EXPECT_EQ(exchange("POST /ipc/notices_list HTTP/1.1\r\n" + c.fields + auth +
                           "Content-Length: 2\r\n\r\n{}")
                      .status,
                  c.status);
    }
}

TEST_F(LiveBridge, TheInterfacePageCarriesTheWindowsPolicyForThisOrigin) {
    serve();
    const Reply page = exchange("GET / HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    ASSERT_EQ(page.status, 200u);
    // Copied at once, because the next exchange replaces the stored headers.
    const std::string policy(last_headers_["Content-Security-Policy"]);
    EXPECT_EQ(policy, loopback_interface_csp(embedded_asset_table(), bridge_->origin()));
    // The window's policy but for where calls and events go.
    std::string window = interface_csp(embedded_asset_table());
    // This piece must match the text in the window's policy exactly, as it is searched for and
    // replaced below.
    const std::string ipc = "connect-src ipc: http://ipc.localhost";
    // Stops the test here, since replacing at a position that was not found would throw.
    ASSERT_NE(window.find(ipc), std::string::npos) << window;
    const std::string ws_origin = "ws" + bridge_->origin().substr(4);
    window.replace(window.find(ipc), ipc.size(),
                   "connect-src " + bridge_->origin() + " " + ws_origin);
    EXPECT_EQ(policy, window);
    // The comparisons above would also hold if both policies lost a directive, so these two are
    // checked by name.
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
}

TEST_F(LiveBridge, IdleAndSilentConnectionsAreClosedAfterTheHeadTime) {
    BridgeLimits limits;
    // Far shorter than the client's own wait, so the end of a connection can be put down to the
    // bridge.
    limits.head_time = std::chrono::milliseconds(300);
    serve(limits);
    // A kept-alive connection after its answer, and one that never finishes its head.
    tcp::socket idle = connect();
    // HTTP/1.1 keeps the connection open after the answer, which leaves this socket waiting for a
    // next head.
    ASSERT_EQ(exchange(idle, command_head("notices_list", 2), "{}").status, 200u);
    tcp::socket silent = connect();
    asio::write(silent, asio::buffer(std::string("POST /ipc/notices_list HTTP/1.1\r\nHost: ")));
    for (tcp::socket* socket : {&idle, &silent}) {
        std::array<char, 64> sink{};
        boost::system::error_code ec;
        // Within the socket's 20 s wait: the bridge ends it long before.
        socket->read_some(asio::buffer(sink), ec);
        // Only an orderly close gives eof. A late answer would leave the error empty, and a wait
        // that ran out would give a different one.
        EXPECT_EQ(ec, asio::error::eof) << ec.message();
    }
}

TEST_F(LiveBridge, WaitingConnectionsMakeRoomForAPage) {
    BridgeLimits limits;
    limits.max_connections = 32;
    serve(limits);
    // Holds the sockets open for the whole test; letting them go would free places without the
    // bridge doing anything.
    std::vector<tcp::socket> held;
    for (int i = 0; i < 400; ++i) {
        held.push_back(connect());
        // Half of the 400 connections stop in the middle of a head and the other half send
        // nothing, so both kinds of waiting connection have to give way.
        if (i % 2 == 1) asio::write(held.back(), asio::buffer(std::string("GET / HT")));
    }
    const Reply answer = exchange(command_head("notices_list", 2), "{}");
    // The limit is already used up many times over, so this call gets through only if waiting
    // connections are closed for it.
    EXPECT_EQ(answer.status, 200u) << answer.body;
    EXPECT_LE(bridge_->connection_count(), 32u);
}

// About 20 MB of JSON: an object of numbered keys.
std::string many_keys_json() {
    std::string big = "{";
    // Growth stops 64 bytes short of 20 MiB. The last pair and the closing brace need less than
    // that, so the body stays below 20 MiB.
    for (int i = 0; big.size() < 20 * 1024 * 1024 - 64; ++i) {
        if (i > 0) big += ',';
        big += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return big + "}";
}

TEST_F(LiveBridge, ALargeLightBodyDoesNotHoldUpOtherCalls) {
    serve();
    // About 20 MB of keys for a light command: read aside, so the small call after it is
    // answered first.
    const std::string big = many_keys_json();
    tcp::socket large = connect();
    // The write returns only when the whole request has been handed over, so the small call really
    // starts after the large one.
    asio::write(large, asio::buffer(command_head("notices_list", big.size()) + big));
    const Reply small = exchange(command_head("notices_list", 2), "{}");
    EXPECT_EQ(small.status, 200u);
    std::array<char, 1> first{};
    // Without blocking, a read shows whether an answer has already arrived: would_block means that
    // none has.
    large.non_blocking(true);
    boost::system::error_code ec;
    large.read_some(asio::buffer(first), ec);
    EXPECT_EQ(ec, asio::error::would_block) << "the large call was answered before the small one";
    large.non_blocking(false);
    // With an empty head nothing is sent, and the call only reads the answer still due on this
    // socket. Blocking mode had to be restored first, or this read could give up early.
    EXPECT_EQ(exchange(large, "").status, 200u);

    // A body that does not parse is refused as before, also when read aside.
    const std::string broken = big.substr(0, big.size() - 1);
    const Reply refused = exchange(command_head("notices_list", broken.size()), broken);
    EXPECT_EQ(refused.status, 400u);
    const Json text = Json::parse(refused.body, nullptr, false);
    // Must hold before the text is taken out below, because get would throw on another type.
    ASSERT_TRUE(text.is_string()) << refused.body;
    EXPECT_TRUE(text.get<std::string>().starts_with(
        "invalid args for command `notices_list`: the body is not JSON"));
}

// The process's resident memory, in MiB.
long resident_mib() {
    // The first two numbers are the total and the resident size, counted in pages. With pages of
    // 4096 bytes, 12800 resident pages give 50 MiB.
    std::ifstream in("/proc/self/statm");
    long size = 0;
    long resident = 0;
    in >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

TEST_F(LiveBridge, MemoryOfLargeBodiesGoesBackToTheSystem) {
    serve();
    // Built before the first measurement, so the test's own copy counts in both figures and does
    // not look like growth.
    const std::string big = many_keys_json();
    const long before = resident_mib();
    // Each call is parsed on another pool thread, so in another heap arena of the allocator.
    for (int round = 0; round < 4; ++round) {
        EXPECT_EQ(exchange(command_head("notices_list", big.size()), big).status, 200u);
    }
    // The bridge hands memory back after it answers; wait for that, not for a set time.
    long after = resident_mib();
    // Waits at most 200 times 50 ms, 10 seconds in all, and stops as soon as the figure is within
    // bounds.
    for (int i = 0; i < 200 && after > before + 64; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        after = resident_mib();
    }
    // The four bodies come to about 80 MiB as text alone, so keeping them all would exceed the 64
    // MiB allowed here, while ordinary growth of the heap fits.
    EXPECT_LE(after, before + 64) << "resident " << after << " MiB, " << before << " MiB before";
}

}  // namespace
}  // namespace zl::app
