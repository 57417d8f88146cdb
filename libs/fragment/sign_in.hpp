#pragma once

// What the Fragment sign-in reads from the browser's cookies: whether Telegram and the TON
// wallet are connected on the site, and the cookie line the program's server needs.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/browser_cookie.hpp"

namespace zl::fragment {

// The site's host; the local forwarder sends it through the Telegram proxy.
inline constexpr std::string_view fragment_host = "fragment.com";
inline constexpr std::string_view fragment_start_url = "https://fragment.com/";

// The cookies of a complete session, in the order of the cookie line.
inline constexpr std::array<std::string_view, 4> fragment_cookie_names = {
    "stel_ssid", "stel_dt", "stel_token", "stel_ton_token"};

// Which sides the seller has connected on the site.
struct FragmentPair {
    bool telegram = false;  // a non-empty "stel_token"
    bool wallet = false;    // a non-empty "stel_ton_token"
    bool operator==(const FragmentPair&) const = default;
};

// The cookies of `host` (its own domain or a parent domain), in the browser's order.
std::vector<core::BrowserCookie> fragment_cookies(std::span<const core::BrowserCookie> cookies,
                                                  std::string_view host = fragment_host);

FragmentPair fragment_pair(std::span<const core::BrowserCookie> kept);

// "stel_ssid=…; stel_dt=…; stel_token=…; stel_ton_token=…" from the first non-empty value
// of each name; nothing while any of the four is missing or empty.
std::optional<std::string> fragment_cookie_line(std::span<const core::BrowserCookie> kept);

// Why a sign-in that ended without a complete session failed, by the last announced pair.
core::AppError unfinished_sign_in_error(FragmentPair last);

inline constexpr std::string_view sign_in_cancelled_text = "Вход отменён";
inline constexpr std::string_view connect_ton_text =
    "Telegram подключён, а TON-кошелёк на Fragment ещё нет. Откройте вход снова: Telegram уже "
    "будет подключён, останется нажать Connect TON";
inline constexpr std::string_view connect_telegram_text =
    "Кошелёк подключён, а Telegram на Fragment ещё нет. Откройте вход снова и нажмите Connect "
    "Telegram";

}  // namespace zl::fragment
