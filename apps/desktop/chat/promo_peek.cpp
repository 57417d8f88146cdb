/*
 * Shows a seller what a game's general chat looks like and whether their own post is still in
 * view. promo_peek needs a signed-in session, waits for its turn in the marketplace pacing,
 * fetches the history and passes the parsed messages to summarize_game_chat, which does the
 * counting without any network access.
 */
#include "desktop/chat/promo_peek.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

#include "core/text.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/session/host_session.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::app {

namespace {

constexpr std::size_t newest_looked_at = 10;
constexpr std::size_t shown_messages = 8;
constexpr std::size_t shown_text_chars = 280;

}  // namespace

// Expects the oldest message first. With 12 messages of which 3 are blocked, total is 12, hidden
// is 3, and the last 8 of the 9 visible ones are shown.
PromoPeek summarize_game_chat(const std::vector<market::ChatMessage>& messages,
                              std::uint64_t user_id) {
    PromoPeek peek;
    peek.exists = true;
    peek.total = messages.size();
    std::vector<const market::ChatMessage*> visible;
    for (const auto& message : messages) {
        if (message.blocked) {
            // Looks at the whole history, unlike mine_visible, which looks at its end.
            peek.mine_hidden = peek.mine_hidden || message.author == user_id;
        } else {
            visible.push_back(&message);
        }
    }
    peek.hidden = peek.total - visible.size();
    // Blocked messages count among the ten: one that the marketplace hid still pushed the
    // seller's older post down the chat.
    const std::size_t newest = std::min(messages.size(), newest_looked_at);
    peek.mine_visible = std::any_of(
        messages.end() - static_cast<std::ptrdiff_t>(newest), messages.end(),
        [user_id](const market::ChatMessage& m) { return m.author == user_id && !m.blocked; });
    // The smaller count keeps the iterator below from stepping before the beginning when few or no
    // messages are visible.
    const std::size_t shown = std::min(visible.size(), shown_messages);
    for (auto it = visible.end() - static_cast<std::ptrdiff_t>(shown); it != visible.end(); ++it) {
        const market::ChatMessage& message = **it;
        peek.messages.push_back({message.id, message.author_name.value_or(""),
                                 core::quote_excerpt(message.text, shown_text_chars),
                                 message.author == user_id});
    }
    return peek;
}

Task<core::Result<PromoPeek>> promo_peek(AppContext& app, std::uint64_t game_id) {
    auto host = co_await open_host_session(app);
    if (!host) {
        co_return core::make_app_error_kept(core::ErrorKind::Unauthorized,
                                            std::string(no_session_text));
    }
    co_await pace_marketplace_request(app);
    // The client is moved away here; after this only user_id may be used from host.
    auto answer = co_await market::get_chat_history(std::move(host->client),
                                                    "game-" + std::to_string(game_id));
    if (!answer) co_return market::classify_client_error(answer.error());
    // A game without a general chat answers null or false; anything else must be a chat.
    if (answer->is_object()) {
        // A missing chat key is not taken for a game without a chat: that answer goes on to
        // parse_chat.
        const auto chat = answer->find("chat");
        if (chat != answer->end() && (chat->is_null() || *chat == false)) {
            co_return PromoPeek{};
        }
    }
    auto messages = market::parse_chat(*answer);
    if (!messages) co_return market::classify_client_error(messages.error());
    co_return summarize_game_chat(*messages, host->user_id);
}

}  // namespace zl::app
