// Start-up of the desktop window against the bare GTK + WebKitGTK floor (bare_webview):
// time from start to the page's first message, then the private memory (Private_Dirty
// of /proc/PID/smaps_rollup) of the UI, web and network processes once settled.
// Needs a display and a session bus:
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- build/bench/shell_startup_bench

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Program {
    const char* path;
    std::vector<std::string> args;
    std::string ready_prefix;  // the output line that marks the page's first message
};

// Private_Dirty in kB of one process.
long private_dirty_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    std::string unit;
    while (in >> key) {
        if (key == "Private_Dirty:") {
            in >> value;
            return value;
        }
        std::getline(in, unit);
    }
    return 0;
}

std::string process_name(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Every process below `root`, by parent links.
std::vector<pid_t> descendants(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[pid_t(std::stoi(name))] = ppid;
    }
    std::vector<pid_t> out;
    for (const auto& [pid, ppid] : parent) {
        for (pid_t up = ppid; up > 1; up = parent.count(up) ? parent[up] : 0) {
            if (up == root) {
                out.push_back(pid);
                break;
            }
        }
    }
    return out;
}

void run_program(benchmark::State& state, const Program& program) {
    double ui_kb = 0;
    double web_kb = 0;
    double network_kb = 0;
    int runs = 0;
    for (auto _ : state) {
        const fs::path home = fs::temp_directory_path() / ("zl-bench-" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        std::vector<std::string> env_text;
        for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "ZUVELO_DATA_DIR", "ZUVELO_LOCAL_DIR"}) {
            env_text.push_back(std::string(name) + "=" + (home / name).string());
        }
        env_text.emplace_back("ZUVELO_SHELL_TRACE=1");
        env_text.emplace_back("NO_AT_BRIDGE=1");
        std::vector<std::string> args = program.args;
        args.insert(args.begin(), program.path);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : env_text) envp.push_back(entry.data());
        envp.push_back(nullptr);

        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        pid_t pid = 0;
        const auto start = Clock::now();
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            state.SkipWithError("cannot start");
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);

        // Reads output until the page's first message.
        bool ready = false;
        std::string pending;
        char buffer[4096];
        while (!ready) {
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            pending.append(buffer, std::size_t(got));
            std::size_t end;
            while (!ready && (end = pending.find('\n')) != std::string::npos) {
                ready = pending.compare(0, program.ready_prefix.size(), program.ready_prefix) == 0;
                pending.erase(0, end + 1);
            }
        }
        const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ready) {
            state.SkipWithError("no page message");
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        state.SetIterationTime(elapsed);

        // Memory once the start-up work has settled.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ui_kb += double(private_dirty_kb(pid));
        for (pid_t child : descendants(pid)) {
            const std::string name = process_name(child);
            if (name.rfind("WebKitWebProces", 0) == 0) web_kb += double(private_dirty_kb(child));
            if (name.rfind("WebKitNetworkPr", 0) == 0)
                network_kb += double(private_dirty_kb(child));
        }
        ++runs;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(fds[0]);
        fs::remove_all(home);
    }
    if (runs > 0) {
        state.counters["ui_private_MB"] = ui_kb / runs / 1024;
        state.counters["web_private_MB"] = web_kb / runs / 1024;
        state.counters["network_private_MB"] = network_kb / runs / 1024;
    }
}

const Program bare{ZL_BARE_WEBVIEW_PATH, {}, "bare: message"};
const Program launcher{ZL_LAUNCHER_PATH, {}, "zl-shell: ipc main "};

void BM_BareWebView(benchmark::State& state) {
    run_program(state, bare);
}
void BM_LauncherWindow(benchmark::State& state) {
    run_program(state, launcher);
}

BENCHMARK(BM_BareWebView)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LauncherWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
