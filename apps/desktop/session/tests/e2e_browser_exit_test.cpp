// The controlled browser end to end: it gets none of the program's descriptors, every
// descriptor the program opened is closed on exec (its kept connections through the proxy
// and libcurl's socket pairs among them), and SIGTERM to the program ends every
// browser it started, the browser's helper processes with it, so the next start gets the
// same port.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "desktop/session/browser.hpp"

namespace zl::app {
namespace {

using namespace browser_test;
namespace fs = std::filesystem;

// The descriptors of a process and what each one is ("socket:[123]", a path, ...).
std::map<int, std::string> descriptors(pid_t pid) {
    std::map<int, std::string> out;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* fds = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.') continue;
            char target[512] = {};
            const std::string link = folder + "/" + entry->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            out[std::stoi(entry->d_name)] = std::string(target, n > 0 ? std::size_t(n) : 0);
        }
        ::closedir(fds);
    }
    return out;
}

bool closed_on_exec(pid_t pid, int fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    for (std::string line; std::getline(info, line);) {
        if (line.starts_with("flags:")) {
            return (std::stoul(line.substr(6), nullptr, 8) & O_CLOEXEC) != 0;
        }
    }
    return true;  // closed meanwhile
}

// The peer ports of the process's established TCP connections on 127.0.0.1.
std::multiset<std::uint16_t> connected_ports(pid_t pid) {
    std::set<std::string> sockets;
    for (const auto& [fd, what] : descriptors(pid)) {
        if (what.starts_with("socket:[")) sockets.insert(what.substr(8, what.size() - 9));
    }
    std::multiset<std::uint16_t> ports;
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // 01: established.
        if (state != "01" || !remote.starts_with("0100007F:") || !sockets.contains(inode)) {
            continue;
        }
        ports.insert(static_cast<std::uint16_t>(std::stoul(remote.substr(9), nullptr, 16)));
    }
    return ports;
}

// Gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

std::string command_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::optional<pid_t> read_pid(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    return std::nullopt;
}

class BrowserExit : public EndToEnd {
  protected:
    // A stand-in browser that starts a helper in its process group, as Chromium does, and
    // then waits without ever opening its DevTools port. The helper takes a moment to end
    // on a SIGTERM, as a renderer does, and notes it. It names itself only once it listens
    // for the signal: a helper still starting up would die of it without a note.
    fs::path write_browser() {
        const fs::path script = dir_.path() / "browser.sh";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "sh -c 'trap \"sleep 1; echo term > " << helper_term_file().string()
            << "; exit 0\" TERM; echo $$ > " << helper_file().string() << "; sleep 300 & wait' &\n"
            << "echo $$ > '" << browser_file().string() << "'\n"
            << "exec sleep 300\n";
        out.close();
        ::chmod(script.c_str(), 0755);
        return script;
    }
    fs::path browser_file() const { return dir_.path() / "browser.pid"; }
    fs::path helper_file() const { return dir_.path() / "helper.pid"; }
    fs::path helper_term_file() const { return dir_.path() / "helper.term"; }
};

