#pragma once

// The Chromium-family browser the program controls over DevTools: finding and starting
// it, the sign-in through it, and the per-account browser profiles that open marketplace
// pages.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/context/task.hpp"
#include "desktop/session/cdp.hpp"

namespace zl::market {
struct Url;
}

namespace zl::app {

class AppContext;

// ---- The browser program ----

// ZUVELO_BROWSER (a path; tests stand a fake in) when set, else the first of Chrome, Edge,
// Yandex Browser and Chromium found on PATH.
std::optional<std::filesystem::path> find_browser();

// Extra flags from ZUVELO_BROWSER_FLAGS, split at white space. Tests only (headless runs);
// empty in normal use.
std::vector<std::string> extra_browser_flags();

// "127.0.0.1:PORT" of the local forwarding proxy.
std::string browser_proxy_server();

// The argument vector after the program: a DevTools port the system picks, the profile,
// the proxy, loopback kept off the proxy, WebRTC only through the proxy, no first-run
// questions, then `extra` and the start address.
std::vector<std::string> debug_browser_args(const std::filesystem::path& profile,
                                            std::string_view proxy_server,
                                            std::string_view start_url,
                                            const std::vector<std::string>& extra = {});

// A started browser process; reaped when it ends.
class BrowserProcess {
  public:
    // Starts `program` with `args` (no shell); output goes to /dev/null. The error is the
    // system's text.
    static core::Result<std::shared_ptr<BrowserProcess>, std::string> start(
        const std::filesystem::path& program, const std::vector<std::string>& args);
    explicit BrowserProcess(pid_t pid) : pid_(pid) {}
    ~BrowserProcess();
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True once the process has ended (and was reaped); never blocks.
    bool exited();
    void terminate();

  private:
    pid_t pid_;
    std::atomic<bool> exited_{false};
};

// Ends every browser the program started that still runs, its helper processes with it:
// SIGTERM, at most browser_close_limit for them to go, then SIGKILL. Blocking; at exit.
void stop_started_browsers();

// The browser a DevTools session belongs to. `process` is empty when an already running
// browser of the profile was reached.
struct DebugSession {
    std::shared_ptr<CdpSession> cdp;
    std::shared_ptr<BrowserProcess> process;
};

inline constexpr std::chrono::seconds browser_start_limit{25};
inline constexpr std::chrono::seconds browser_close_limit{5};

// Starts the browser on `profile` with `start_url` and connects to its DevTools endpoint
// within 25 s. A profile that a running browser holds is reached through that browser's
// endpoint (the page then opens as a new tab); without one the error is "handed".
Task<core::Result<DebugSession>> open_debug_session(core::Runtime& runtime,
                                                    std::filesystem::path profile,
                                                    std::string start_url);
// "Browser.close", then at most 5 s for the browser to go.
Task<void> close_debug_browser(core::Runtime& runtime, DebugSession& session);

// Removes the folder with everything in it in the background: up to 60 attempts 0.5 s
// apart, until one succeeds or finds the folder gone.
void remove_profile_folder(core::Runtime& runtime, std::filesystem::path folder);

// ---- Profiles ----

inline constexpr std::string_view login_profile_name = "LoginProfile";
inline constexpr std::string_view account_profiles_name = "browser-profiles";

// "LoginProfile" in the local folder.
core::Result<std::filesystem::path> login_profile_dir(AppContext& app);
// Deletes every entry of the folder (real directories with their contents, anything else
// by itself, links never followed); the folder stays; failures are skipped. Blocking.
void clear_login_profile(const std::filesystem::path& folder);
// "browser-profiles/<account id>" in the local folder.
core::Result<std::filesystem::path> account_profile_dir(AppContext& app, std::uint64_t account_id);

// https and the marketplace's host (as configured) or its support site's host, exactly.
bool is_marketplace_url(const market::Url& url);

// ---- Sign-in through the browser ----

struct BrowserSignIn {
    std::string golden_key;
    std::string user_agent;
};

inline constexpr std::chrono::milliseconds sign_in_poll_interval{500};
inline constexpr std::string_view sign_in_cancelled_text = "Вход отменён";

// Set to stop a running sign-in; the run then closes its browser and answers "cancelled".
using SignInStop = std::shared_ptr<std::atomic<bool>>;

// Polls the browser's cookies every 0.5 s until a valid "golden_key" cookie of `host`
// appears. The seller closing the browser (or stopping the run) gives "cancelled". The
// browser is left open.
Task<core::Result<std::string>> wait_for_golden_key(core::Runtime& runtime, CdpSession& session,
                                                    std::string host, SignInStop stop);
// The whole run on one profile: empties it, opens `login_url`, waits for the key, reads
// the user agent, closes the browser and empties the profile again.
Task<core::Result<BrowserSignIn>> run_browser_sign_in(core::Runtime& runtime,
                                                      std::filesystem::path profile,
                                                      std::string login_url, std::string host,
                                                      SignInStop stop);

// The sign-in of the interface's "Войти через Zuvelo": the marketplace's login page in the
// controlled browser on "LoginProfile". One run at a time ("conflict" for a second).
Task<core::Result<BrowserSignIn>> browser_sign_in(AppContext& app);
// Stops the running sign-in, if any; it then fails with kind "cancelled".
void cancel_browser_sign_in(AppContext& app);

// ---- Marketplace pages in the account's own browser profile ----

// Opens a marketplace address in the signed-in account's browser profile, through the
// local forwarding proxy, with the account's session cookie.
Task<core::Result<void>> open_in_browser(AppContext& app, std::string url);

}  // namespace zl::app
