#include "desktop/telegram/fragment.hpp"

#include <utility>

#include "desktop/session/browser.hpp"
#include "desktop/session/cdp.hpp"
#include "zuvelo/client.hpp"

namespace zl::app {

core::Task<core::Result<FragmentSession>> watch_fragment_sign_in(core::Runtime& runtime,
                                                                 DebugSession& browser,
                                                                 std::string host,
                                                                 FragmentAnnounce announce) {
    auto version = co_await cdp_browser_version(*browser.cdp);
    std::string agent = version ? std::move(*version) : market::browser_user_agent();

    fragment::FragmentPair announced;
    announce(announced);
    std::optional<std::string> line;
    for (;;) {
        co_await core::sleep_for(runtime.clock(), fragment_poll_interval);
        // A failed read: the seller closed the browser, or it stopped answering.
        auto cookies = co_await cdp_get_cookies(*browser.cdp);
        if (!cookies) break;
        const auto kept = fragment::fragment_cookies(*cookies, host);
        const auto pair = fragment::fragment_pair(kept);
        if (pair != announced) {
            announced = pair;
            announce(pair);
        }
        line = fragment::fragment_cookie_line(kept);
        if (line) {
            co_await core::sleep_for(runtime.clock(), fragment_settle_pause);
            break;
        }
    }
    co_await close_debug_browser(runtime, browser);
    if (!line) co_return fragment::unfinished_sign_in_error(announced);
    co_return FragmentSession{std::move(*line), std::move(agent)};
}

}  // namespace zl::app
