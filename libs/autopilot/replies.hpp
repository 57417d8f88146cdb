#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autopilot/autoreply_settings.hpp"
#include "core/clock.hpp"

// The auto-reply engine as the seller's preview runs it: which greeting, keyword answer and
// away text a buyer's message gets, with the placeholders filled. The server sends the real
// answers; nothing here reads a file, a state or the clock.
namespace zl::autopilot {

// The values an answer shows in place of its placeholders.
struct ReplyContext {
    std::string buyer;   // "{покупатель}"
    std::string nick;    // "{ник}"
    std::string order;   // "{заказ}"
    std::string lot;     // "{лот}"
    std::string amount;  // "{сумма}"
    // "{время}" and "{дата}", read from the local calendar once by the caller.
    core::Clock::LocalTime now{};
};

// The sample buyer of the preview at the given local time.
ReplyContext preview_reply_context(core::Clock::LocalTime now);

struct ReplyPreview {
    std::optional<std::string> text;  // none when no piece applies
    std::vector<std::string> labels;  // one per chosen piece, in order

    bool operator==(const ReplyPreview&) const = default;
};

// Greeting (first contact only), the first matching enabled rule, the away text; joined by
// an empty line, placeholders filled, every line tidied. Never fails.
ReplyPreview render_auto_reply(const AutoReply& reply, std::string_view message, bool first_contact,
                               bool away, const ReplyContext& context);

// Lower-cased, "ё" folded to "е", every run of other than letters and digits one space,
// no space at either end: the form in which messages and triggers are compared.
std::string normalize_for_match(std::string_view text);

// One line with its runs of U+0020 collapsed and trimmed, and " ,", " !", " ." closed up.
// Tabs and no-break spaces are left alone.
std::string tidy_spaces(std::string_view line);

}  // namespace zl::autopilot
