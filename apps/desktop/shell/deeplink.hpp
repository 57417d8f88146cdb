#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/bridge/command_table.hpp"

namespace zl::app {

class AppContext;

// The pending team-invitation code from a link.
class DeepLinkState {
  public:
    static constexpr std::string_view state_name = "DeepLinkState";
    void set(std::string code);
    std::optional<std::string> take();

  private:
    std::mutex mutex_;
    std::optional<std::string> pending_;
};

// Digits and upper-case Latin letters without I, L, O and U.
inline constexpr std::string_view invite_alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::string_view url_scheme_name = "zuvelo-launcher";
// Only this much of a text is looked at (Unicode scalars).
inline constexpr std::size_t invite_text_limit = 2000;
// Longer launch arguments are never links of ours.
inline constexpr std::size_t deep_link_arg_limit = 512;

// The invitation code in a text (a bare code, a link, a pasted message), as
// "XXXX-XXXX-XXXX-XXXX"; only the last non-empty segment after "/", "#", "?" or "=" counts.
std::optional<std::string> parse_invite_code(std::string_view text);

// Scans launch arguments (own ones at start-up, or those a second launch handed over) for
// a "zuvelo-launcher://" link; the first code found becomes the pending one and is
// announced with "invite-link". Nothing happens when no argument holds a code.
void handle_deep_link(AppContext& app, const std::vector<std::string>& args);

// The code in a clipboard text, cut at its first NUL.
std::optional<std::string> invite_from_clipboard_text(std::optional<std::string> text);

// `invite_take` and `invite_from_clipboard`.
void register_deeplink_commands(CommandTable& table, AppContext& app);
// The shell folder's commands in either mode; the window shell adds its own in window mode.
void register_shell_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
