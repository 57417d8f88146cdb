// The Telegram secrets record in its credential entry, its lock, and the resync.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <optional>
#include <string>

#include "desktop/cloud/secret_upload.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/telegram/secrets.hpp"

namespace zl::app::testing {
namespace {

using core::ErrorKind;
using core::MemorySecretStore;

// Works on the entry from two sides: read and write go through the record's own functions, while
// stored and store touch the secret store directly. That lets a test plant texts the writer would
// never produce and see exactly what was left behind.
struct TelegramSecrets : ::testing::Test {
    core::Result<Secrets> read() { return h.run(read_telegram_secrets(h.app())); }
    core::Result<void> write(Secrets s) { return h.run(write_telegram_secrets(h.app(), s)); }
    std::optional<std::string> stored() { return h.secrets->peek("telegram-secrets"); }
    // An ASSERT in a helper leaves only the helper; the test that called it goes on, with the
    // failure recorded.
    void store(const std::string& text) {
        ASSERT_TRUE(h.secrets->write("telegram-secrets", text).ok());
    }

    CloudHarness h;
};

// Reading is all or nothing for a malformed text: a repeated key, even with equal values, a value
// of the wrong type or trailing text makes the whole record empty instead of failing. Null and
// missing keys just leave their field unset, unknown keys are ignored, and names match only in
// their exact case.
TEST_F(TelegramSecrets, StoredTextsRead) {
    const struct {
        const char* name;
        std::optional<std::string> text;  // none: no entry
        Secrets want;
    } cases[] = {
        {"no entry", std::nullopt, {}},
        {"empty object", "{}", {}},
        {"only unknown keys", R"({"apiKey":"x","other":{"a":1}})", {}},
        {"all four",
         R"( {"mnemonic":"a b","cookies":"c","api_key":"k","agent":"UA"} )",
         {"a b", "c", "k", "UA"}},
        {"nulls and missing", R"({"cookies":null,"api_key":"k"})", {{}, {}, "k", {}}},
        {"agent only", R"({"agent":"UA"})", {{}, {}, {}, "UA"}},
        {"mnemonic twice", R"({"mnemonic":"a","mnemonic":"a"})", {}},
        {"a number", R"({"api_key":5})", {}},
        {"an array", R"(["a","b","c","d"])", {}},
        {"text after the object", R"({"api_key":"k"}x)", {}},
        {"not JSON", "mnemonic", {}},
        {"keys in another case", R"({"API_KEY":"k","Mnemonic":"m"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before stored. In the first row there is nothing to remove, and that
        // must succeed as well.
        ASSERT_TRUE(h.secrets->remove("telegram-secrets").ok());
        if (c.text) store(*c.text);
        auto got = read();
        ASSERT_TRUE(got.ok()) << got.error().message;
        EXPECT_EQ(*got, c.want);
        // Reading never touches what is stored.
        EXPECT_EQ(stored(), c.text);
    }
}

// The stored form is fixed: no spaces, the four keys in this order, null for an unset field. Other
// tests compare against the exact text, so a change in the order or in the nulls shows up there
// too.
TEST_F(TelegramSecrets, WritesCompactAllKeysOrDeletes) {
    ASSERT_TRUE(write(Secrets{{}, {}, "k1", {}}).ok());
    EXPECT_EQ(stored(), R"({"mnemonic":null,"cookies":null,"api_key":"k1","agent":null})");
    ASSERT_TRUE(write(Secrets{"a b", "c=1; d=\"2\"", {}, "Моз"}).ok());
    EXPECT_EQ(stored(),
              R"({"mnemonic":"a b","cookies":"c=1; d=\"2\"","api_key":null,"agent":"Моз"})");

    // "agent" alone does not keep the entry; deleting a missing entry is no error.
    ASSERT_TRUE(write(Secrets{{}, {}, {}, "UA"}).ok());
    EXPECT_EQ(stored(), std::nullopt);
    ASSERT_TRUE(write(Secrets{}).ok());
    EXPECT_EQ(stored(), std::nullopt);

    // An entry holding only the agent can be read, yet writing the same record back deletes it.
    // Reading and writing unchanged is therefore not always neutral.
    store(R"({"agent":"UA"})");
    auto agent_only = read();
    ASSERT_TRUE(agent_only.ok());
    ASSERT_TRUE(write(*agent_only).ok());
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(TelegramSecrets, StoreFailuresAreStorageErrors) {
    store(R"({"api_key":"k"})");
    h.secrets->fail(MemorySecretStore::Operation::Read, "locked");
    auto failed = read();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Storage);
    // The reason given by the store must survive in the message.
    EXPECT_NE(failed.error().message.find("locked"), std::string::npos);
    // A change reads the record before it edits it, so a failing read stops it. Going on with an
    // empty record would wipe the fields that could not be read.
    EXPECT_FALSE(h.run(change_telegram_secrets(h.app(), [](Secrets& s) { s.api_key.reset(); })));
    h.secrets->clear_failures();

    h.secrets->fail(MemorySecretStore::Operation::Write, "denied");
    auto refused = write(Secrets{"m", {}, {}, {}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Storage);
    h.secrets->clear_failures();
    // The refused write leaves the earlier entry as it was.
    EXPECT_EQ(stored(), R"({"api_key":"k"})");
}

TEST_F(TelegramSecrets, AnUnreadableTextIsKeptAsideBeforeTheWriteReplacesIt) {
    // Valid JSON in shape, but the repeated key makes it unreadable as a record. The words serve
    // later to prove that the notice does not quote the text.
    const std::string broken = R"({"mnemonic":"word word","mnemonic":"word word"})";
    store(broken);
    // The writer looks at the old text first: as it cannot be read, it is copied whole to
    // telegram-secrets.bad and a notice is pushed, and the new record takes its place.
    ASSERT_TRUE(write(Secrets{{}, {}, "k", {}}).ok());
    EXPECT_EQ(h.secrets->peek("telegram-secrets.bad"), broken);
    EXPECT_EQ(stored(), R"({"mnemonic":null,"cookies":null,"api_key":"k","agent":null})");
    const auto notices = h.app().states().get<NoticeState>()->list();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, NoticeKind::Problem);
    EXPECT_NE(notices[0].body.find("telegram-secrets.bad"), std::string::npos);
    // The body names the entry, never what it held.
    EXPECT_EQ(notices[0].body.find("word"), std::string::npos);

    // A readable text is simply replaced.
    ASSERT_TRUE(write(Secrets{{}, {}, "k2", {}}).ok());
    // Still the one notice from before, since the text replaced this time could be read.
    EXPECT_EQ(h.app().states().get<NoticeState>()->list().size(), 1u);

    // When it cannot be kept, it is not replaced either.
    store("not json");
    h.secrets->fail(MemorySecretStore::Operation::Write, "denied");
    // The copy has to succeed before the entry may be overwritten. With writes denied the call
    // fails, the unreadable text stays where it is, and the .bad entry still holds the earlier
    // one.
    EXPECT_FALSE(write(Secrets{{}, {}, "k3", {}}).ok());
    h.secrets->clear_failures();
    EXPECT_EQ(stored(), "not json");
    EXPECT_EQ(h.secrets->peek("telegram-secrets.bad"), broken);
}

// Bytes that are not text are unreadable text: the record reads empty, a change goes through
// (forgetting included) and the bytes are kept aside whole with the notice; the upload of
// the entry and the server link's connect find nothing to send instead of failing.
TEST_F(TelegramSecrets, BytesThatAreNotTextAreSetAsideLikeUnreadableText) {
    // The two bytes can never occur in UTF-8. The space after \xfe matters: a hex digit there
    // would be taken as part of the escape.
    const std::string bytes = std::string("{\"mnemonic\":\"word \xff\xfe word\"}");
    for (const bool forget : {false, true}) {
        SCOPED_TRACE(forget ? "forget" : "change");
        // A new harness for each pass, so the notice count starts at zero and no .bad entry is
        // left from the pass before.
        CloudHarness fresh;
        ASSERT_TRUE(fresh.secrets->write("telegram-secrets", bytes).ok());
        auto read = fresh.run(read_telegram_secrets(fresh.app()));
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, Secrets{});
        // The upload succeeds and sends null, the same value as for a missing entry, because the
        // bytes cannot be carried in a JSON string.
        EXPECT_TRUE(fresh.run(upload_feature_secrets(fresh.app(), "telegram-secrets")).ok());
        EXPECT_EQ(fresh.server.bodies("POST", "/api/v1/cloud/telegram").back(),
                  (nlohmann::json{{"value", nullptr}}));
        // When forgetting, the edit does nothing. The record was read as empty and stays empty, so
        // writing it deletes the entry, while the other pass stores the new key.
        const auto changed = fresh.run(change_telegram_secrets(fresh.app(), [forget](Secrets& s) {
            if (!forget) s.api_key = "k";
        }));
        ASSERT_TRUE(changed.ok()) << changed.error().message;
        EXPECT_EQ(fresh.secrets->peek("telegram-secrets.bad"), bytes);
        EXPECT_EQ(fresh.secrets->peek("telegram-secrets"),
                  forget ? std::nullopt
                         : std::optional<std::string>(
                               R"({"mnemonic":null,"cookies":null,"api_key":"k","agent":null})"));
        const auto notices = fresh.app().states().get<NoticeState>()->list();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].body.find("telegram-secrets.bad"), std::string::npos);
    }
}

