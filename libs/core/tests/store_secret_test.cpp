/*
 * Checks how secrets are written to and read from a credential store: the size and name limits,
 * the difference between empty and absent, and the wording of errors. Most tests use an in-memory
 * store that can be told to fail and can be inspected directly. The last one makes the same round
 * trip through libsecret and needs a throwaway keyring. Across all of them an empty string is a
 * stored value, while no value means deletion.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/secret_store.hpp"
#include "tools/fakes/kit/peers.hpp"

namespace zl::core {
namespace {

// Counts pieces, not bytes: 1280 Cyrillic letters take 2560 bytes in UTF-8.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Builds the expected error the way callers should see it: the fixed prefix followed by the
// store's own text.
AppError storage(std::string_view store_text) {
    return AppError{ErrorKind::Storage,
                    std::string(credential_store_prefix) + std::string(store_text)};
}

// The limit of 2560 is in bytes of UTF-16, two for each code unit, which leaves room for 1280
// units.
const std::string too_long_secret =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";

struct LimitCase {
    const char* what;
    std::string text;
    bool stored;
};

TEST(SecretEntry, SecretLimitCountsUtf16CodeUnits) {
    // An emoji takes two UTF-16 code units, so 640 of them fill the limit exactly and one more
    // letter breaks it, while 639 and a letter make 1279. Counting characters or UTF-8 bytes would
    // get some of these cases wrong.
    const LimitCase cases[] = {
        {"1,280 ASCII characters", repeat("a", 1280), true},
        {"1,281 ASCII characters", repeat("a", 1281), false},
        {"1,280 Cyrillic letters (2,560 UTF-8 bytes)", repeat("ж", 1280), true},
        {"1,281 Cyrillic letters", repeat("ж", 1281), false},
        {"640 emoji are 1,280 code units", repeat("😀", 640), true},
        {"640 emoji and one letter", repeat("😀", 640) + "a", false},
        {"639 emoji and one letter", repeat("😀", 639) + "a", true},
    };
    for (const auto& c : cases) {
        // A new store for each case, so the call count below belongs to this write alone.
        MemorySecretStore store;
        auto written = write_secret_entry(store, "smm-secrets", c.text);
        if (c.stored) {
            EXPECT_TRUE(written.ok()) << c.what;
            EXPECT_EQ(store.peek("smm-secrets"), c.text) << c.what;
        } else {
            ASSERT_FALSE(written.ok()) << c.what;
            EXPECT_EQ(written.error(), storage(too_long_secret)) << c.what;
            // The length must be checked before the store is called, so a refused secret cannot
            // disturb what is stored.
            EXPECT_EQ(store.calls(), 0u) << c.what << ": the store was touched";
        }
    }
}

TEST(SecretEntry, EmptyTextIsStoredAndNoTextDeletes) {
    MemorySecretStore store;
    ASSERT_TRUE(write_secret_entry(store, "tg-proxy", std::string()).ok());
    EXPECT_EQ(store.peek("tg-proxy"), "");
    auto empty = read_secret_entry(store, "tg-proxy");
    ASSERT_TRUE(empty.ok());
    // There are two layers: the outer result says whether reading worked, the inner optional
    // whether an entry exists.
    EXPECT_EQ(*empty, std::optional<std::string>(""));

    ASSERT_TRUE(write_secret_entry(store, "tg-proxy", std::nullopt).ok());
    EXPECT_EQ(store.peek("tg-proxy"), std::nullopt);
    auto gone = read_secret_entry(store, "tg-proxy");
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(*gone, std::nullopt);

    // Deleting what is not there is success.
    EXPECT_TRUE(write_secret_entry(store, "tg-proxy", std::nullopt).ok());
}

TEST(SecretEntry, StoreFailuresBecomeStorageErrorsWithTheStoreText) {
    using Operation = MemorySecretStore::Operation;
    struct Case {
        Operation failing;
        std::optional<std::string> written;  // the call under test; read when failing is Read
    };
    const std::string failure =
        "Couldn't access platform secure storage: The name org.freedesktop.secrets was not "
        "provided by any .service files";
    // The empty text is paired with a failing write on purpose. If it were treated as a deletion,
    // the failing operation would not be used and the call would succeed.
    const Case cases[] = {
        {Operation::Read, std::nullopt},
        {Operation::Write, "{\"key\":\"k\"}"},
        {Operation::Write, ""},
        {Operation::Remove, std::nullopt},
    };
    for (const auto& c : cases) {
        MemorySecretStore store;
        store.fail(c.failing, failure);
        AppError error;
        if (c.failing == Operation::Read) {
            auto read = read_secret_entry(store, "rent-secrets");
            ASSERT_FALSE(read.ok());
            error = read.error();
        } else {
            auto written = write_secret_entry(store, "rent-secrets", c.written);
            ASSERT_FALSE(written.ok());
            error = written.error();
        }
        EXPECT_EQ(error, storage(failure));
        EXPECT_EQ(error.kind_word(), "storage");
    }
}

TEST(SecretEntry, StoredBytesThatAreNotUtf8CannotBeRead) {
    MemorySecretStore store;
    // Goes straight to the store to plant bytes that are not valid text.
    ASSERT_TRUE(store.write("trade-secrets", "\xff\xfe").ok());
    auto read = read_secret_entry(store, "trade-secrets");
    // The entry exists but is unusable, so this must be an error; an empty optional would look as
    // if no secret had been saved.
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), storage("Data is not UTF-8 encoded"));
}

TEST(SecretEntry, EntryNamesAreCheckedAgainstTheStoreLimits) {
    auto entry = open_credential_entry("tg-proxy");
    ASSERT_TRUE(entry.ok());
    // The target joins the entry name and the application name with a dot, while the user is the
    // entry name alone.
    EXPECT_EQ(entry->target, "tg-proxy.Zuvelo Launcher");
    EXPECT_EQ(entry->user, "tg-proxy");

    MemorySecretStore store;
    // The limit is inclusive: 513 characters pass and 514 fail.
    EXPECT_TRUE(write_secret_entry(store, repeat("u", 513), "x").ok());
    auto too_long = write_secret_entry(store, repeat("u", 514), "x");
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(),
              storage("Attribute 'user' is longer than platform limit of 513 chars"));
    // Reading applies the same name check, so an overlong name gives the same error and is not
    // mistaken for a missing entry.
    auto read = read_secret_entry(store, repeat("u", 514));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), too_long.error());
}

// The real Secret Service (gnome-keyring under dbus-run-session, started by
// scripts/ctest-session). Elsewhere it would touch the seller's own keyring.
TEST(SecretService, RoundTripThroughLibsecret) {
    const char* enabled = std::getenv("ZUVELO_SECRET_SERVICE_TEST");
    ZL_REQUIRE_PEER(enabled != nullptr && std::string(enabled) == "1",
                    "the throwaway keyring of scripts/ctest-session", "gnome-keyring");
    auto store = make_libsecret_store();
    // The process id keeps runs that share a keyring from touching each other's entry.
    const std::string name = "zuvelo-test-" + std::to_string(getpid());
    const std::string text = "{\"key\":\"ключ 😀\",\"n\":1}";

    ASSERT_TRUE(write_secret_entry(*store, name, text).ok());
    auto read = read_secret_entry(*store, name);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, text);

    ASSERT_TRUE(write_secret_entry(*store, name, std::string()).ok());
    read = read_secret_entry(*store, name);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, std::optional<std::string>("")) << "an empty secret is kept, not deleted";

    // Deleting is part of the check and also leaves the keyring without the test entry.
    ASSERT_TRUE(write_secret_entry(*store, name, std::nullopt).ok());
    read = read_secret_entry(*store, name);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, std::nullopt);
    EXPECT_TRUE(write_secret_entry(*store, name, std::nullopt).ok()) << "deleting twice";
}

}  // namespace
}  // namespace zl::core
