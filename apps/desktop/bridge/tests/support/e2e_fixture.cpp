/*
 * Extends the browser fixture to tests that run the program against fake market, server and proxy
 * peers, and to tests that use a real keyring. start_with_fakes points the program at the fakes,
 * after which the helpers invoke commands, wait for events and find the program's forwarder
 * through /proc. The keyring tests take turns through a file lock and clear their entries before
 * and after, since the keyring outlives a single test.
 */
#include "desktop/bridge/tests/e2e_fixture.hpp"

namespace zl::app::browser_test {

// Joins two views of /proc: the process's descriptors give the inodes of its sockets, and net/tcp
// gives addresses and states. Both are needed because net/tcp lists the sockets of the whole
// network namespace, not just this process's.
std::set<std::uint16_t> listening_ports(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets;
    if (DIR* fds = ::opendir((proc + "/fd").c_str())) {
        while (const dirent* entry = ::readdir(fds)) {
            char target[128] = {};
            const std::string link = proc + "/fd/" + entry->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            const std::string text(target, n > 0 ? static_cast<std::size_t>(n) : 0);
            // Cuts out the inode: "socket:[12345]" has 14 characters, so 5 are taken from position
            // 8.
            if (text.starts_with("socket:[")) sockets.insert(text.substr(8, text.size() - 9));
        }
        ::closedir(fds);
    }
    std::set<std::uint16_t> ports;
    std::ifstream table(proc + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // 0A: listening; 0100007F: 127.0.0.1.
        if (state != "0A" || !local.starts_with("0100007F:") || !sockets.contains(inode)) continue;
        // The port is in hexadecimal after the nine characters of the address: "0100007F:1F90"
        // gives 8080.
        ports.insert(static_cast<std::uint16_t>(std::stoul(local.substr(9), nullptr, 16)));
    }
    return ports;
}

KeyringTurn::KeyringTurn() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
    // Closed on exec, so a program started by the test cannot inherit the descriptor and hold the
    // lock after the test is done.
    fd_ = ::open((folder + "/zuvelo-e2e-keyring.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

KeyringTurn::~KeyringTurn() {
    if (fd_ >= 0) ::close(fd_);
}

void EndToEnd::start_with_fakes(std::map<std::string, std::string> extra,
                                std::vector<std::string> args) {
    std::map<std::string, std::string> env{
        {"ZUVELO_MARKET_URL", market.base_url()},
        {"ZUVELO_SERVER_URL", server.base_url()},
        {"ZUVELO_CA_FILE", fakes::test_ca().ca_file()},
        {"ZUVELO_SECRET_STORE", "memory"},
    };
    // The test's values replace these, and start then lays the result over its own defaults, so
    // the fake server's address wins over the closed port.
    for (auto& [key, value] : extra) env[key] = value;
    start(std::move(env), std::move(args));
}

// Finds the port by elimination: what is left after the known ports must be exactly one. Gives 0
// when nothing is left.
std::uint16_t EndToEnd::forwarder_port() {
    auto ports = listening_ports(launcher_->pid());
    for (const std::uint16_t other : {port_, market.port(), server.port(), socks.port()}) {
        ports.erase(other);
    }
    EXPECT_EQ(ports.size(), 1u);
    return ports.empty() ? 0 : *ports.begin();
}

// Tests the condition before the clock, so it is tried at least once whatever the limit.
bool EndToEnd::eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A failure is recorded without ending the test, and the caller gets a null value.
Json EndToEnd::invoke_ok(const std::string& command, const Json& args) {
    Reply reply = invoke(command, args.dump());
    EXPECT_EQ(reply.status, 200u) << command << ": " << reply.body;
    return reply.status == 200 ? reply.json() : Json();
}

void EndToEnd::sign_in_through_proxy() {
    const std::string proxy = "socks5://127.0.0.1:" + std::to_string(socks.port());
    ASSERT_EQ(invoke("egress_save", Json{{"proxy", proxy}}.dump()).status, 200u);
    const Reply signed_in =
        invoke("auth_login_with_key", Json{{"key", market.account().golden_key}}.dump());
    ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
}

// Without an accept function the first event of that name will do. Events passed over, including
// rejected ones of the same name, are gone.
Json EndToEnd::wait_event(websocket::stream<tcp::socket>& ws, std::string_view name,
                          const std::function<bool(const Json&)>& accept) {
    for (;;) {
        const Json event = next_event(ws);
        if (event["event"] == name && (!accept || accept(event["payload"]))) {
            return event["payload"];
        }
    }
}

void KeyringEndToEnd::SetUp() {
    const char* enabled = std::getenv("ZUVELO_SECRET_SERVICE_TEST");
    ZL_REQUIRE_PEER(enabled != nullptr && std::string(enabled) == "1",
                    "the throwaway keyring of scripts/ctest-session", "gnome-keyring");
    // The turn comes before the clearing, or this test could delete entries that another one is
    // using.
    turn_.emplace();
    store_ = core::make_libsecret_store();
    // Whatever an earlier run left behind would change what the program restores.
    clear_entries();
}

void KeyringEndToEnd::TearDown() {
    // The store is empty when SetUp stopped early, and then there is nothing to clear.
    if (!store_) return;
    // The program goes first, so it cannot write an entry again after the clearing.
    launcher_.reset();
    clear_entries();
}

void KeyringEndToEnd::clear_entries() {
    const std::string entries[] = {std::string(session_entry), std::string(banned_keys_entry),
                                   std::string(egress::current_proxy_entry),
                                   egress::account_proxy_entry(market.account().user_id)};
    for (const auto& entry : entries) {
        auto removed = store_->remove(entry);
        ASSERT_TRUE(removed.ok()) << entry << ": " << removed.error().text;
    }
}

}  // namespace zl::app::browser_test
