// The browser-mode fixture's code, compiled once for every end-to-end test: the HTTP and
// WebSocket client code and the address line's pattern are costly to build per test file.
#include "desktop/bridge/tests/browser_fixture.hpp"

#include <sys/prctl.h>

#include <regex>

namespace zl::app::browser_test {

void limit_waits(tcp::socket& socket) {
    // Whole seconds; the second member is the microseconds. Both directions get the same limit.
    const timeval limit{wait_limit_seconds, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Starts the launcher as a child process with its standard output on a pipe and its error output
// in a file under root. The environment and argument arrays are built before the fork, since a
// child forked from a process with threads should do as little as possible before execve.
Launcher::Launcher(const std::filesystem::path& root, std::map<std::string, std::string> overrides,
                   std::vector<std::string> args, std::optional<rlim_t> fd_limit) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An inherited variable that is overridden is dropped, not just followed by the new one:
        // with two entries of one name, getenv would normally find the inherited one first. The
        // name is the part before the equals sign.
        if (!overrides.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
    // Holds bare pointers into the strings of env, so env must not change from here on. The
    // closing null is how execve finds the end.
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = zl::build_paths::launcher_path();
    // Inserted before the pointers below are taken, because the insertion moves the other strings.
    // The flag becomes the first argument after the program's name.
    args.insert(args.begin(), "--browser");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string errors = (root / "stderr.txt").string();

    // Read before the fork, so the child has a value to compare its parent with: once the test has
    // died, the child's parent is another process.
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test binary that crashes or is killed takes its program along. The signal
        // comes when the forking thread ends; a test that died before the call landed
        // is caught by the parent check.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test) ::_exit(127);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // Opening for writing empties the file, so it holds the output of the latest start;
        // read_ready_line quotes it when the start fails.
        if (FILE* err = std::fopen(errors.c_str(), "w")) ::dup2(::fileno(err), STDERR_FILENO);
        if (fd_limit) {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            // Only the soft limit changes and the hard one stays as read. This happens in the
            // child, so the test keeps its own limit.
            limit.rlim_cur = *fd_limit;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent keeps just the read end. Had it kept the write end open as well, reads would
    // never report the end of the output after the program exits.
    out_ = out[0];
}

// Kills without asking and then reaps the child, so no zombie stays behind. The check on pid_
// matters: terminate leaves -1 there, and kill with -1 would signal every process it is allowed
// to.
Launcher::~Launcher() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

// Reads one byte at a time so that nothing after the newline is taken from the pipe;
// remaining_output can still return it. The time limit starts anew with each byte. A timeout, an
// error or an end before the newline gives an empty string, and the partial line is dropped.
std::string Launcher::first_line() {
    std::string line;
    pollfd watch{out_, POLLIN, 0};
    while (::poll(&watch, 1, wait_limit_seconds * 1000) > 0) {
        char c = 0;
        if (::read(out_, &c, 1) != 1) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return {};
}

// Blocks until the pipe's last writer is gone, so call it once the program has ended or is about
// to.
std::string Launcher::remaining_output() {
    std::string rest;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) {
        rest.append(buffer, static_cast<std::size_t>(n));
    }
    return rest;
}

// Asks the program to stop and waits for it without a time limit. Returns its exit code, or -1
// when a signal ended it. Call it once per started program, since pid_ no longer names a process
// afterwards.
int Launcher::terminate() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const pid_t pid = pid_;
    // Cleared before the wait, so the destructor will not signal a process id that may by then
    // belong to another program.
    pid_ = -1;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void BrowserFixture::start(std::map<std::string, std::string> extra,
                           std::vector<std::string> args) {
    std::map<std::string, std::string> env{
        {"ZUVELO_DATA_DIR", data().string()},
        {"ZUVELO_LOCAL_DIR", (dir_.path() / "local").string()},
        {"XDG_DATA_HOME", (dir_.path() / "xdg").string()},
        {"XDG_STATE_HOME", (dir_.path() / "xdg").string()},
        {"XDG_CONFIG_HOME", (dir_.path() / "xdg").string()},
        // Nothing may leave the machine: the program's server is a closed port unless a
        // test gives its fake, and the updater looks after a folder of the test's own.
        {"ZUVELO_SERVER_URL", "https://127.0.0.1:9"},
        {"ZUVELO_INSTALL_DIR", (dir_.path() / "install").string()},
        // The seller's own keyring is never touched, and programs running side by side
        // never share entries.
        {"ZUVELO_SECRET_STORE", "memory"},
    };
    // The test's values come last and replace the defaults above.
    for (auto& [key, value] : extra) env[key] = value;
    // Emplacing destroys an earlier Launcher first, so a second start kills the old program before
    // the new one runs on the same folders.
    launcher_.emplace(dir_.path(), std::move(env), std::move(args), fd_limit_);
    read_ready_line();
}

void BrowserFixture::read_ready_line() {
    const std::string line = launcher_->first_line();
    std::smatch match;
    static const std::regex ready(
        R"(^Zuvelo Launcher: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})$)");
    ASSERT_TRUE(std::regex_match(line, match, ready))
        << "line: " << line << "\n"
        << testing::read_file(dir_.path() / "stderr.txt");
    port_ = static_cast<unsigned short>(std::stoi(match[1]));
    token_ = match[2];
    origin_ = "http://127.0.0.1:" + std::to_string(port_);
}

tcp::socket BrowserFixture::connect() {
    tcp::socket socket(io_);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
    limit_waits(socket);
    return socket;
}

// Opens a new connection for each request and throws if it fails. The caller's headers are set
// after Host, so a test can replace that one too.
Reply BrowserFixture::request(http::verb verb, const std::string& target, const std::string& body,
                              const std::map<std::string, std::string>& headers) {
    beast::tcp_stream stream(connect());
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    for (const auto& [name, value] : headers) req.set(name, value);
    req.body() = body;
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    // The entry page's policy names every script's hash: more than the default allows.
    http::response_parser<http::string_body> res;
    res.header_limit(1024 * 1024);
    // Interface files can be large, so the parser's default limit on the body is lifted.
    res.body_limit(boost::none);
    http::read(stream, buffer, res);
    return Reply{res.get().result_int(), res.get().body()};
}

// Sends what invoke sends, but accepts that the program may go away before it answers: a failed
// read gives an empty Reply, not an exception. Connecting and writing still throw.
Reply BrowserFixture::send_only(const std::string& command, const std::string& args) {
    tcp::socket socket = connect();
    http::request<http::string_body> req{http::verb::post, "/ipc/" + command, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    req.set(http::field::authorization, "Bearer " + token_);
    req.set(http::field::origin, origin_);
    req.set(http::field::content_type, "application/json");
    req.body() = args;
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    beast::error_code dropped;
    http::read(socket, buffer, res, dropped);
    if (dropped) return {};
    return {res.result_int(), std::move(res.body())};
}

Reply BrowserFixture::invoke(const std::string& command, const std::string& args) {
    return request(http::verb::post, "/ipc/" + command, args,
                   {{"Authorization", "Bearer " + token_},
                    {"Origin", origin_},
                    {"Content-Type", "application/json"}});
}

// Returns the HTTP status of the handshake, 101 when the program accepts, so that a test can also
// check a refusal; the error code is therefore not reported. The origin is a parameter to let
// tests try a foreign one.
unsigned BrowserFixture::open_events(websocket::stream<tcp::socket>& ws, const std::string& target,
                                     const std::string& origin) {
    ws.next_layer() = connect();
    ws.set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& req) { req.set(http::field::origin, origin); }));
    websocket::response_type res;
    beast::error_code ec;
    ws.handshake(res, "127.0.0.1:" + std::to_string(port_), target, ec);
    return res.result_int();
}

Json BrowserFixture::next_event(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return Json::parse(beast::buffers_to_string(buffer.data()));
}

// Events with other names are read and lost, so wait for events in the order they arrive.
Json BrowserFixture::next_event_named(websocket::stream<tcp::socket>& ws, std::string_view name) {
    for (;;) {
        Json event = next_event(ws);
        if (event.value("event", "") == name) return event;
    }
}

// Takes over the socket and reads it on its own thread until the first error. The thread holds
// this, so the recorder must stay where it was built.
EventRecorder::EventRecorder(websocket::stream<tcp::socket> ws) : ws_(std::move(ws)) {
    thread_ = std::thread([this] {
        beast::flat_buffer buffer;
        beast::error_code ec;
        while (!ec) {
            ws_.read(buffer, ec);
            if (ec) break;
            // Locked after the read has returned, never during it; otherwise frames and named
            // would wait for the next event.
            std::lock_guard lock(mutex_);
            frames_.push_back(beast::buffers_to_string(buffer.data()));
            // A read appends to the buffer. Without this, the second frame would be stored with
            // the first one in front of it.
            buffer.clear();
        }
    });
}

// The shutdown makes the blocked read fail, which ends the loop; joining first could wait forever.
EventRecorder::~EventRecorder() {
    beast::error_code ignored;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    thread_.join();
}

std::string EventRecorder::frames() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& frame : frames_) out += frame + "\n";
    return out;
}

// Returns the payloads in order of arrival. A frame that is not JSON parses to a discarded value
// and is passed over, and an event without a payload counts as null.
std::vector<Json> EventRecorder::named(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& frame : frames_) {
        const Json event = Json::parse(frame, nullptr, false);
        if (event.is_object() && event.value("event", "") == name) {
            out.push_back(event.value("payload", Json()));
        }
    }
    return out;
}

}  // namespace zl::app::browser_test
