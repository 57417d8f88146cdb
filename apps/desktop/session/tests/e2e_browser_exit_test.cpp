// The controlled browser end to end: it gets none of the program's descriptors, every
// descriptor the program opened is closed on exec, and SIGTERM to the program ends every
// browser it started, the browser's helper processes with it, so the next start gets the
// same port.
#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/bridge/tests/e2e_fixture.hpp"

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
    // then waits without ever opening its DevTools port.
    fs::path write_browser() {
        const fs::path script = dir_.path() / "browser.sh";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "sleep 300 &\n"
            << "echo $! > '" << helper_file().string() << "'\n"
            << "echo $$ > '" << browser_file().string() << "'\n"
            << "exec sleep 300\n";
        out.close();
        ::chmod(script.c_str(), 0755);
        return script;
    }
    fs::path browser_file() const { return dir_.path() / "browser.pid"; }
    fs::path helper_file() const { return dir_.path() / "helper.pid"; }
};

TEST_F(BrowserExit, TheBrowserOwnsNothingOfTheProgramAndEndsWithIt) {
    start_with_fakes({{"ZUVELO_BROWSER", write_browser().string()}});
    const std::string proxy = "socks5://127.0.0.1:" + std::to_string(socks.port());
    ASSERT_EQ(invoke("egress_save", Json{{"proxy", proxy}}.dump()).status, 200u);
    // A call in flight to the program's server leaves a connection of its own behind.
    (void)invoke("cloud_overview");
    const pid_t program = launcher_->pid();
    const std::uint16_t port = port_;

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
            // Both past their exec: before it, a forked shell still holds its script.
            return browser && helper && command_name(*browser) == "sleep" &&
                   command_name(*helper) == "sleep";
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
    // is not its own.
    std::set<std::string> inherited;
    for (const auto& [fd, what] : descriptors(::getpid())) inherited.insert(what);
    inherited.insert((dir_.path() / "stderr.txt").string());
    const auto held = descriptors(program);
    EXPECT_GT(held.size(), 5u);
    for (const auto& [fd, what] : held) {
        if (fd <= 2 || inherited.contains(what)) continue;
        EXPECT_TRUE(closed_on_exec(program, fd)) << fd << " " << what;
    }

    EXPECT_EQ(launcher_->terminate(), 0);
    EXPECT_TRUE(
        eventually([&] { return ended(*browser) && ended(*helper); }, std::chrono::seconds(20)))
        << "a browser process outlived the program";

    // The next start takes the same port.
    start_with_fakes({{"ZUVELO_BROWSER", write_browser().string()}},
                     {"--port", std::to_string(port)});
    EXPECT_EQ(port_, port);
}

}  // namespace
}  // namespace zl::app
