/*
 * Finds a Chromium-family browser, starts it with a DevTools port on a chosen profile, and uses
 * that connection for two jobs: signing in by polling cookies until the session key appears, and
 * opening marketplace pages with the key already set. Both go through open_debug_session, which
 * attaches to a browser already holding the profile or spawns one and polls for its port file.
 * Started processes sit in one mutex-guarded record shared by start, exited, the destructor and
 * stop_started_browsers; once that last one has run, no browser starts any more. BrowserControl
 * keeps the running sign-in and the account's browser between calls.
 */
#include "desktop/session/browser.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "core/async_mutex.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/egress/egress.hpp"
#include "desktop/links/links.hpp"
#include "desktop/session/auth.hpp"
#include "egress/forwarder.hpp"
#include "egress/proxy_text.hpp"
#include "egress/service.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_url.hpp"

extern char** environ;

namespace zl::app {

namespace fs = std::filesystem;
using core::ErrorKind;

namespace {

constexpr std::string_view browser_not_found_text =
    "Не нашёл Chrome, Edge или Яндекс Браузер. Установите любой из них";
constexpr std::string_view no_answer_text = "Браузер не ответил за 25 секунд, попробуйте ещё раз";
constexpr std::string_view closed_at_once_text =
    "Браузер закрылся сразу после запуска. Закройте другие окна этого браузера и попробуйте ещё "
    "раз";
constexpr std::string_view unreachable_text =
    "Не получилось связаться с браузером, попробуйте ещё раз";
constexpr std::string_view not_started_prefix = "Браузер не запустился: ";
constexpr std::string_view handed_text = "Окно этого профиля уже открыто без связи с лаунчером";

constexpr std::string_view no_proxy_text = no_account_proxy_text;
constexpr std::string_view proxy_blocked_text = account_proxy_blocked_text;
constexpr std::string_view no_browser_text =
    "Не получилось открыть браузер. Нужен Chrome, Edge или Яндекс Браузер";
constexpr std::string_view sign_in_running_text = "Вход через браузер уже идёт";
constexpr std::string_view closing_text = "лаунчер закрывается";

constexpr std::string_view port_file_name = "DevToolsActivePort";
constexpr std::string_view lock_file_name = "SingletonLock";
constexpr std::string_view shared_profile_name = "zuvelo-browser";

// Paces both the wait for a new browser's port file and the wait for a closing browser to exit.
// Against the 25 s start limit it allows about 250 looks at the file.
constexpr std::chrono::milliseconds start_poll_interval{100};
// Applies only to a browser that already holds the profile; a fresh start gets what is left of
// browser_start_limit.
constexpr std::chrono::seconds reach_running_limit{5};
constexpr std::chrono::milliseconds remove_pause{500};
// The first attempt has no pause before it, so 60 attempts wait 59 times 0.5 s, about 30 s plus
// the time of the deletions.
constexpr int remove_attempts = 60;

core::AppError internal(std::string_view text) {
    return core::make_app_error_kept(ErrorKind::Internal, std::string(text));
}

// Browsers whose process outlived their session object, reaped whenever a browser starts.
std::mutex orphan_mutex;
// orphan_mutex guards this list and the two records below as well.
std::vector<pid_t> orphans;
// Every browser started and not reaped yet: none of them may outlive the program.
std::set<pid_t> running_browsers;
// Set once the program stops its browsers: one started later would be left behind.
bool stopping_browsers = false;

// Takes orphan_mutex itself, so it must not be called with the lock held; reap_orphans, which
// holds it, erases from the set directly.
void forget_running(pid_t pid) {
    std::lock_guard lock(orphan_mutex);
    running_browsers.erase(pid);
}

void reap_orphans() {
    std::lock_guard lock(orphan_mutex);
    std::erase_if(orphans, [](pid_t pid) {
        int status = 0;
        // WNOHANG gives 0 for a child that still runs, which then stays on the list. ECHILD means
        // the child was already collected elsewhere, so it counts as gone too.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        const bool gone = done == pid || (done < 0 && errno == ECHILD);
        if (gone) running_browsers.erase(pid);
        return gone;
    });
}

std::optional<std::string> read_small_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A browser holding the profile: its lock names this machine and a live process.
bool profile_held(const fs::path& profile) {
    std::error_code ec;
    // The lock is a symbolic link whose target text is host-pid. For "desk-pc-4242" the last dash
    // splits it into host "desk-pc" and pid 4242, so dashes in the host name do no harm. A missing
    // lock, or one that is not a link, means the profile is free.
    const fs::path target = fs::read_symlink(profile / lock_file_name, ec);
    if (ec) return false;
    const std::string text = target.string();
    const auto dash = text.rfind('-');
    if (dash == std::string::npos) return false;
    // Zeroed, with the last byte kept out of the call, so the name stays terminated even if
    // gethostname cuts it short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return false;
    if (std::string_view(text).substr(0, dash) != host) return false;
    int pid = 0;
    const char* first = text.data() + dash + 1;
    const char* last = text.data() + text.size();
    auto [ptr, parse_ec] = std::from_chars(first, last, pid);
    // The whole tail must be a number: "42x" stops the parse before the end and is refused. Zero
    // is refused because kill would take it as the caller's own process group.
    if (parse_ec != std::errc() || ptr != last || pid <= 0) return false;
    // Signal 0 delivers nothing and only tests that the process exists. EPERM means it exists but
    // belongs to another user, so the profile is still held.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// A missing file gives nullopt, which the start loop takes as "not ready yet" and the held-profile
// path takes as "out of reach".
std::optional<DevToolsPort> read_port_file(const fs::path& profile) {
    auto text = read_small_file(profile / port_file_name);
    if (!text) return std::nullopt;
    return parse_devtools_port(*text);
}

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so an empty ZUVELO_BROWSER still leads to the
    // PATH search.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace

// ---- The browser program ----

std::optional<fs::path> find_browser() {
    if (auto forced = env_text("ZUVELO_BROWSER")) {
        if (::access(forced->c_str(), X_OK) == 0) return fs::path(*forced);
        // A forced path that cannot be executed ends the search; there is no fallback to PATH.
        return std::nullopt;
    }
    static constexpr std::string_view names[] = {
        "google-chrome-stable",
        "google-chrome",
        "microsoft-edge-stable",
        "microsoft-edge",
        "yandex-browser-stable",
        "yandex-browser",
        "chromium",
        "chromium-browser",
    };
    const std::string path = env_text("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    // Names are the outer loop, so their order outranks the order of PATH: Chrome in the last
    // directory wins over Edge in the first.
    for (std::string_view name : names) {
        std::string_view rest = path;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            // For "/usr/bin::/bin" the loop yields "/usr/bin", an empty part and "/bin". The empty
            // part is skipped, as joining it with a name would give a path relative to the current
            // directory.
            if (dir.empty()) continue;
            const fs::path candidate = fs::path(dir) / name;
            std::error_code ec;
            // Both tests are needed: a directory can pass X_OK, and a regular file need not be
            // executable. Symbolic links are followed, so a linked launcher is accepted.
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> extra_browser_flags() {
    std::vector<std::string> flags;
    auto text = env_text("ZUVELO_BROWSER_FLAGS");
    if (!text) return flags;
    std::istringstream in(*text);
    // There is no quoting: a flag with a space inside its value arrives as two flags.
    std::string flag;
    while (in >> flag) flags.push_back(flag);
    return flags;
}

std::string browser_proxy_server() {
    std::string url = egress::local_proxy_url();
    constexpr std::string_view scheme = "http://";
    if (std::string_view(url).starts_with(scheme)) url.erase(0, scheme.size());
    while (url.ends_with('/')) url.pop_back();
    return url;
}

std::vector<std::string> debug_browser_args(const fs::path& profile, std::string_view proxy_server,
                                            std::string_view start_url,
                                            const std::vector<std::string>& extra) {
    // Port 0 is the reason the real port has to be read from the port file afterwards. In
    // Chromium's bypass syntax <-loopback> takes away the built-in exception for local addresses,
    // so those requests go to the proxy as well.
    std::vector<std::string> args = {
        "--remote-debugging-port=0",
        "--user-data-dir=" + profile.string(),
        "--proxy-server=" + std::string(proxy_server),
        "--proxy-bypass-list=<-loopback>",
        "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
        "--no-first-run",
        "--no-default-browser-check",
    };
    args.insert(args.end(), extra.begin(), extra.end());
    args.emplace_back(start_url);
    return args;
}

core::Result<std::shared_ptr<BrowserProcess>, std::string> BrowserProcess::start(
    const fs::path& program, const std::vector<std::string>& args) {
    reap_orphans();
    // argv below points into these strings, so they must stay alive until the spawn and the vector
    // must not grow once the pointers are taken: a reallocation would leave them dangling.
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Comes after descriptor 1 is redirected, so standard error goes to /dev/null too; done
    // earlier it would copy the program's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The browser gets nothing of the program beyond these three: a listening socket it
    // inherited would hold the program's port after the program ended.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Its own process group, default signal handling and no blocked signals: the browser
    // outlives a terminal's Ctrl-C and does not inherit what the program ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    // These two signals cannot have their handling changed, so they are left out of the set to
    // reset.
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes the child the leader of a group numbered like its own pid.
    // stop_started_browsers depends on this when it signals -pid to reach the helpers as well.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    // The record is held across the spawn: a stop that begins meanwhile waits for the new
    // browser to be on it instead of missing it.
    std::unique_lock lock(orphan_mutex);
    if (stopping_browsers) {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return std::string(closing_text);
    }
    // posix_spawn returns the error number instead of setting errno, hence strerror(failed). It
    // does no PATH search, so argv[0] has to be a usable path already.
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return std::string(std::strerror(failed));
    running_browsers.insert(pid);
    lock.unlock();
    return std::make_shared<BrowserProcess>(pid);
}

void stop_started_browsers() {
    std::set<pid_t> left;
    {
        std::lock_guard lock(orphan_mutex);
        // The flag and the copy belong in one locked step, so no browser can slip in between them.
        // The wait then works on the copy with the lock free, as exited() needs that lock to
        // record a browser that ended.
        stopping_browsers = true;
        left = running_browsers;
    }
    // Each browser leads its own process group, its helper processes with it.
    for (const pid_t pid : left) ::kill(-pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + browser_close_limit;
    // A browser is gone when its whole group is: its helpers get the same time to end on
    // the request as the browser itself before they are made to.
    std::set<pid_t> reaped;
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        std::erase_if(left, [&reaped](pid_t pid) {
            // A collected pid must not be waited for again, yet its group may live on. If browser
            // 500 exits while a helper stays, 500 enters reaped but remains in left until
            // kill(-500, 0) reports ESRCH.
            if (!reaped.contains(pid)) {
                const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
                if (done == pid || (done < 0 && errno == ECHILD)) reaped.insert(pid);
            }
            return reaped.contains(pid) && ::kill(-pid, 0) != 0 && errno == ESRCH;
        });
        if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard lock(orphan_mutex);
    // Helpers that stayed behind, and a browser that did not go in time. The record may have
    // lost a browser its session reaped meanwhile, so the groups still here are taken from
    // the wait; one gone already is not signalled, its number may be another's by now.
    for (const pid_t pid : left) {
        ::kill(-pid, SIGKILL);
        // Blocks until the killed browser is collected, so no zombie remains. Only the browser
        // itself was spawned from here; its helpers are signalled but not waited for.
        if (!reaped.contains(pid)) ::waitpid(pid, nullptr, 0);
    }
    running_browsers.clear();
    orphans.clear();
}

BrowserProcess::~BrowserProcess() {
    // Dropping the object does not end the browser. One still running goes on the orphan list,
    // where the next start collects it if it has ended by then.
    if (exited()) return;
    std::lock_guard lock(orphan_mutex);
    orphans.push_back(pid_);
}

bool BrowserProcess::exited() {
    // The result is kept because a collected pid may be given to another process, so it must not
    // be asked about again.
    if (exited_) return true;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
        exited_ = true;
        forget_running(pid_);
    }
    return exited_;
}

void BrowserProcess::terminate() {
    // Calling exited() first avoids signalling a number that was already collected. The signal
    // goes to the browser process alone, not to its group as in stop_started_browsers.
    if (!exited()) ::kill(pid_, SIGTERM);
}

// ---- DevTools sessions ----

Task<core::Result<DebugSession>> open_debug_session(core::Runtime& runtime, fs::path profile,
                                                    std::string start_url) {
    core::Clock& clock = runtime.clock();
    auto program = find_browser();
    if (!program) co_return internal(browser_not_found_text);

    if (profile_held(profile)) {
        // A browser we started earlier keeps its endpoint; any other holder is out of reach.
        auto port = read_port_file(profile);
        if (!port) co_return core::make_app_error_kept(ErrorKind::Handed, std::string(handed_text));
        auto reached =
            co_await CdpSession::connect(runtime, port->port, port->path, reach_running_limit);
        if (!reached) {
            co_return core::make_app_error_kept(ErrorKind::Handed, std::string(handed_text));
        }
        // With no process here, close_debug_browser has nothing to wait for and returns once the
        // DevTools session is closed.
        DebugSession session{std::move(*reached), nullptr};
        auto opened = co_await cdp_open_page(*session.cdp, std::move(start_url));
        if (!opened) co_return opened.error();
        co_return session;
    }

    std::error_code ignored;
    fs::create_directories(profile, ignored);
    // A port left by an earlier browser would point at nothing.
    fs::remove(profile / port_file_name, ignored);

    const auto args =
        debug_browser_args(profile, browser_proxy_server(), start_url, extra_browser_flags());
    auto started = BrowserProcess::start(*program, args);
    if (!started) {
        co_return internal(std::string(not_started_prefix) + started.error());
    }
    std::shared_ptr<BrowserProcess> process = std::move(*started);

    const auto deadline = clock.steady_now() + browser_start_limit;
    for (;;) {
        if (auto port = read_port_file(profile)) {
            // A port found after 24.8 s would leave only 0.2 s to connect, so at least 1 s is
            // given. The whole start can therefore run slightly past browser_start_limit.
            const auto left = deadline - clock.steady_now();
            auto connected = co_await CdpSession::connect(
                runtime, port->port, port->path,
                std::max<core::Clock::Duration>(left, std::chrono::seconds(1)));
            if (!connected) {
                // Without this the browser would stay open after the failure, since releasing the
                // process object does not stop it.
                process->terminate();
                co_return internal(unreachable_text);
            }
            co_return DebugSession{std::move(*connected), std::move(process)};
        }
        // Comes after the port file, so a port already written is tried first, and before the
        // deadline, so an early exit is reported at the next poll rather than after 25 s.
        if (process->exited()) co_return internal(closed_at_once_text);
        if (clock.steady_now() >= deadline) {
            process->terminate();
            co_return internal(no_answer_text);
        }
        co_await core::sleep_for(clock, start_poll_interval);
    }
}

Task<void> close_debug_browser(core::Runtime& runtime, DebugSession& session) {
    core::Clock& clock = runtime.clock();
    // One deadline spans the call and the wait: if "Browser.close" takes 2 s to answer, 3 s remain
    // for the process to exit. A browser still running after that is left as it is.
    const auto deadline = clock.steady_now() + browser_close_limit;
    if (session.cdp && session.cdp->is_open()) {
        auto closed = co_await session.cdp->call("Browser.close", nlohmann::json::object(),
                                                 browser_close_limit);
        (void)closed;
    }
    if (session.cdp) session.cdp->close();
    if (!session.process) co_return;
    while (!session.process->exited() && clock.steady_now() < deadline) {
        co_await core::sleep_for(clock, start_poll_interval);
    }
}

void remove_profile_folder(core::Runtime& runtime, fs::path folder) {
    // The work runs after this function has returned and uses the runtime by reference, so the
    // runtime must outlive it. No caller learns whether the removal succeeded.
    auto task = [&runtime, folder = std::move(folder)]() -> Task<void> {
        for (int attempt = 0; attempt < remove_attempts; ++attempt) {
            if (attempt > 0) co_await core::sleep_for(runtime.clock(), remove_pause);
            auto work = [folder] {
                std::error_code ec;
                // symlink_status looks at the link itself, so a dangling link still counts as
                // present and gets removed.
                if (!fs::exists(fs::symlink_status(folder, ec))) return true;
                fs::remove_all(folder, ec);
                return !ec;
            };
            if (co_await core::run_blocking(runtime, std::move(work))) co_return;
        }
    };
    core::spawn(runtime, std::move(task));
}

// ---- Profiles ----

core::Result<fs::path> login_profile_dir(AppContext& app) {
    auto local = app.folders().local_folder();
    if (!local) return local.error();
    return *local / login_profile_name;
}

core::Result<fs::path> account_profile_dir(AppContext& app, std::uint64_t account_id) {
    auto local = app.folders().local_folder();
    if (!local) return local.error();
    return *local / account_profiles_name / std::to_string(account_id);
}

void clear_login_profile(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path entry = it->path();
        // Kept apart from ec, which controls the walk: a failed deletion moves on to the next
        // entry, while a failed step of the iterator ends the loop.
        std::error_code skip;
        const auto status = fs::symlink_status(entry, skip);
        if (skip) continue;
        if (fs::is_directory(status)) {
            fs::remove_all(entry, skip);
        } else {
            fs::remove(entry, skip);
        }
    }
}

bool is_marketplace_url(const market::Url& url) {
    // open_in_browser relies on this check before it sets the session key for the address's host,
    // so loosening it would widen where the key can be sent.
    if (url.scheme != "https" || url.host.empty()) return false;
    return url.host == market::market_base_address().host || url.host == marketplace_host() ||
           url.host == marketplace_support_host();
}

// ---- Sign-in through the browser ----

namespace {

// The browser concern's own bookkeeping: the running sign-in and the account's browser.
struct BrowserControl {
    static constexpr std::string_view state_name = "BrowserControl";
    // Guards sign_in only. The account browser and its profile path are used while opening is
    // held.
    std::mutex mutex;
    SignInStop sign_in;        // the running sign-in's stop flag
    core::AsyncMutex opening;  // one account browser start at a time
    std::optional<DebugSession> account_browser;
    fs::path account_profile;
};

std::shared_ptr<BrowserControl> control_of(AppContext& app) {
    return app.states().get_or_manage<BrowserControl>(
        [] { return std::make_shared<BrowserControl>(); });
}

core::AppError cancelled() {
    return core::make_app_error_kept(ErrorKind::Cancelled, std::string(sign_in_cancelled_text));
}

}  // namespace

Task<core::Result<std::string>> wait_for_golden_key(core::Runtime& runtime, CdpSession& session,
                                                    std::string host, SignInStop stop) {
    for (;;) {
        // The pause comes first, so a key is found after 0.5 s at the earliest. There is no time
        // limit: the loop ends with a key, a stop or a failed read.
        co_await core::sleep_for(runtime.clock(), sign_in_poll_interval);
        if (stop && *stop) co_return cancelled();
        // A failed read means the seller closed the window (or the browser hung): the
        // sign-in is over without a key either way.
        auto cookies = co_await cdp_get_cookies(session);
        if (!cookies) co_return cancelled();
        for (const auto& cookie : *cookies) {
            if (cookie.name != "golden_key" || !cookie_domain_matches(cookie.domain, host)) {
                continue;
            }
            // A cookie with the right name and domain but a value that does not parse is passed
            // over, and polling goes on.
            if (auto key = market::parse_golden_key(cookie.value)) co_return std::move(*key);
        }
    }
}

Task<core::Result<BrowserSignIn>> run_browser_sign_in(core::Runtime& runtime, fs::path profile,
                                                      std::string login_url, std::string host,
                                                      SignInStop stop) {
    auto clear = [profile] { clear_login_profile(profile); };
    // Emptied before the start as well, or a cookie left by an earlier run could be taken for a
    // new sign-in.
    co_await core::run_blocking(runtime, clear);
    auto opened = co_await open_debug_session(runtime, profile, std::move(login_url));
    if (!opened) co_return opened.error();
    DebugSession session = std::move(*opened);

    // Asked before the wait, because the seller may have closed the browser by its end. A failure
    // here does not stop the sign-in; the default user agent is used at the end instead.
    auto agent = co_await cdp_browser_version(*session.cdp);
    auto key = co_await wait_for_golden_key(runtime, *session.cdp, std::move(host), stop);
    // Runs whether or not a key was found, and before the folder is emptied, since a running
    // browser could write its files back.
    co_await close_debug_browser(runtime, session);
    // The session cookie must not stay on disk in the browser's profile.
    co_await core::run_blocking(runtime, clear);
    if (!key) co_return key.error();
    co_return BrowserSignIn{std::move(*key),
                            agent ? std::move(*agent) : market::browser_user_agent()};
}

Task<core::Result<BrowserSignIn>> browser_sign_in(AppContext& app) {
    if (!app.runtime()) co_return internal("no runtime");
    auto control = control_of(app);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(control->mutex);
        if (control->sign_in) {
            co_return core::make_app_error_kept(ErrorKind::Conflict,
                                                std::string(sign_in_running_text));
        }
        control->sign_in = stop;
    }
    // Clears the flag on every way out, early errors included; a flag left behind would make each
    // later sign-in fail with Conflict. It is declared after control, so it is destroyed while
    // control is still alive.
    struct Release {
        BrowserControl& control;
        ~Release() {
            std::lock_guard lock(control.mutex);
            control.sign_in.reset();
        }
    } release{*control};

    auto profile = login_profile_dir(app);
    if (!profile) co_return profile.error();
    const market::Url& base = market::market_base_address();
    std::string login_url = base.text;
    // Exactly one slash ends up before the path, whether or not the configured address has its
    // own.
    if (!login_url.ends_with('/')) login_url += '/';
    login_url += "account/login";
    co_return co_await run_browser_sign_in(*app.runtime(), std::move(*profile),
                                           std::move(login_url), base.host, stop);
}

void cancel_browser_sign_in(AppContext& app) {
    // Uses get rather than control_of, so cancelling with no sign-in ever started creates no
    // state.
    auto control = app.states().get<BrowserControl>();
    if (!control) return;
    std::lock_guard lock(control->mutex);
    // Only raises the flag; wait_for_golden_key sees it after its next pause. The lock keeps
    // Release from dropping the pointer between the test and the write.
    if (control->sign_in) *control->sign_in = true;
}

// ---- Marketplace pages ----

namespace {

core::AppError proxy_error(std::string_view text) {
    return core::make_app_error_kept(ErrorKind::Proxy, std::string(text));
}

// What the account's browser needs: its profile and the session cookie.
struct AccountBrowser {
    std::optional<std::uint64_t> account_id;
    std::optional<std::string> golden_key;
};

// A team member borrows the owner's settings: the session key for the browser and the
// owner's proxy for the forwarder.
Task<core::Result<AccountBrowser>> borrow_owner_settings(AppContext& app,
                                                         std::uint64_t account_id) {
    auto answer = co_await server_request(app, core::HttpMethod::Get, "/api/v1/team/browser");
    if (!answer) co_return answer.error();
    AccountBrowser browser{account_id, std::nullopt};
    // Fields that are missing or not strings are passed over, so an answer without a usable proxy
    // leaves the one set before in force.
    if (answer->is_object()) {
        auto key = answer->find("goldenKey");
        if (key != answer->end() && key->is_string()) browser.golden_key = key->get<std::string>();
        auto proxy = answer->find("proxy");
        if (proxy != answer->end() && proxy->is_string()) {
            if (auto address = egress::parse_proxy_url(proxy->get<std::string>())) {
                egress::set_account_proxy(std::move(*address));
            }
        }
    }
    // Tests the proxy now in force, not the answer, so one set earlier is enough to go on.
    if (!egress::account_proxy()) co_return proxy_error(no_proxy_text);
    co_return browser;
}

}  // namespace

Task<core::Result<void>> open_in_browser(AppContext& app, std::string url) {
    auto parsed = market::parse_url(url);
    if (!parsed || !is_marketplace_url(*parsed)) co_return internal(cannot_open_text);
    if (!app.runtime()) co_return internal("no runtime");
    core::Runtime& runtime = *app.runtime();

    AccountBrowser account;
    auto auth = app.states().get<AuthState>();
    auto session = auth ? auth->slots().view() : std::nullopt;
    if (session && session->stored.source == SessionOrigin::Member) {
        auto borrowed = co_await borrow_owner_settings(app, session->user_id);
        if (!borrowed) co_return borrowed.error();
        account = std::move(*borrowed);
    } else {
        auto egress_state = app.states().get<EgressState>();
        auto current = egress_state ? egress_state->service().current() : std::nullopt;
        // With no proxy, or a blocked one, the page is refused before any browser is looked for or
        // started.
        if (!current) co_return proxy_error(no_proxy_text);
        if (current->state == "blocked") co_return proxy_error(proxy_blocked_text);
        if (session) {
            account.account_id = session->user_id;
            if (!session->stored.golden_key.empty())
                account.golden_key = session->stored.golden_key;
        }
    }

    if (!find_browser()) co_return internal(no_browser_text);
    core::Result<fs::path> profile = account.account_id
                                         ? account_profile_dir(app, *account.account_id)
                                         : app.folders().local_folder();
    if (!profile) co_return profile.error();
    if (!account.account_id) *profile /= shared_profile_name;

    auto control = control_of(app);
    // Held to the end of the function: a second call waits for the first and can then reuse its
    // browser instead of starting another on the same profile.
    auto guard = co_await control->opening.lock();
    std::shared_ptr<CdpSession> cdp;
    if (control->account_browser && control->account_profile == *profile &&
        control->account_browser->cdp->is_open()) {
        cdp = control->account_browser->cdp;
    } else {
        // Only the DevTools session is closed; no "Browser.close" is sent as in
        // close_debug_browser, and the process is not terminated.
        if (control->account_browser) control->account_browser->cdp->close();
        control->account_browser.reset();
        // Starts on a blank page so that the cookie is in place before the first request to the
        // marketplace.
        auto opened = co_await open_debug_session(runtime, *profile, "about:blank");
        if (!opened) co_return opened.error();
        cdp = opened->cdp;
        control->account_browser = std::move(*opened);
        control->account_profile = *profile;
    }
    if (account.golden_key) {
        std::string root = "https://" + parsed->host + "/";
        const market::Url& base = market::market_base_address();
        if (parsed->host == base.host) root = base.text;
        std::vector<CdpCookie> cookies = {CdpCookie{"golden_key", *account.golden_key, {}}};
        // Repeated on each call, also for a reused browser, so a key that changed since takes
        // effect. If it fails, the page is not opened.
        auto set = co_await cdp_set_cookies(*cdp, std::move(root), std::move(cookies));
        if (!set) co_return set.error();
    }
    co_return co_await cdp_open_page(*cdp, parsed->text);
}

}  // namespace zl::app
