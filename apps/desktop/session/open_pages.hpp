#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zl::market {
struct Url;
}

namespace zl::app {

class AppContext;
class CommandTable;

// The marketplace address of a page path: none gives the root; leading "/" are dropped and
// the rest resolved against the root as a relative reference. A path longer than a link
// may be, with a control character or that does not parse is "invalid".
core::Result<std::string> zuvelo_page_address(const market::Url& root,
                                              const std::optional<std::string>& path);

// `open_zuvelo`: the page in the signed-in account's own browser profile.
void register_open_pages_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
