/*
 * Turns launch arguments and clipboard text into a normalised invitation code. Both routes end in
 * `parse_invite_code`, which picks one segment of the text and lets `code_of_segment` accept or
 * reject it. A code from a link is stored in `DeepLinkState` and then announced as an event, while
 * a clipboard code is returned straight to the caller. `invite_take` empties the stored code, so
 * one link is handed out once.
 */
#include "desktop/shell/deeplink.hpp"

#include <nlohmann/json.hpp>

#include "core/json_value.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/shell/commands.hpp"

namespace zl::app {

void DeepLinkState::set(std::string code) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(code);
}

std::optional<std::string> DeepLinkState::take() {
    std::lock_guard lock(mutex_);
    // Moving from an optional leaves it engaged with a moved-from string, so the reset below is
    // what makes a second call return nothing.
    auto code = std::move(pending_);
    pending_.reset();
    return code;
}

namespace {

constexpr std::size_t invite_length = 16;

bool is_separator(char c) {
    return c == '/' || c == '#' || c == '?' || c == '=';
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first `limit` scalars of the text.
std::string_view first_scalars(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    // Steps by whole scalars, so the cut does not fall inside a multi-byte character.
    for (std::size_t n = 0; n < limit && pos < text.size(); ++n) core::next_scalar(text, pos);
    return text.substr(0, pos);
}

// A segment decides alone: its ASCII letters and digits, read the way people mistype codes.
std::optional<std::string> code_of_segment(std::string_view segment) {
    std::string candidate;
    for (char c : segment) {
        if (!is_ascii_alnum(c)) continue;
        c = ascii_upper(c);
        // I, L and O are not in the alphabet and are read as the digits they resemble. U has no
        // such reading and fails the alphabet check below.
        if (c == 'I' || c == 'L') c = '1';
        if (c == 'O') c = '0';
        candidate.push_back(c);
        // Stops at the seventeenth character, so a long segment is not collected to its end.
        if (candidate.size() > invite_length) return std::nullopt;
    }
    if (candidate.size() != invite_length) return std::nullopt;
    for (char c : candidate) {
        if (invite_alphabet.find(c) == std::string_view::npos) return std::nullopt;
    }
    std::string grouped;
    // Dashes in the input were dropped above and are put back every four characters: "abcd
    // efgh-jkmnpqrs" becomes "ABCD-EFGH-JKMN-PQRS".
    for (std::size_t i = 0; i < invite_length; i += 4) {
        if (i > 0) grouped.push_back('-');
        grouped.append(candidate, i, 4);
    }
    return grouped;
}

// Only the argument is lowered, so the prefix must be passed in lower case.
bool starts_with_link_prefix(std::string_view arg, std::string_view prefix) {
    if (arg.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(arg[i]) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> parse_invite_code(std::string_view text) {
    const std::string_view body = core::trim(first_scalars(text, invite_text_limit));
    std::size_t end = body.size();
    // Walk the segments from the last towards the first; the first non-blank one decides.
    while (true) {
        // With "x/CODE/" the first segment is empty and the walk moves on to CODE. With "CODE?a=1"
        // the segment "1" decides and the result is no code, even though one stands further left.
        std::size_t start = end;
        while (start > 0 && !is_separator(body[start - 1])) --start;
        const std::string_view segment = body.substr(start, end - start);
        if (!core::trim(segment).empty()) return code_of_segment(segment);
        if (start == 0) return std::nullopt;
        end = start - 1;
    }
}

void handle_deep_link(AppContext& app, const std::vector<std::string>& args) {
    const std::string prefix = std::string(url_scheme_name) + "://";
    std::optional<std::string> code;
    for (const std::string& arg : args) {
        // The limit counts bytes. An argument that is too long or has another prefix is skipped,
        // and the search continues with the next one.
        if (arg.size() > deep_link_arg_limit || !starts_with_link_prefix(arg, prefix)) continue;
        code = parse_invite_code(arg);
        if (code) break;
    }
    if (!code) return;
    // The newest link wins; the lock is not held across the emission.
    if (auto state = app.states().get<DeepLinkState>()) state->set(*code);
    try {
        app.events().emit("invite-link", JsonValue(*code));
    } catch (...) {
        // A link that could not be announced still waits for `invite_take`.
    }
}

std::optional<std::string> invite_from_clipboard_text(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    if (const auto nul = text->find('\0'); nul != std::string::npos) text->resize(nul);
    return parse_invite_code(*text);
}

void register_deeplink_commands(CommandTable& table, AppContext& app) {
    using Code = core::Result<std::optional<std::string>>;
    table.add(decl::invite_take,
              [](CommandContext& ctx) -> Code { return ctx.state<DeepLinkState>().take(); });
    table.add(decl::invite_from_clipboard, [&app](CommandContext&) -> Code {
        // The hook is looked up on each call, so one installed after registration is used too.
        const auto& read = app.seams().clipboard_text;
        if (!read) return std::optional<std::string>();
        std::optional<std::string> text;
        try {
            text = read();
        } catch (...) {
            return std::optional<std::string>();  // a clipboard that cannot be read holds no code
        }
        return invite_from_clipboard_text(std::move(text));
    });
}

void register_shell_commands(CommandTable& table, AppContext& app) {
    register_deeplink_commands(table, app);
}

}  // namespace zl::app
