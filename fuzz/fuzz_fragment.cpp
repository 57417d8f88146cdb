// Fragment's sign-in cookies: the browser's "Storage.getCookies" answer, Fragment's cookies
// taken from it, the pair of connected sides and the cookie line the secrets entry keeps.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/browser_cookie.hpp"
#include "desktop/session/cdp.hpp"
#include "desktop/telegram/secrets.hpp"
#include "fragment/sign_in.hpp"
#include "fuzz/fuzz_kit.hpp"

namespace {

using namespace zl;

// A name may occur several times with different domains or paths. One filled cookie is enough, and
// a cookie with an empty value counts as absent.
bool has_filled(const std::vector<core::BrowserCookie>& cookies, std::string_view name) {
    for (const auto& cookie : cookies) {
        if (cookie.name == name && !cookie.value.empty()) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The last argument turns exceptions off, so malformed JSON comes back as a discarded value
    // and is tested on the next line instead of ending the run.
    const auto answer = nlohmann::json::parse(fuzz::as_text(data, size), nullptr, false);
    if (answer.is_discarded()) return 0;
    const auto cookies = app::read_cdp_cookies(answer);
    if (!cookies) return 0;

    const auto kept = fragment::fragment_cookies(*cookies);
    ZL_FUZZ_CHECK(kept.size() <= cookies->size(), "kept cookies are the browser's");
    for (const auto& cookie : kept) {
        ZL_FUZZ_CHECK(core::cookie_domain_matches(cookie.domain, fragment::fragment_host),
                      "a kept cookie is Fragment's");
        // Cookie domains may start with a dot, so ".fragment.com" is compared as "fragment.com".
        std::string_view domain = cookie.domain;
        while (domain.starts_with('.')) domain.remove_prefix(1);
        ZL_FUZZ_CHECK(domain == "fragment.com" || domain == "com",
                      "a kept cookie's domain is fragment.com or its parent");
    }

    // The pair is worked out again here from the kept cookies. Each side must agree in both
    // directions: set when its token is filled, unset when it is missing or empty.
    const fragment::FragmentPair pair = fragment::fragment_pair(kept);
    ZL_FUZZ_CHECK(pair.telegram == has_filled(kept, "stel_token") &&
                      pair.wallet == has_filled(kept, "stel_ton_token"),
                  "the pair follows the two tokens");
    const auto line = fragment::fragment_cookie_line(kept);
    // One missing or empty cookie from the required names makes the session incomplete. The
    // equality below then demands a line for a complete session and none for any other.
    bool complete = true;
    for (const std::string_view name : fragment::fragment_cookie_names) {
        complete = complete && has_filled(kept, name);
    }
    ZL_FUZZ_CHECK(line.has_value() == complete, "a line only for a complete session");
    if (!line) {
        (void)fragment::unfinished_sign_in_error(pair);
        return 0;
    }
    ZL_FUZZ_CHECK(pair.telegram && pair.wallet, "a complete session has both sides");
    ZL_FUZZ_CHECK(line->starts_with("stel_ssid="), "the line starts with the session cookie");

    // The line is stored with the other Telegram secrets and must come back whole.
    app::Secrets secrets;
    // Only the cookie line is set, yet the whole structure is compared after reading back, so the
    // fields left at their defaults must survive the round trip too.
    secrets.cookies = *line;
    const auto stored = app::parse_telegram_secrets(app::serialize_telegram_secrets(secrets));
    ZL_FUZZ_CHECK(stored == secrets, "the stored cookie line reads back");
    return 0;
}