TEST_F(BrowserExit, TheBrowserOwnsNothingOfTheProgramAndEndsWithIt) {
    start_with_fakes({{"ZUVELO_BROWSER", write_browser().string()}});
    // Signed in through the proxy: the marketplace's connection is kept open, libcurl's to
    // the local forwarder and the forwarder's upstream one to the proxy.
    sign_in_through_proxy();
    const pid_t program = launcher_->pid();
    const std::uint16_t port = port_;
    const std::uint16_t forwarder = forwarder_port();
    ASSERT_TRUE(eventually(
        [&] {
            const auto ports = connected_ports(program);
            return ports.contains(forwarder) && ports.contains(socks.port());
        },
        std::chrono::seconds(20)))
        << "the program holds no kept connection through the proxy";

    std::thread signing_in([this] { send_only("auth_login_with_browser", "{}"); });
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } join{signing_in};

    std::optional<pid_t> browser;
    std::optional<pid_t> helper;
    ASSERT_TRUE(eventually(
        [&] {
            browser = read_pid(browser_file());
            helper = read_pid(helper_file());
            // The browser past its exec: before it, the forked shell still holds its script.
            return browser && helper && command_name(*browser) == "sleep";
        },
        std::chrono::seconds(20)))
        << "the browser did not start";

    // Nothing of the program beyond standard input, output and error. Just past its exec a
    // process may still hold a file of its own start (a locale file): an inherited
    // descriptor never goes, so wait for the three.
    for (const pid_t pid : {*browser, *helper}) {
        std::string seen;
        EXPECT_TRUE(eventually(
            [&] {
                std::vector<int> numbers;
                seen.clear();
                for (const auto& [fd, what] : descriptors(pid)) {
                    numbers.push_back(fd);
                    seen += " " + std::to_string(fd) + "=" + what;
                }
                return numbers == std::vector<int>{0, 1, 2};
            },
            std::chrono::seconds(5)))
            << (pid == *browser ? "browser" : "helper") << " holds" << seen;
    }

    // What the program opened itself closes on exec; what it got from this test (the
    // fakes' sockets, shared with this process, and the launcher's copy of the error file)
    // is not its own. libcurl makes the socket pair of a handle's first transfer without the
    // flag, and the program marks it once the transfer is under way: one just starting may
    // show it for a moment, a kept handle never.
    std::set<std::string> inherited;
    for (const auto& [fd, what] : descriptors(::getpid())) inherited.insert(what);
    inherited.insert((dir_.path() / "stderr.txt").string());
    std::string open_on_exec;
    EXPECT_TRUE(eventually(
        [&] {
            const auto held = descriptors(program);
            EXPECT_GT(held.size(), 5u);
            open_on_exec.clear();
            for (const auto& [fd, what] : held) {
                if (fd <= 2 || inherited.contains(what) || closed_on_exec(program, fd)) continue;
                open_on_exec += " " + std::to_string(fd) + "=" + what;
            }
            return open_on_exec.empty();
        },
        std::chrono::seconds(20)))
        << "kept open on exec:" << open_on_exec;

    EXPECT_EQ(launcher_->terminate(), 0);
    EXPECT_TRUE(
        eventually([&] { return ended(*browser) && ended(*helper); }, std::chrono::seconds(20)))
        << "a browser process outlived the program";
    // The helpers are asked to end before they are made to.
    EXPECT_TRUE(eventually([&] { return fs::exists(helper_term_file()); }, std::chrono::seconds(5)))
        << "the helper never got SIGTERM";

    // The next start takes the same port.
    start_with_fakes({{"ZUVELO_BROWSER", write_browser().string()}},
                     {"--port", std::to_string(port)});
    EXPECT_EQ(port_, port);
}

// A bounded wait for a test without the program's fixture.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The session that started a browser watches it too and may reap it first while the stop
// waits for the browser's group: a helper left in the group that ignores SIGTERM is still
// made to end. The stop is for good in the process that runs it, and other tests of this
// binary still start browsers, so it runs in a child of the test.
TEST(BrowserStop, AHelperIgnoringTheRequestEndsThoughTheSessionReapedItsBrowser) {
    testing::TempDir dir;
    const fs::path helper_file = dir.path() / "helper.pid";
    const fs::path script = dir.path() / "browser.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "sh -c 'trap \"\" TERM; echo $$ > " << helper_file.string()
            << "; exec sleep 300' &\n"
            << "exec sleep 300\n";
    }
    ::chmod(script.c_str(), 0755);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto started = BrowserProcess::start(script, {});
        if (!started) ::_exit(2);
        std::shared_ptr<BrowserProcess> browser = *started;
        if (!wait_for([&] { return read_pid(helper_file).has_value(); },
                      std::chrono::seconds(20))) {
            ::_exit(3);
        }
        // The session's own watch, as the start-up wait polls it.
        std::atomic<bool> seen{false};
        std::thread watch([&] {
            while (!browser->exited()) std::this_thread::yield();
            seen = true;
        });
        stop_started_browsers();
        watch.join();
        ::_exit(seen ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto helper = read_pid(helper_file);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && helper)
        << "the stand-in did not run: " << status;
    const bool gone = wait_for([&] { return ended(*helper); }, std::chrono::seconds(10));
    if (!gone) ::kill(*helper, SIGKILL);
    EXPECT_TRUE(gone) << "the helper outlived the stop";
}

}  // namespace
}  // namespace zl::app
