#include "desktop/session/open_pages.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <utility>

#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/links/links.hpp"
#include "desktop/session/browser.hpp"
#include "desktop/session/commands.hpp"
#include "zuvelo/market_url.hpp"

namespace zl::app {

core::Result<std::string> zuvelo_page_address(const market::Url& root,
                                              const std::optional<std::string>& path) {
    if (!path) return root.text;
    // The path is the caller's: checked before the URL parser, whose own refusals name
    // memory or syntax and would read as the program failing.
    if (path->size() > link_max_bytes) {
        return core::make_app_error_from_str(core::ErrorKind::Invalid, link_too_long_text);
    }
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    if (std::any_of(path->begin(), path->end(), control)) {
        return core::make_app_error_from_str(core::ErrorKind::Invalid, cannot_open_text);
    }
    std::string_view rest = *path;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    auto resolved = market::resolve_url(root, rest);
    if (!resolved) return core::make_app_error_from_str(core::ErrorKind::Invalid, cannot_open_text);
    return std::move(resolved->text);
}

void register_open_pages_commands(CommandTable& table, AppContext& app) {
    table.add(decl::open_zuvelo, [&app](CommandContext& ctx) -> Task<core::Result<void>> {
        const std::optional<std::string> path = ctx.opt_text("path");
        const market::Url& base = market::market_base_address();
        // The root is the base address with the path "/".
        auto root = market::resolve_url(base, "/");
        if (!root) co_return core::make_internal_error_from_string(std::move(root).error());
        auto address = zuvelo_page_address(*root, path);
        if (!address) co_return address.error();
        // An absolute path may name another site; that is the caller's mistake too.
        const auto target = market::parse_url(*address);
        if (!target || !is_marketplace_url(*target)) {
            co_return core::make_app_error_from_str(core::ErrorKind::Invalid, cannot_open_text);
        }
        auto opened = co_await open_in_browser(app, std::move(*address));
        if (!opened) co_return opened.error();
        co_return core::Result<void>{};
    });
}

}  // namespace zl::app
