#pragma once

// The Fragment sign-in: the seller connects Telegram and the TON wallet on Fragment in the
// controlled browser; the program keeps the site's session cookies for its server.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "desktop/context/task.hpp"
#include "fragment/sign_in.hpp"

namespace zl::app {

class AppContext;
class CommandTable;
struct DebugSession;

inline constexpr std::string_view fragment_profile_name = "FragmentLogin";
inline constexpr std::chrono::milliseconds fragment_poll_interval{800};
// The site finishes its own requests before the browser goes.
inline constexpr std::chrono::milliseconds fragment_settle_pause{1200};

// A complete Fragment session as stored with the Telegram secrets.
struct FragmentSession {
    std::string cookies;
    std::string agent;
};

using FragmentAnnounce = std::function<void(fragment::FragmentPair)>;

// One run in an open browser: reads its user agent, announces (false, false), polls the
// cookies every 0.8 s announcing each change of the pair, and once the session is complete
// waits 1.2 s; then closes the browser. A run that ends without a complete session (the
// seller closed the browser) fails by the last announced pair.
Task<core::Result<FragmentSession>> watch_fragment_sign_in(core::Runtime& runtime,
                                                           DebugSession& browser, std::string host,
                                                           FragmentAnnounce announce);

// telegram_fragment_login and telegram_fragment_forget (owner only).
void register_fragment_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
