/*
 * Tests the separate steps of an account switch against real temporary folders and an in-memory
 * credential store. They pin which files move and which stay, the order in which entries are
 * exchanged between a plain name and a name ending in an account id, and how the owner file is
 * written, read and set aside. Settings and the runtime take no part here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/secret_store.hpp"
#include "desktop/context/tests/events_fixture.hpp"
#include "desktop/session/account_switch.hpp"

namespace zl::app {
namespace {

namespace fs = std::filesystem;

// Every file under `root` (sub-folders included) with its content, by relative path.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    // A missing root gives an empty map instead of an exception from the iterator.
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = testing::read_file(entry.path());
        }
    }
    return files;
}

// A regular file directly in the folder moves when its name ends in lower-case ".json" and is not
// one of the shared names. The name ".json" alone moves too, so the ending is compared on the
// whole name: `std::filesystem` sees no extension in it.
TEST(MoveAccountFiles, MovesOnlyTheAccountsJsonFiles) {
    testing::TempDir dir;
    const fs::path data = dir.path() / "data";
    // The target lies inside the source, so a move that entered sub-folders would meet its own
    // results and the files of other accounts.
    const fs::path target = dir.path() / "data" / "accounts" / "7";
    struct Case {
        const char* name;
        bool moves;
    };
    const Case cases[] = {
        {"lots.json", true},           {"finance-cache.json", true},
        {"resale.json", true},         {".json", true},
        {"owner.json", false},         {"settings.json", false},
        {"roster.json", false},        {"catalog.json", false},
        {".window-state.json", false}, {"notices.json.bad", false},
        {"lots.json.tmp", false},      {"cloud.JSON", false},
        {"readme.txt", false},         {"json", false},
    };
    // Each file holds its own name, so a mix-up of contents shows as well as a wrong place.
    for (const Case& c : cases) testing::write_file(data / c.name, std::string("of ") + c.name);
    // Folders stay with everything in them, even when named like a data file.
    testing::write_file(data / "folder.json" / "inner.json", "inner");
    testing::write_file(data / "accounts" / "5" / "lots.json", "of account 5");
    // The target's same-named file is replaced; its other files stay.
    testing::write_file(target / "lots.json", "stale");
    testing::write_file(target / "keep.json", "kept");

    move_account_files(data, target);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(data / c.name), !c.moves);
        EXPECT_EQ(fs::exists(target / c.name), c.moves);
        const fs::path now = c.moves ? target / c.name : data / c.name;
        EXPECT_EQ(testing::read_file(now), std::string("of ") + c.name);
    }
    EXPECT_EQ(testing::read_file(data / "folder.json" / "inner.json"), "inner");
    EXPECT_EQ(testing::read_file(data / "accounts" / "5" / "lots.json"), "of account 5");
    EXPECT_EQ(testing::read_file(target / "keep.json"), "kept");
    // The count catches strays the loop does not name, such as "inner.json" or a temporary file
    // left behind. "lots.json" counts once, because the moved file took the place of the stale
    // one.
    EXPECT_EQ(tree(target).size(), 5u);  // four moved and "keep.json"
}

// A missing source is no error and leaves no empty folder behind; the second move makes all three
// levels of "a/b/c" itself.
TEST(MoveAccountFiles, CreatesTheTargetWithParentsAndToleratesAMissingSource) {
    testing::TempDir dir;
    const fs::path target = dir.path() / "a" / "b" / "c";
    move_account_files(dir.path() / "missing", target);
    EXPECT_FALSE(fs::exists(target));  // nothing to move, nothing made

    testing::write_file(dir.path() / "src" / "x.json", "x");
    move_account_files(dir.path() / "src", target);
    EXPECT_EQ(testing::read_file(target / "x.json"), "x");
}

// One blocked file must not stop the others. The returned list holds source paths, so the caller
// can still deal with what stayed.
TEST(MoveAccountFiles, ReportsAFileThatCannotBeMovedAndMovesTheRest) {
    testing::TempDir dir;
    const fs::path data = dir.path() / "data";
    const fs::path target = dir.path() / "target";
    testing::write_file(data / "a.json", "a");
    testing::write_file(data / "b.json", "b");
    // A folder where "b.json" should go: not the account's file, so it is not removed.
    testing::write_file(target / "b.json" / "inside", "folder");

    const auto stuck = move_account_files_reporting(data, target);
    ASSERT_EQ(stuck.size(), 1u);
    EXPECT_EQ(stuck[0], data / "b.json");
    EXPECT_EQ(testing::read_file(data / "b.json"), "b");
    EXPECT_EQ(testing::read_file(target / "a.json"), "a");
    EXPECT_EQ(testing::read_file(target / "b.json" / "inside"), "folder");
}

// The memory store with a log of each call in order.
class LoggingStore final : public core::SecretStore {
  public:
    core::Result<std::optional<std::string>, core::StoreError> read(
        std::string_view entry) override {
        // Logged before it is forwarded, so a call that fails is in the log too.
        log.push_back("read " + std::string(entry));
        return inner.read(entry);
    }
    core::Result<void, core::StoreError> write(std::string_view entry,
                                               std::string_view text) override {
        log.push_back("write " + std::string(entry) + "=" + std::string(text));
        return inner.write(entry, text);
    }
    core::Result<void, core::StoreError> remove(std::string_view entry) override {
        log.push_back("remove " + std::string(entry));
        return inner.remove(entry);
    }

    // Public so that a test can fill it directly, which keeps the preparation out of the log.
    core::MemorySecretStore inner;
    std::vector<std::string> log;
};

// Account 1 leaves and account 2 arrives. For each name the plain entry is written to "name.1" and
// removed, then "name.2" is written to the plain name and removed. Writing before removing means
// that a stop in between leaves a duplicate, not a loss. The prepared entries cover leaving only
// (telegram-secrets), arriving only (smm-secrets) and both (tg-proxy); the other names show that
// an absent entry costs two reads and no write.
TEST(SetAsideAccountEntries, SwapsEachEntryInTheFixedOrder) {
    LoggingStore store;
    ASSERT_TRUE(store.inner.write("telegram-secrets", "tg-of-1").ok());
    ASSERT_TRUE(store.inner.write("smm-secrets.2", "smm-of-2").ok());
    ASSERT_TRUE(store.inner.write("tg-proxy", "proxy-of-1").ok());
    ASSERT_TRUE(store.inner.write("tg-proxy.2", "proxy-of-2").ok());

    ASSERT_TRUE(set_aside_account_entries(store, 1, 2).ok());

    // The whole log is compared, so a new name or a new order in the switch must be repeated here.
    // The ".bad" copy of the Telegram secrets is exchanged like the rest and follows its account.
    const std::vector<std::string> expected = {
        "read telegram-secrets",
        "write telegram-secrets.1=tg-of-1",
        "remove telegram-secrets",
        "read telegram-secrets.2",
        "read rent-secrets",
        "read rent-secrets.2",
        "read trade-secrets",
        "read trade-secrets.2",
        "read smm-secrets",
        "read smm-secrets.2",
        "write smm-secrets=smm-of-2",
        "remove smm-secrets.2",
        "read topup-secrets",
        "read topup-secrets.2",
        "read fox-secrets",
        "read fox-secrets.2",
        "read gift-secrets",
        "read gift-secrets.2",
        "read tg-proxy",
        "write tg-proxy.1=proxy-of-1",
        "remove tg-proxy",
        "read tg-proxy.2",
        "write tg-proxy=proxy-of-2",
        "remove tg-proxy.2",
        "read telegram-secrets.bad",
        "read telegram-secrets.bad.2",
    };
    EXPECT_EQ(store.log, expected);
}

// The value prefix tells whose entry it is. The way there and back shows that the ids 100 and 200
// pick the right set each time.
TEST(SetAsideAccountEntries, EachAccountGetsItsOwnEntriesBack) {
    core::MemorySecretStore store;
    for (auto name : account_entry_names) {
        ASSERT_TRUE(store.write(name, "A:" + std::string(name)).ok());
    }
    ASSERT_TRUE(set_aside_account_entries(store, 100, 200).ok());  // A -> B (B had nothing)
    for (auto name : account_entry_names) {
        EXPECT_FALSE(store.peek(name).has_value()) << name;
        EXPECT_EQ(store.peek(std::string(name) + ".100"), "A:" + std::string(name));
    }
    ASSERT_TRUE(store.write("smm-secrets", "B:smm").ok());  // B connects its own key

    // B leaves with the one key it connected, while A's entries return from ".100". Those kept
    // copies must be gone afterwards, or a later switch could bring back old values.
    ASSERT_TRUE(set_aside_account_entries(store, 200, 100).ok());  // B -> A
    for (auto name : account_entry_names) {
        EXPECT_EQ(store.peek(name), "A:" + std::string(name));
        EXPECT_FALSE(store.peek(std::string(name) + ".100").has_value()) << name;
    }
    EXPECT_EQ(store.peek("smm-secrets.200"), "B:smm");
}

// The failing call is the write of "telegram-secrets.1". The removal that would follow must not
// run, so the entry stays under its plain name and the error reaches the caller.
TEST(SetAsideAccountEntries, AStoreFailureStopsWithoutLosingTheEntry) {
    core::MemorySecretStore store;
    ASSERT_TRUE(store.write("telegram-secrets", "tg").ok());
    store.fail(core::MemorySecretStore::Operation::Write, "keyring locked");

    const auto result = set_aside_account_entries(store, 1, 2);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, core::ErrorKind::Storage);
    EXPECT_EQ(store.peek("telegram-secrets"), "tg");
    EXPECT_FALSE(store.peek("telegram-secrets.1").has_value());
}

TEST(OwnerFile, RoundTripsAndSetsAnUnusableFileAside) {
    testing::TempDir dir;
    const fs::path data = dir.path() / "data";
    EXPECT_FALSE(read_owner_file(data).has_value());
    // The largest unsigned 64-bit value: neither a signed 64-bit integer nor a double holds it
    // exactly, so the id must stay unsigned through writing and reading.
    ASSERT_TRUE(write_owner_file(data, 18446744073709551615ull).ok());
    EXPECT_EQ(testing::read_file(data / "owner.json"), "{\"id\":18446744073709551615}");
    EXPECT_EQ(read_owner_file(data), 18446744073709551615ull);

    // None of these is an object with an unsigned number under "id": empty text, a negative
    // number, a string, an array and an object without the member. Each reads as no owner, and its
    // text must survive unchanged in the ".bad" file.
    for (const char* text : {"", "{\"id\": -3}", "{\"id\": \"7\"}", "[7]", "{}"}) {
        SCOPED_TRACE(text);
        // Starts each text from an empty folder, so the ".bad" file checked below is the one this
        // read made.
        fs::remove_all(data);
        testing::write_file(data / "owner.json", text);
        EXPECT_FALSE(read_owner_file(data).has_value());
        EXPECT_FALSE(fs::exists(data / "owner.json"));
        EXPECT_EQ(testing::read_file(data / "owner.json.bad"), text);
    }
}

}  // namespace
}  // namespace zl::app
