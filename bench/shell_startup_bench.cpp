// Start-up of the desktop window against the bare GTK + WebKitGTK floor (bare_webview, which
// shows the same interface with the same window policy): the time from start to the first
// frame painted after the window was shown (and to the page's app_ready call, which shows
// it), then the private memory (Private_Dirty of /proc/PID/smaps_rollup) of the UI, web and
// network processes once settled. The two start in turn and each ratio is read in one run.
// Needs a display and a session bus:
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- build/bench/shell_startup_bench

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
    std::string ready_line;    // the output line of the page's app_ready call
    std::string painted_line;  // the output line of the first frame after the window showed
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

// One start of a program: the times from its start to the page's app_ready and to the first
// frame painted after the window was shown, then the private memory once settled.
struct Start {
    double ready_ms = 0;
    double painted_ms = 0;
    double cpu_ms = 0;  // processor time of the program and its helpers up to that frame
    double ui_kb = 0;
    double web_kb = 0;
    double network_kb = 0;
};

// User and system time of one process, from its stat line.
double cpu_ms_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // Fields 3..13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13 && rest >> field; ++i) {
    }
    double utime = 0;
    double stime = 0;
    rest >> utime >> stime;
    return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::optional<Start> start_once(const Program& program, std::string& failure) {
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
        failure = "pipe";
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        failure = "cannot start";
        return std::nullopt;
    }

    // Reads output until the first frame after the window was shown.
    Start out;
    bool painted = false;
    std::string pending;
    char buffer[4096];
    auto since_start = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    while (!painted) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        pending.append(buffer, std::size_t(got));
        std::size_t end;
        while (!painted && (end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (out.ready_ms == 0 && line == program.ready_line) out.ready_ms = since_start();
            if (line == program.painted_line) {
                painted = true;
                out.painted_ms = since_start();
                out.cpu_ms = cpu_ms_of(pid);
                for (pid_t child : descendants(pid)) out.cpu_ms += cpu_ms_of(child);
            }
        }
    }
    if (!painted) {
        failure = "no painted frame";
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(fds[0]);
        return std::nullopt;
    }

    // Memory once the start-up work has settled.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    out.ui_kb = double(private_dirty_kb(pid));
    for (pid_t child : descendants(pid)) {
        const std::string name = process_name(child);
        if (name.rfind("WebKitWebProces", 0) == 0) out.web_kb += double(private_dirty_kb(child));
        if (name.rfind("WebKitNetworkPr", 0) == 0) {
            out.network_kb += double(private_dirty_kb(child));
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    fs::remove_all(home);
    return out;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

const Program bare{ZL_BARE_WEBVIEW_PATH, {ZL_UI_DIST_DIR}, "bare: ipc app_ready", "bare: painted"};
const Program launcher{
    ZL_LAUNCHER_PATH, {}, "zl-shell: ipc main app_ready", "zl-shell: window main painted"};

// Pages of a freshly linked executable stay dirty in the page cache until they are written
// back, and count as its mappings' Private_Dirty: written out first, they are not read as
// the program's own memory.
void write_back(const char* path) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

struct Spread3 {
    double min = 0;
    double median = 0;
    double max = 0;
};

Spread3 spread(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// The bare window and the program in turn, so that a busy machine weighs on both alike, the
// one that starts first taking turns (the second finds the libraries in the page cache
// warmer); the iteration's time is the program's.
void BM_WindowStart(benchmark::State& state) {
    write_back(ZL_BARE_WEBVIEW_PATH);
    write_back(ZL_LAUNCHER_PATH);
    std::vector<Start> bares;
    std::vector<Start> ours;
    bool bare_first = true;
    for (auto _ : state) {
        std::string failure;
        std::optional<Start> floor;
        std::optional<Start> mine;
        if (bare_first) {
            floor = start_once(bare, failure);
            if (floor) mine = start_once(launcher, failure);
        } else {
            mine = start_once(launcher, failure);
            if (mine) floor = start_once(bare, failure);
        }
        bare_first = !bare_first;
        if (!floor || !mine) {
            state.SkipWithError(failure.c_str());
            return;
        }
        state.SetIterationTime(mine->painted_ms / 1000);
        bares.push_back(*floor);
        ours.push_back(*mine);
    }
    auto med = [](const std::vector<Start>& runs, double Start::*field) {
        std::vector<double> values;
        for (const Start& run : runs) values.push_back(run.*field);
        return median(values);
    };
    const double bare_frame = med(bares, &Start::painted_ms);
    const double frame = med(ours, &Start::painted_ms);
    // Each start against the bare one just before it: a machine that speeds up or slows
    // down during the run weighs on both sides of every pair alike.
    std::vector<double> pair_ratios;
    std::vector<double> cpu_ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        pair_ratios.push_back(ours[i].painted_ms / bares[i].painted_ms);
        if (bares[i].cpu_ms > 0) cpu_ratios.push_back(ours[i].cpu_ms / bares[i].cpu_ms);
    }
    const Spread3 pairs = spread(pair_ratios);
    const Spread3 cpu = spread(cpu_ratios);
    const double ratio = pairs.median;
    const double bare_ui = med(bares, &Start::ui_kb) / 1024;
    const double ui = med(ours, &Start::ui_kb) / 1024;
    state.counters["bare_first_frame_ms"] = bare_frame;
    state.counters["first_frame_ms"] = frame;
    state.counters["first_frame_ratio"] = ratio;
    state.counters["first_frame_ratio_min"] = pairs.min;
    state.counters["first_frame_ratio_max"] = pairs.max;
    state.counters["cpu_ratio"] = cpu.median;
    state.counters["bare_app_ready_ms"] = med(bares, &Start::ready_ms);
    state.counters["app_ready_ms"] = med(ours, &Start::ready_ms);
    state.counters["bare_ui_private_MB"] = bare_ui;
    state.counters["ui_private_MB"] = ui;
    state.counters["ui_private_over_bare_MB"] = ui - bare_ui;
    state.counters["bare_web_private_MB"] = med(bares, &Start::web_kb) / 1024;
    state.counters["web_private_MB"] = med(ours, &Start::web_kb) / 1024;
    state.counters["bare_network_private_MB"] = med(bares, &Start::network_kb) / 1024;
    state.counters["network_private_MB"] = med(ours, &Start::network_kb) / 1024;
    std::printf(
        "window start, medians of %zu starts each: first painted frame %.0f ms against the bare "
        "window's %.0f ms, ratio of the pairs min %.2f median %.2f max %.2f (goal at most 1.10: "
        "%s), processor time to that frame min %.2f median %.2f max %.2f of the bare window's; "
        "app_ready "
        "%.0f ms against %.0f ms; UI process private memory %.1f MB against %.1f MB, %+.1f MB "
        "(goal at most +5 MB: %s)\n",
        ours.size(), frame, bare_frame, pairs.min, ratio, pairs.max,
        ratio <= 1.10 ? "within the goal" : "OVER THE GOAL", cpu.min, cpu.median, cpu.max,
        med(ours, &Start::ready_ms), med(bares, &Start::ready_ms), ui, bare_ui, ui - bare_ui,
        ui - bare_ui <= 5 ? "within the goal" : "OVER THE GOAL");
    std::fflush(stdout);
}

BENCHMARK(BM_WindowStart)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