// Two changes of different fields, started together, both survive.
TEST_F(TelegramSecrets, ChangesOfDifferentFieldsKeepEachOther) {
    store(R"({"cookies":"c"})");
    // Named so that the captured this stays valid while h.run drives the coroutine.
    auto both = [this]() -> Task<void> {
        using namespace boost::asio::experimental::awaitable_operators;
        // Each change reads the whole record, edits it and writes all of it back. Run without a
        // lock, both could start from the record with only cookies, and the later write would drop
        // the other's field.
        auto [a, b] =
            co_await (change_telegram_secrets(h.app(), [](Secrets& s) { s.mnemonic = "m"; }) &&
                      change_telegram_secrets(h.app(), [](Secrets& s) { s.api_key = "k"; }));
        EXPECT_TRUE(a.ok());
        EXPECT_TRUE(b.ok());
    };
    h.run(both());
    EXPECT_EQ(stored(), R"({"mnemonic":"m","cookies":"c","api_key":"k","agent":null})");
}

// The order is upload first, then the status request, so the server answers from the secrets just
// sent. The result of the call is the status answer.
TEST_F(TelegramSecrets, ResyncUploadsTheStoredTextThenAsksForTheStatus) {
    store(R"({"api_key":"k"})");
    h.server.script_command("telegram.status",
                            {0, false, {{"wallet", nullptr}}, std::nullopt, false});
    auto status = h.run(resync_telegram_secrets(h.app()));
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(*status, (JsonValue{{"wallet", nullptr}}));
    const auto uploads = h.server.bodies("POST", "/api/v1/cloud/telegram");
    ASSERT_EQ(uploads.size(), 1u);
    // The text travels as one JSON string exactly as stored. It is not parsed and rewritten, or
    // the three missing keys would appear as null.
    EXPECT_EQ(uploads[0], (nlohmann::json{{"value", R"({"api_key":"k"})"}}));
    const auto commands = h.server.bodies("POST", "/api/v1/cloud/command");
    ASSERT_EQ(commands.size(), 1u);
    // The dump sorts the keys of an object by name, hence args before name.
    EXPECT_EQ(commands[0].dump(), R"({"args":{},"name":"telegram.status"})");

    // A team member's upload is refused and the status is not asked for.
    h.set_session(ServerSession{"test-token", 42, true, nullptr});
    auto refused = h.run(resync_telegram_secrets(h.app()));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Forbidden);
    // The count is still the one command of the first resync.
    EXPECT_EQ(h.server.bodies("POST", "/api/v1/cloud/command").size(), 1u);

    h.set_session(ServerSession{"test-token", 42, false, nullptr});
    ASSERT_TRUE(h.secrets->remove("telegram-secrets").ok());
    // With no entry the resync still goes through, and the null it uploads tells the server that
    // nothing is stored any more.
    ASSERT_TRUE(h.run(resync_telegram_secrets(h.app())).ok());
    EXPECT_EQ(h.server.bodies("POST", "/api/v1/cloud/telegram").back(),
              (nlohmann::json{{"value", nullptr}}));
}

}  // namespace
}  // namespace zl::app::testing
