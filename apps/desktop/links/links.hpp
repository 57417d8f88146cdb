#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/url.hpp"

namespace zl::app {

// The thirteen hosts an outside link may open: the marketplace, its support site, the
// program's server (the host of its configured address), Telegram's short links and
// developer site, Google Docs, the Google Cloud console, the SMM panel, the proxy shop, the
// account market (two domains), the skins market and the top-up supplier.
std::vector<std::string> allowed_link_hosts();
// The host of the program's server as the server link reaches it; the server link sits
// above this folder, so start-up hands in where it reads its address. Empty while unset.
using ServerHostSource = std::function<std::string()>;
void set_server_host_source(ServerHostSource source);
std::string program_server_host();
std::string_view marketplace_host();
std::string_view marketplace_support_host();

// https and one of the thirteen hosts exactly; port, path and query are not looked at.
bool is_allowed_link(const platform::ParsedUrl& url);
bool is_allowed_link(std::string_view url);
// https on the marketplace's host or its support site's host exactly.
bool is_marketplace_url(const platform::ParsedUrl& url);

// What the main window does with a navigation.
enum class NavigationAction {
    Allow,          // the embedded interface itself
    OpenInAccount,  // cancelled; opens in the signed-in account's browser profile
    OpenExternal,   // cancelled; opens in the default browser
    Ignore,         // cancelled, nothing else
};
// The embedded interface is served on "app://localhost" only, so that scheme is the one
// allowed; http and https never reach it here.
NavigationAction filter_navigation(std::string_view url);

// Opens a URL with the system's handler; the error is the system's text.
using LinkOpener = std::function<core::Result<void, std::string>(std::string_view url)>;

inline constexpr std::string_view cannot_open_text = "Эту ссылку открыть нельзя";
// Longer than any page the program links to; a longer address is refused before it is
// parsed or handed to the system.
inline constexpr std::size_t link_max_bytes = 4096;
inline constexpr std::string_view link_too_long_text = "Ссылка слишком длинная, открыть её нельзя";

// An allowed https page in the default browser. Refuses links off the list and
// marketplace pages (those open only in the account's own browser profile) with
// "invalid" "Эту ссылку открыть нельзя", a link longer than link_max_bytes with
// link_too_long_text; an opener failure is "internal" with its text.
core::Result<void> open_external(std::string_view url, const LinkOpener& opener);
core::Result<void> open_external(std::string_view url);

}  // namespace zl::app
