#pragma once

#include "core/result.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Checks of the texts the automations send to buyers or post in game chats, and the small
// field normalisers the settings validation shares. Every refusal is kind "invalid".
namespace zl::autopilot {

// The marketplace chat's own limits on a message (trimmed first): nothing when it takes
// the text, else the reason in lower case.
std::optional<std::string> check_message_text(std::string_view text);

// A link marker, an @handle of at least four ASCII name characters, or a run of at least
// ten digits that reads as a phone number.
bool detect_contact_or_link(std::string_view text);

// The trimmed text, or the refusal naming `label`. An empty text passes as empty.
// `after_completion` allows asking the buyer to confirm the order.
core::Result<std::string> check_buyer_text(std::string_view label, std::string_view text,
                                           bool after_completion);
// The text the marketplace shows on payment: a buyer text without placeholders.
core::Result<std::string> check_payment_message(std::string_view text);
// One ad of a game chat, where only buying is allowed; `game` names the chat.
core::Result<std::string> check_promo_text(std::string_view game, std::string_view text);

// "H:M" with hours below 24 and minutes below 60; blanks around either part allowed.
bool is_valid_clock_time(std::string_view text);
// Trimmed names without leading "@", blanks and ASCII-case-insensitive repeats dropped.
std::vector<std::string> normalize_user_names(const std::vector<std::string>& names);
// Parts split at commas and line feeds, trimmed, blanks dropped, joined with ", ".
std::string normalize_keyword_list(std::string_view text);
// Removes the entries whose value is blank; kept values stay as written.
void drop_blank_filters(std::map<std::string, std::string>& filters);
// Removes the entries whose value is the empty text.
void drop_empty_values(std::map<std::string, std::string>& values);
// Puts a refused lot product's message after the lot's title.
core::Result<void> wrap_lot_error(std::string_view title,
                                  const std::optional<std::string>& product_refusal);

}  // namespace zl::autopilot
