/*
 * Gives the chat tests a signed-in-capable app whose chat commands talk to a fake marketplace. The
 * constructor registers the commands; a test then fills the chats, signs in if it needs a session,
 * and calls.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/chat/chat_commands.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/session/tests/auth_fixture.hpp"
#include "tools/fakes/market/pages_chat.hpp"
#include "zuvelo/pacer.hpp"

namespace zl::app::testing {

// The sign-in harness with the chat commands and the marketplace's chats.
struct ChatHarness : AuthHarness {
    ChatHarness() { register_chat_commands(table, app()); }

    void sign_in() {
        auto signed_in = call("auth_login_with_key", {{"key", key()}});
        ASSERT_TRUE(signed_in.ok()) << signed_in.error().message;
        // Drops the requests made by signing in, so a test's log starts empty.
        market.clear_log();
    }

    CommandResult peek(std::uint64_t game_id) { return call("promo_peek", {{"gameId", game_id}}); }

    std::uint64_t user() const { return market.account().user_id; }
    market::RequestPacer& pacer() { return app().states().get<Automation>()->pacer(); }

    fakes::FakeChats chats{market};
};

}  // namespace zl::app::testing
