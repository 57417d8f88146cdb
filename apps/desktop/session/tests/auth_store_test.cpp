/*
 * Checks what the sign-in keeps in the secret store and how it validates a typed key. Loading has
 * three outcomes that must stay apart: a session, no session, and a storage failure. Text that
 * cannot be read as a session is deleted and counts as no session, while a store that refuses to
 * read or delete is an error. The list of banned keys follows a similar lenient rule for damaged
 * text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/secret_store.hpp"
#include "desktop/session/auth.hpp"

namespace zl::app::testing {
namespace {

using core::ErrorKind;
using core::MemorySecretStore;

TEST(StoredSessionEntry, RoundTripsEverySource) {
    MemorySecretStore store;
    for (const auto origin :
         {SessionOrigin::Manual, SessionOrigin::Browser, SessionOrigin::Member}) {
        // The banned flag is true on purpose: a missing flag reads as false, so a writer that
        // dropped it would pass unnoticed with false.
        const StoredSession session{"0123456789abcdefghijklmnopqrstuv", "Agent/1", origin, true};
        ASSERT_TRUE(save_stored_session(store, session).ok());
        auto loaded = load_stored_session(store);
        ASSERT_TRUE(loaded.ok());
        EXPECT_EQ(*loaded, session);
    }
}

TEST(StoredSessionEntry, AbsentIsNone) {
    MemorySecretStore store;
    auto loaded = load_stored_session(store);
    ASSERT_TRUE(loaded.ok());
    EXPECT_FALSE(loaded->has_value());
}

TEST(StoredSessionEntry, InvalidTextIsDeleted) {
    // Each text breaks one thing: no text, no JSON, an array in place of an object, an empty key,
    // an unknown source, a missing user agent, a number as the key, and a string as the banned
    // flag.
    const char* texts[] = {
        "",
        "not json",
        "[]",
        R"({"golden_key":"","user_agent":"a","source":"manual"})",
        R"({"golden_key":"k","user_agent":"a","source":"robot"})",
        R"({"golden_key":"k","source":"manual"})",
        R"({"golden_key":5,"user_agent":"a","source":"manual"})",
        R"({"golden_key":"k","user_agent":"a","source":"manual","banned":"yes"})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        MemorySecretStore store;
        ASSERT_TRUE(store.write(session_entry, text).ok());
        auto loaded = load_stored_session(store);
        // The result is two layers deep: ok() says the store worked, and the optional inside says
        // whether a session was found.
        ASSERT_TRUE(loaded.ok());
        EXPECT_FALSE(loaded->has_value());
        EXPECT_EQ(store.peek(session_entry), std::nullopt);
    }
}

// Of the fields, banned may be absent, while the table above shows that a missing user agent makes
// the whole entry invalid.
TEST(StoredSessionEntry, MissingBannedMeansNotBanned) {
    MemorySecretStore store;
    ASSERT_TRUE(
        store.write(session_entry, R"({"golden_key":"k","user_agent":"a","source":"browser"})")
            .ok());
    auto loaded = load_stored_session(store);
    ASSERT_TRUE(loaded.ok() && loaded->has_value());
    EXPECT_EQ((*loaded)->source, SessionOrigin::Browser);
    EXPECT_FALSE((*loaded)->banned);
}

TEST(StoredSessionEntry, StoreFailuresAreStorageErrors) {
    MemorySecretStore unreadable;
    unreadable.fail(MemorySecretStore::Operation::Read, "locked");
    auto read = load_stored_session(unreadable);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, ErrorKind::Storage);

    // A bad entry that cannot be deleted is reported, not taken for "none".
    MemorySecretStore stuck;
    ASSERT_TRUE(stuck.write(session_entry, "garbage").ok());
    stuck.fail(MemorySecretStore::Operation::Remove, "locked");
    auto bad = load_stored_session(stuck);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, ErrorKind::Storage);
    EXPECT_EQ(stuck.peek(session_entry), "garbage");
}

// Surrounding whitespace is trimmed first, then emptiness, letters and length are checked in that
// order. The last row shows the order: "ключ" has 4 characters, yet the answer names the letters
// and not the count. The row with ";" has exactly 32 characters, so there the letters are the sole
// reason to refuse.
TEST(SessionKeyCheck, RefusesWithTheDialogTexts) {
    struct Case {
        std::string text;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"0123456789abcdefghijklmnopqrstuv", std::nullopt},
        {"  0123456789abcdefghijklmnopqrstuv\n", std::nullopt},
        {"", "Вставьте ключ"},
        {"   ", "Вставьте ключ"},
        {"0123456789abcdefghijklmnopqrstu", "Нужно 32 символа, сейчас 31"},
        {"0123456789abcdefghijklmnopqrstuvw", "Нужно 32 символа, сейчас 33"},
        // One capital letter names the letters, not the length.
        {"0123456789Abcdefghijklmnopqrstuv", "Только строчные латинские буквы и цифры"},
        {"0123456789abcdefghijklmnopqrst;x", "Только строчные латинские буквы и цифры"},
        {"ключ", "Только строчные латинские буквы и цифры"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto refused = check_session_key(c.text);
        if (!c.message) {
            // No error means the key is accepted.
            EXPECT_EQ(refused, std::nullopt);
            continue;
        }
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->kind, ErrorKind::Invalid);
        EXPECT_EQ(refused->message, *c.message);
    }
}

// Remembering "a" a second time neither duplicates nor moves it, so the order stays a, b.
// Forgetting the last key removes the entry itself instead of leaving an empty list behind.
TEST(BannedKeys, RememberedOnceAndForgotten) {
    MemorySecretStore store;
    ASSERT_TRUE(remember_banned_key(store, "a").ok());
    ASSERT_TRUE(remember_banned_key(store, "b").ok());
    ASSERT_TRUE(remember_banned_key(store, "a").ok());
    EXPECT_EQ(*load_banned_keys(store), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(forget_banned_key(store, "a").ok());
    ASSERT_TRUE(forget_banned_key(store, "b").ok());
    EXPECT_TRUE(load_banned_keys(store)->empty());
    EXPECT_EQ(store.peek(banned_keys_entry), std::nullopt);

    // Damaged text reads as an empty list and not as an error, and the next remembered key
    // replaces it, so a broken entry cannot block recording a ban.
    ASSERT_TRUE(store.write(banned_keys_entry, "{oops").ok());
    EXPECT_TRUE(load_banned_keys(store)->empty());
    ASSERT_TRUE(remember_banned_key(store, "c").ok());
    EXPECT_EQ(*load_banned_keys(store), (std::vector<std::string>{"c"}));
}

}  // namespace
}  // namespace zl::app::testing
