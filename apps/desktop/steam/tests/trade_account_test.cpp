// The trade account: the connection argument, the login rules of the import, the stored
// text, forgetting, and trade_connect / trade_forget with their rollback against the fake
// program server; the forwarded trade commands.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <variant>

#include "core/tests/secret_echoes.hpp"
#include "core/text.hpp"
#include "desktop/cloud/remote_commands.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/steam/steam.hpp"
#include "desktop/steam/trade_account.hpp"
#include "desktop/suppliers/tests/forwarding.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;
using core::MemorySecretStore;
using fakes::CommandScript;
using fakes::Response;

// Both secrets are 28 characters ending in "=", the shape `bad_secret` describes. They differ from
// each other, so a swap of the two fields anywhere between the argument and the stored text would
// show.
constexpr const char* shared = "AQIDBAUGBwgJCgsMDQ4PEBESExQ=";
constexpr const char* identity = "ZWZnaGlqa2xtbm9wcXJzdHV2d3g=";
constexpr std::uint64_t alice_id = 76561198000265728ull;
// `alice_mafile` holds no device id, yet the guard read from it must carry this one, so the import
// fills it in. With typed fields there is no SteamID and the device id stays empty.
constexpr const char* alice_device = "android:39ebaffa-9356-6de2-d532-8b06b97746d2";
// Refusals are compared whole, kind and message, so a change of wording in the application has to
// be repeated here.
const AppError bad_login{ErrorKind::Invalid,
                         "Логин Steam указан неверно: нужен логин для входа, а не ник в профиле"};
// Given when a maFile is present but neither it nor the typed field names an account. With typed
// fields only, an empty login gets `bad_login` instead, as there is no maFile to speak of.
const AppError no_login{ErrorKind::Invalid,
                        "В maFile нет логина Steam, впишите его в поле «Логин»"};
const AppError no_password{ErrorKind::Invalid, "Укажите пароль от Steam"};
const AppError owner_refusal{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"};

// The field name is the only variable part and begins the sentence, hence the raised first letter:
// "shared_secret" gives "Shared_secret указан неверно…". The rejected value itself is not part of
// the text.
AppError bad_secret(const std::string& field) {
    return {ErrorKind::Invalid,
            core::upper_first(field) +
                " указан неверно: это строка из maFile длиной 28 символов, обычно "
                "заканчивается на «=»"};
}

// `update` adds the keys of `extra` and replaces those that already exist, so a test can also
// override one of the secrets. With no argument the file has the two secrets and no login.
std::string mafile(nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json file = {{"shared_secret", shared}, {"identity_secret", identity}};
    file.update(extra);
    return file.dump();
}

// The maFile of the seller's account: a byte order mark, "Alice" and the SteamID under
// "Session", no device id.
std::string alice_mafile() {
    // The mark stands before the opening brace, so each test using this file also requires the
    // import to accept text that does not start with "{".
    return "\xEF\xBB\xBF" +
           mafile({{"account_name", "Alice"}, {"Session", {{"SteamID", alice_id}}}});
}

// `file` as nullopt means the account is typed by hand, and then the two typed secrets matter. The
// defaults suit the maFile cases, where only the login varies.
TradeConnection connection(std::optional<std::string> file, std::string login,
                           std::string password = "pw", std::string typed_shared = "",
                           std::string typed_identity = "") {
    return {std::move(file), std::move(login), std::move(password), std::move(typed_shared),
            std::move(typed_identity)};
}

// Reading the argument checks only presence and type. An empty password passes here and is refused
// later by the command. `mafile` may be null or absent, while the other fields may be absent but
// not null; `password` is the one required field. Unknown keys such as "other" are ignored.
TEST(TradeConnectionArgument, KeysAndTypes) {
    const struct {
        // In these initializers a list of key and value pairs becomes an object and a list with a
        // lone string becomes an array. That is why `{"secret-part"}` is reported as a sequence
        // and `{{"shared_secret", "s"}}` as a map.
        JsonValue value;
        const char* refusal;  // none: read
    } cases[] = {
        {{{"password", "pw"}}, nullptr},
        {{{"password", "pw"}, {"mafile", nullptr}, {"other", 5}}, nullptr},
        {{{"password", ""},
          {"mafile", "x"},
          {"login", "a"},
          {"sharedSecret", "s"},
          {"identitySecret", "i"}},
         nullptr},
        {JsonValue::object(), "missing field `password`"},
        {{{"login", "alice"}}, "missing field `password`"},
        {{{"password", 731946}}, "invalid type for field `password`: integer, expected a string"},
        {{{"password", nullptr}}, "invalid type for field `password`: null, expected a string"},
        {{{"password", "pw"}, {"login", nullptr}},
         "invalid type for field `login`: null, expected a string"},
        {{{"password", "pw"}, {"sharedSecret", {"secret-part"}}},
         "invalid type for field `sharedSecret`: sequence, expected a string"},
        {{{"password", "pw"}, {"identitySecret", 1.5}},
         "invalid type for field `identitySecret`: floating point, expected a string"},
        {{{"password", "pw"}, {"mafile", {{"shared_secret", "s"}}}},
         "invalid type for field `mafile`: map, expected a string"},
        {JsonValue("hunter2"), "invalid type: string, expected struct Connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const auto read = read_trade_connection(c.value);
        // The messages name the type found, never the value, because a mistyped field may still
        // hold a password or secret. The number 731946 is reported just as "integer".
        if (c.refusal) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), c.refusal);
        } else {
            EXPECT_TRUE(read.ok()) << read.error();
        }
    }
    // Every field gets its own value, so two crossed keys cannot cancel out. The spaces in " f "
    // survive: trimming is left to `connection_guard`.
    const auto full = read_trade_connection({{"mafile", " f "},
                                             {"login", "l"},
                                             {"password", "p"},
                                             {"sharedSecret", "s"},
                                             {"identitySecret", "i"}});
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->mafile, " f ");
    EXPECT_EQ(full->login, "l");
    EXPECT_EQ(full->password, "p");
    EXPECT_EQ(full->shared_secret, "s");
    EXPECT_EQ(full->identity_secret, "i");
}

// Order of the checks with a maFile: the name in the file, then the typed login, then whether the
// two match. Without one: login, shared secret, identity secret. Several cases are wrong in more
// than one way, and the expected error shows which check comes first.
TEST(TradeConnectionGuard, LoginRules) {
    const std::string no_name = mafile({{"steamid", std::to_string(alice_id)}});
    // When both logins are given and match apart from case and outer spaces, the typed spelling is
    // kept: file "Alice" and typed "alice " give "alice". A blank typed login counts as not given,
    // so the file's "Alice" stays.
    const struct {
        const char* name;
        TradeConnection given;
        std::variant<std::string, AppError> expected;  // the stored account name, or the error
    } cases[] = {
        {"typed login differs only in case and a space", connection(alice_mafile(), "alice "),
         std::string("alice")},
        {"typed login as the file has it", connection(alice_mafile(), "Alice"),
         std::string("Alice")},
        {"no typed login keeps the file's", connection(alice_mafile(), "  "), std::string("Alice")},
        {"another account", connection(alice_mafile(), "bob"),
         AppError{ErrorKind::Invalid, "MaFile от аккаунта «Alice», а логин указан «bob»"}},
        {"one letter longer", connection(alice_mafile(), "alice2"),
         AppError{ErrorKind::Invalid, "MaFile от аккаунта «Alice», а логин указан «alice2»"}},
        {"a bad typed login", connection(alice_mafile(), "ali ce"), bad_login},
        {"file without a name, typed login", connection(no_name, " carol "), std::string("carol")},
        {"no login anywhere", connection(no_name, ""), no_login},
        {"a bad name in the file beats a good typed login",
         connection(mafile({{"account_name", "Al ice"}}), "alice"), bad_login},
        {"typed fields: login checked first", connection(std::nullopt, "x", "pw", "bad", "bad"),
         bad_login},
        {"typed fields: shared secret next", connection(std::nullopt, "dave", "pw", "bad", "bad"),
         bad_secret("shared_secret")},
        {"typed fields: identity secret last",
         connection(std::nullopt, "dave", "pw", shared, identity + std::string("=")),
         bad_secret("identity_secret")},
        {"typed fields without a login", connection(std::nullopt, "", "pw", shared, identity),
         bad_login},
        {"a blank maFile counts as none", connection(" \n ", "dave", "pw", shared, identity),
         std::string("dave")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto guard = connection_guard(c.given);
        // The alternative held by `expected` decides the branch: an `AppError` demands a refusal,
        // a string demands success with that account name.
        if (const auto* error = std::get_if<AppError>(&c.expected)) {
            ASSERT_FALSE(guard.ok());
            EXPECT_EQ(guard.error(), *error);
        } else {
            ASSERT_TRUE(guard.ok()) << guard.error().message;
            EXPECT_EQ(guard->account_name, std::get<std::string>(c.expected));
        }
    }
    // Whitespace is dropped inside a typed secret as well as around it, as happens when a value is
    // copied across a line break. The guard must hold exactly `shared`. No SteamID can be typed,
    // so it stays 0 and the device id empty.
    const auto typed = connection_guard(
        connection(std::nullopt, "dave", "pw", " AQIDBAUGBwgJ\nCgsMDQ4PEBESExQ= ", identity));
    ASSERT_TRUE(typed.ok());
    EXPECT_EQ(*typed, (steam::SteamGuard{"dave", 0, shared, identity, ""}));
    // The SteamID is found under "Session" here, not at the top level of the file.
    const auto from_file = connection_guard(connection(alice_mafile(), "alice "));
    ASSERT_TRUE(from_file.ok());
    EXPECT_EQ(*from_file, (steam::SteamGuard{"alice", alice_id, shared, identity, alice_device}));
}

// The entry is compared as text, not as parsed JSON, so key order, the lack of spaces and the bare
// number for the SteamID are all fixed. The same string is what the upload carries.
const std::string alice_text =
    std::string(R"({"guard":{"accountName":"alice","steamId":76561198000265728,"sharedSecret":")") +
    shared + R"(","identitySecret":")" + identity + R"(","deviceId":")" + alice_device +
    R"("},"password":"pw"})";

// The commands on a signed-in owner's application against the fake program server.
struct TradeDesk {
    // By default the server accepts the check and reports no connected account. A test that needs
    // another answer scripts the same command again before calling it. In a script the third value
    // is the result and the fourth the error.
    TradeDesk() {
        register_steam_commands(table, h.app());
        register_remote_commands(table, h.app());
        h.server.script_command("trade.check", {0, false, {{"ok", true}}, std::nullopt, false});
        h.server.script_command("trade.status",
                                {0, false, {{"connected", false}}, std::nullopt, false});
    }

    // A missing maFile is sent as null, which the argument reader takes as absent. The other
    // fields are always sent, even when empty, so these calls never meet the "missing field"
    // refusal.
    static JsonValue connect_args(const TradeConnection& given) {
        return {{"connection",
                 {{"mafile", core::json_or_null(given.mafile)},
                  {"login", given.login},
                  {"password", given.password},
                  {"sharedSecret", given.shared_secret},
                  {"identitySecret", given.identity_secret}}}};
    }
    // Runs the command to its end and returns its answer. For two commands that overlap use
    // `start_connect` or `start`, which return at once with a future.
    CommandResult connect(const TradeConnection& given) {
        return h.call(table, "trade_connect", connect_args(given));
    }
    CommandResult forget() { return h.call(table, "trade_forget", JsonValue::object()); }
    // trade_connect started on the runtime; the caller finishes it.
    std::future<std::optional<CommandResult>> start_connect(const TradeConnection& given) {
        return start("trade_connect", connect_args(given));
    }
    // Does the dispatcher's part by hand: finds the entry, builds a context with the raw arguments
    // and starts the handler on the runtime. It can therefore be called while another command is
    // still under way, also from a store hook.
    std::future<std::optional<CommandResult>> start(const std::string& name, JsonValue args) {
        auto entry = table.find(name);
        auto ctx = std::make_shared<CommandContext>(
            name, entry.spec, CallBody{false, std::move(args), {}}, std::vector<IpcHeader>{},
            "main", h.app().states(), h.app().events());
        // The lambda captures nothing on purpose. Its closure is gone once `start` returns, while
        // the coroutine may still run, so all it needs comes in as parameters, which live in the
        // coroutine's frame. The shared context stays alive that way; the handler is a plain
        // pointer.
        auto task = [](std::shared_ptr<CommandContext> held,
                       const TaskHandler* handler) -> Task<std::optional<CommandResult>> {
            co_return co_await (*handler)(*held);
        };
        return boost::asio::co_spawn(h.runtime.executor(), task(ctx, entry.task),
                                     boost::asio::use_future);
    }

    // Counts requests the server received, whatever it answered: an upload refused with status 500
    // is listed too. The rollback tests rely on this.
    std::vector<nlohmann::json> uploads() const {
        return h.server.bodies("POST", "/api/v1/cloud/trade");
    }
    std::vector<nlohmann::json> commands() const {
        return h.server.bodies("POST", "/api/v1/cloud/command");
    }
    // Looks into the memory store directly, past any `HookedStore` put in front of it.
    std::optional<std::string> stored() const { return h.secrets->peek("trade-secrets"); }
    void store(const std::string& text) {
        // A failed ASSERT in a helper leaves only the helper, not the test that called it; the
        // test is still marked as failed.
        ASSERT_TRUE(h.secrets->write("trade-secrets", text).ok());
    }
    std::filesystem::path record(std::string_view name) {
        return h.base.data_file(std::string(name) + ".json");
    }
    void put_record(std::string_view name, const std::string& text) {
        std::ofstream(record(name), std::ios::binary) << text;
    }
    // Keeps two states apart: nullopt for a file that does not exist and "" for one that exists
    // but is empty. Forgetting empties records and does not create or delete them, so the tests
    // need both.
    std::optional<std::string> read_record(std::string_view name) {
        std::ifstream in(record(name), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Returns 0 when the file is missing. A changed number means the file was replaced by a new
    // one, even if the content is the same.
    ino_t inode(std::string_view name) {
        struct stat info {};
        return ::stat(record(name).c_str(), &info) == 0 ? info.st_ino : 0;
    }
    // The application reports this answer as a Network error that carries the server's own text,
    // which is what the failing cases compare with.
    void fail_uploads() {
        h.server.http().route("POST", "/api/v1/cloud/trade",
                              Response::text(500, R"({"error":"Хранилище занято"})"));
    }

    // The order of these two members matters: they are destroyed in reverse, so the table with its
    // handlers goes before the application those handlers were registered with.
    CloudHarness h;
    CommandTable table{command_specs()};
};

// For tests that need one desk. Tests that loop over cases with lasting effects create a
// `TradeDesk` in each round instead, so that uploads and scripts do not add up.
struct TradeAccount : ::testing::Test, TradeDesk {};

TEST_F(TradeAccount, ConnectStoresUploadsAndChecksWithSignIn) {
    const CommandResult answer = connect(connection(alice_mafile(), "alice "));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(*answer, (JsonValue{{"ok", true}}));
    // The typed "alice " wins over the file's "Alice", and its space is gone before the text is
    // written.
    EXPECT_EQ(stored(), alice_text);
    ASSERT_EQ(uploads().size(), 1u);
    // The value is the stored text as one JSON string, not a nested object, so the server gets the
    // same bytes that are kept here.
    EXPECT_EQ(uploads()[0], (nlohmann::json{{"value", alice_text}}));
    ASSERT_EQ(commands().size(), 1u);
    // Connecting asks for a check with a real sign-in, `login` true. The `trade_check` command
    // sends the same remote command with false.
    EXPECT_EQ(commands()[0],
              (nlohmann::json{{"name", "trade.check"}, {"args", {{"login", true}}}}));
}

// Both refusals must come before anything is stored or sent, so the earlier entry is still whole
// and the server has seen no request.
TEST_F(TradeAccount, PasswordIsCheckedLastAndOnlyForEmptiness) {
    const std::string earlier = R"({"guard":null,"password":"old"})";
    store(earlier);
    // An empty password with a bad login: the login is reported.
    EXPECT_EQ(connect(connection(alice_mafile(), "bob!", "")), CommandResult(bad_login));
    EXPECT_EQ(connect(connection(alice_mafile(), "alice", "")), CommandResult(no_password));
    EXPECT_EQ(stored(), earlier);
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(commands().empty());
    // A single space is a valid password and is kept as it is. Trimming it as the login is trimmed
    // would change what the user signs in with.
    ASSERT_TRUE(connect(connection(alice_mafile(), "alice", " ")).ok());
    EXPECT_EQ(nlohmann::json::parse(*stored())["password"], " ");
}

// Covers each stop on the way to the store: the role, the maFile, reading the earlier entry,
// writing the new one. A failure at any of these needs no rollback, so no upload may appear
// either.
TEST_F(TradeAccount, FailuresBeforeTheWriteChangeNothing) {
    const std::string earlier = R"({"guard":null,"password":"old"})";
    store(earlier);
    put_record(trade_session_record, "session");
    // `arrange` runs just before the connect of its case. The failed read counts as an error and
    // not as "no earlier account": otherwise a later rollback would remove an account that was
    // merely unreadable.
    const struct {
        const char* name;
        std::function<void()> arrange;
        TradeConnection given;
        ErrorKind kind;
    } cases[] = {
        {"team member", [this] { h.set_session(member_session); },
         connection(alice_mafile(), "alice"), ErrorKind::Forbidden},
        {"encrypted maFile", [] {}, connection("QUJD", ""), ErrorKind::Invalid},
        {"store unreadable",
         [this] { h.secrets->fail(MemorySecretStore::Operation::Read, "locked"); },
         connection(alice_mafile(), "alice"), ErrorKind::Storage},
        {"store refuses the write",
         [this] { h.secrets->fail(MemorySecretStore::Operation::Write, "locked"); },
         connection(alice_mafile(), "alice"), ErrorKind::Storage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const CommandResult answer = connect(c.given);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().kind, c.kind);
        // Undoes what `arrange` did, so that the next case starts with a working store and an
        // owner signed in. All cases share one desk, and the checks below hold only if no earlier
        // case left anything behind.
        h.secrets->clear_failures();
        h.set_session(owner_session);
        EXPECT_EQ(stored(), earlier);
        EXPECT_EQ(read_record(trade_session_record), "session");
        EXPECT_TRUE(uploads().empty());
        EXPECT_TRUE(commands().empty());
    }
}

// Upload or check failing, with or without an earlier account: the earlier state is back,
// uploaded again, and the command answers the first failure.
TEST(TradeConnectRollback, Matrix) {
    const std::string earlier = R"({"guard":null,"password":"old"})";
    const AppError check_failed{ErrorKind::Invalid, "Steam не пустил: неверный пароль"};
    const AppError upload_failed{ErrorKind::Network, "Хранилище занято"};
    // Four rounds: the failing step decides the error and the number of commands, the earlier
    // account decides what is put back.
    for (const bool upload_fails : {true, false}) {
        for (const bool had_account : {true, false}) {
            SCOPED_TRACE(std::string(upload_fails ? "upload" : "check") + " fails, " +
                         (had_account ? "earlier account" : "none before"));
            TradeDesk d;
            if (had_account) d.store(earlier);
            d.put_record(trade_session_record, "session");
            d.put_record(trade_account_record, "account");
            if (upload_fails) {
                d.fail_uploads();
            } else {
                // Replaces the accepting script from the constructor with an error. The upload
                // before it still succeeds, so this round reaches the server with the new account
                // before it is refused.
                d.h.server.script_command(
                    "trade.check",
                    {0, false, nullptr,
                     nlohmann::json{{"kind", "invalid"}, {"message", check_failed.message}},
                     false});
            }
            const CommandResult answer = d.connect(connection(alice_mafile(), "alice"));
            EXPECT_EQ(answer, CommandResult(upload_fails ? upload_failed : check_failed));
            // What both the store and the second upload must hold after the rollback: the earlier
            // text, or nothing, which is uploaded as null.
            const std::optional<std::string> before =
                had_account ? std::optional(earlier) : std::nullopt;
            EXPECT_EQ(d.stored(), before);
            // Without an earlier account the import's own records go too.
            EXPECT_EQ(d.read_record(trade_session_record), had_account ? "session" : "");
            EXPECT_EQ(d.read_record(trade_account_record), had_account ? "account" : "");
            const auto uploads = d.uploads();
            // The rollback uploads even if the first upload failed, because a failed answer does
            // not prove that the server kept nothing. In that round the second upload fails as
            // well, and the command still answers the first failure.
            ASSERT_EQ(uploads.size(), 2u);
            EXPECT_EQ(uploads[0]["value"], alice_text);
            EXPECT_EQ(uploads[1], (nlohmann::json{{"value", core::json_or_null(before)}}));
            // The check is sent only after a successful upload, so a failed one leaves no command
            // at all.
            EXPECT_EQ(d.commands().size(), upload_fails ? 0u : 1u);
        }
    }
}

// The server relays Steam's refusal, which may quote the password or a secret it was sent.
TEST(TradeConnectRefusal, QuotesNoSecretItWasSent) {
    const std::string password = "Zk6x-Je1rNd5HoH5fJc2AvB1tMf7OhP3";
    // The password and both secrets are tried one by one, each in the forms `secret_echoes`
    // produces, since a server may quote a value in altered form.
    for (const std::string& secret : {password, std::string(shared), std::string(identity)}) {
        for (const auto& echo : zl::testing::secret_echoes(secret)) {
            SCOPED_TRACE(secret + " " + echo.name);
            TradeDesk d;
            const std::string said = "Steam отказал (" + echo.text + ")";
            d.h.server.script_command(
                "trade.check",
                {0, false, nullptr, nlohmann::json{{"kind", "invalid"}, {"message", said}}, false});
            // A hidden echo is replaced by "***" and the words around it stay. An echo not marked
            // as hidden must come through unchanged, so masking too much fails here just like
            // masking too little.
            const std::string shown =
                "Steam отказал (" + (echo.hidden ? std::string("***") : echo.text) + ")";
            EXPECT_EQ(d.connect(connection(alice_mafile(), "alice", password)),
                      CommandResult(AppError{ErrorKind::Invalid, shown}));
        }
    }
}

TEST(TradeConnectRollback, FailingRestoreIsDroppedAndNotUploaded) {
    for (const bool had_account : {true, false}) {
        SCOPED_TRACE(had_account ? "earlier account" : "none before");
        TradeDesk d;
        if (had_account) d.store(R"({"guard":null,"password":"old"})");
        d.put_record(trade_session_record, "session");
        d.h.server.script_command(
            "trade.check",
            {0, false, nullptr, nlohmann::json{{"kind", "network"}, {"message", "Steam молчит"}},
             false});
        // The first upload goes through, then the store breaks before the restore.
        auto* secrets = d.h.secrets.get();
        // Breaking the store from inside the upload's handler is what sets the moment: the new
        // text is already written, the restore is still to come. Both operations fail because the
        // restore writes when there was an earlier account and removes when there was none.
        d.h.server.http().route("POST", "/api/v1/cloud/trade", [secrets](const fakes::Request&) {
            secrets->fail(MemorySecretStore::Operation::Write, "locked");
            secrets->fail(MemorySecretStore::Operation::Remove, "locked");
            return Response::text(200, "{}");
        });
        EXPECT_EQ(d.connect(connection(alice_mafile(), "alice")),
                  CommandResult(AppError{ErrorKind::Network, "Steam молчит"}));
        // With the restore failed, the new account stays here and is also the last one uploaded,
        // so both sides still agree. Uploading the earlier text now would make them differ. The
        // session record is left alone, and the answer remains the check's error, not the store's.
        EXPECT_EQ(d.stored(), alice_text);
        EXPECT_EQ(d.read_record(trade_session_record), "session");
        EXPECT_EQ(d.uploads().size(), 1u);
    }
}

// The store of the desk, with a hook before each removal (on the blocking pool, where a
// wait blocks no coroutine).
struct HookedStore : core::SecretStore {
    explicit HookedStore(std::shared_ptr<MemorySecretStore> inner) : inner(std::move(inner)) {}
    core::Result<std::optional<std::string>, core::StoreError> read(
        std::string_view entry) override {
        return inner->read(entry);
    }
    core::Result<void, core::StoreError> write(std::string_view entry,
                                               std::string_view text) override {
        // The hook is taken out of the member before it is called, so it runs once. Later writes,
        // including those of the command the hook itself started, go straight to the store.
        if (before_write) std::exchange(before_write, nullptr)();
        return inner->write(entry, text);
    }
    core::Result<void, core::StoreError> remove(std::string_view entry) override {
        // Taken out before the call, like the write hook, so only the first removal is held up.
        if (before_remove) std::exchange(before_remove, nullptr)();
        return inner->remove(entry);
    }
    // Shared with the desk, so `stored()` sees everything that passes through here.
    std::shared_ptr<MemorySecretStore> inner;
    std::function<void()> before_write;
    std::function<void()> before_remove;
};

// Waits (bounded) until `call` has finished or waits for the trade account; true when it
// waits.
bool waits_its_turn(TradeDesk& d, std::future<std::optional<CommandResult>>& call) {
    // The lock belongs to the application, so commands started separately on one desk meet at the
    // same one.
    core::AsyncMutex& lock = trade_account_lock(d.h.app());
    // The limit is real time, not the harness's virtual clock, because the other command runs on
    // threads this loop can only watch.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each round gives the call up to 5 ms to finish and then looks at the number of waiters.
    // Either outcome ends the loop: a finished call means that nothing held it back.
    while (call.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           lock.waiting() == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "the other command neither finished nor waited";
            return false;
        }
    }
    return lock.waiting() > 0;
}

// A forget that comes while a connect holds the account, here just before the connect
// stores it, waits its turn: then it forgets what the connect left, here and on the server.
TEST(TradeForgetDuringAConnect, WaitsItsTurn) {
    TradeDesk d;
    auto hooked = std::make_shared<HookedStore>(d.h.secrets);
    // From here on the application uses the hooked store, while `d.h.secrets` remains the memory
    // store behind it.
    d.h.cloud->set_secret_store(hooked);
    std::future<std::optional<CommandResult>> forgetting;
    // Runs inside the connect's write, when the account is held but nothing is stored yet. Without
    // the lock the forget would find an empty store, finish, and the connect would then save an
    // account the user had just forgotten.
    hooked->before_write = [&] {
        forgetting = d.start("trade_forget", JsonValue::object());
        EXPECT_TRUE(waits_its_turn(d, forgetting)) << "the forget ran inside the connect";
    };
    const CommandResult connected = d.connect(connection(alice_mafile(), "alice"));
    ASSERT_TRUE(connected.ok()) << connected.error().message;
    // The future is empty if the hook never ran; without this check the lines below would wait on
    // nothing.
    ASSERT_TRUE(forgetting.valid()) << "the connect stored nothing";
    const CommandResult forgotten = *finish_on_virtual_clock(d.h.clock(), std::move(forgetting));
    ASSERT_TRUE(forgotten.ok()) << forgotten.error().message;
    EXPECT_EQ(d.stored(), std::nullopt);
    const auto uploads = d.uploads();
    // Order matters: the account first, null after it. The other way round the server would keep
    // an account that is gone here.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0], (nlohmann::json{{"value", alice_text}}));
    EXPECT_EQ(uploads[1], (nlohmann::json{{"value", nullptr}}));
}

// A refused connect's rollback and another connect meet: the other one starts just before
// the rollback removes the entry and gets as far as it can. The account that stays here and
// on the server is the one whose connect answered with success.
TEST(TradeConnectTwoAtOnce, ARefusedConnectNeverUndoesASuccessfulOne) {
    TradeDesk d;
    const AppError refused{ErrorKind::Invalid, "Steam не пустил: неверный пароль"};
    CommandScript refusal{0, false, nullptr,
                          nlohmann::json{{"kind", "invalid"}, {"message", refused.message}}, false};
    // Follows the refusal with an accepting script for the same command: the first check, Alice's,
    // is refused and the next one, Bob's, succeeds.
    refusal.then.push_back({"trade.check", {0, false, {{"ok", true}}, std::nullopt, false}});
    d.h.server.script_command("trade.check", refusal);
    auto hooked = std::make_shared<HookedStore>(d.h.secrets);
    d.h.cloud->set_secret_store(hooked);

    // Typed fields and a password of his own tell Bob's entry from Alice's in the store and in the
    // uploads.
    const TradeConnection bob = connection(std::nullopt, "bob", "bob-pw", shared, identity);
    std::future<std::optional<CommandResult>> second;
    // The store starts empty, so the rollback of the refused connect removes the entry and does
    // not write one; that is why the removal carries the hook. If the lock were released before
    // the rollback, Bob's connect could finish here and the removal would then delete his account.
    hooked->before_remove = [&] {
        second = d.start_connect(bob);
        // The rollback goes on once the other connect has finished or waits its turn.
        (void)waits_its_turn(d, second);
    };
    const CommandResult first = d.connect(connection(alice_mafile(), "alice"));
    EXPECT_EQ(first, CommandResult(refused));
    ASSERT_TRUE(second.valid()) << "the rollback never removed the entry";
    const CommandResult other = *finish_on_virtual_clock(d.h.clock(), std::move(second));
    ASSERT_TRUE(other.ok()) << other.error().message;

    const auto stored = d.stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(nlohmann::json::parse(*stored)["password"], "bob-pw");
    const auto uploads = d.uploads();
    ASSERT_FALSE(uploads.empty());
    // Only the last upload is compared, as the rollback of the first connect sends one too. What
    // counts is that the server ends with the text kept here.
    EXPECT_EQ(uploads.back(), (nlohmann::json{{"value", *stored}}));
}

TEST_F(TradeAccount, WriteTradeSecretsStoresTheTextWhole) {
    // The entry is replaced, not merged: `extra` must not appear in the new text.
    store(R"({"guard":null,"password":"old","extra":1})");
    // The login rules do not apply at this level, so any strings can be stored. The SteamID is the
    // largest 64-bit unsigned value, which a signed number could not hold. Quote, backslash and
    // control characters must be escaped, while Cyrillic stays as plain UTF-8.
    const steam::SteamGuard guard{"Алиса", 18446744073709551615ull, "a\"b\\c", "\n\x1f", ""};
    ASSERT_TRUE(h.run(write_trade_secrets(h.app(), guard, "p/ш")).ok());
    EXPECT_EQ(stored(), R"({"guard":{"accountName":"Алиса","steamId":18446744073709551615,)"
                        R"("sharedSecret":"a\"b\\c","identitySecret":"\n\u001f","deviceId":""},)"
                        R"("password":"p/ш"})");
    // The empty password is refused here as well, so a caller that skips the command cannot store
    // one.
    EXPECT_EQ(h.run(write_trade_secrets(h.app(), guard, "")), core::Result<void>(no_password));
    h.secrets->fail(MemorySecretStore::Operation::Write, "locked");
    const auto failed = h.run(write_trade_secrets(h.app(), guard, "x"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Storage);
    // Neither the refused password nor the failed write has touched the text from the first call.
    EXPECT_EQ(nlohmann::json::parse(*stored())["password"], "p/ш");
}

TEST(TradeForget, Table) {
    const struct {
        const char* name;
        bool entry;
        std::optional<std::string> session;  // the file before; none: absent
        std::optional<std::string> account;
    } cases[] = {
        {"entry and both records", true, "s", "a"},
        {"no entry", false, "s", "{}"},
        {"absent files stay absent", true, std::nullopt, std::nullopt},
        {"empty files are left alone", true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TradeDesk d;
        // The entry "x" is not valid JSON. Forgetting must still work, so a damaged entry can
        // always be removed.
        if (c.entry) d.store("x");
        if (c.session) d.put_record(trade_session_record, *c.session);
        if (c.account) d.put_record(trade_account_record, *c.account);
        const ino_t session_inode = d.inode(trade_session_record);
        ASSERT_TRUE(d.h.run(forget_trade_account(d.h.app())).ok());
        EXPECT_EQ(d.stored(), std::nullopt);
        // The rule for both records: an existing file ends up empty, a missing one is not created.
        // So "s" gives "", and nullopt stays nullopt.
        const auto emptied = [](const std::optional<std::string>& before) {
            return before ? std::optional<std::string>("") : std::nullopt;
        };
        EXPECT_EQ(d.read_record(trade_session_record), emptied(c.session));
        EXPECT_EQ(d.read_record(trade_account_record), emptied(c.account));
        // A rewrite replaces the file; an empty one keeps its inode.
        if (c.session && c.session->empty()) {
            EXPECT_EQ(d.inode(trade_session_record), session_inode);
        }
    }
}

// The entry is removed first, and the records are emptied only after that succeeds. In the other
// order a locked store would leave an account whose session was already lost.
TEST_F(TradeAccount, ForgetStopsOnAStoreFailure) {
    store("x");
    put_record(trade_session_record, "s");
    put_record(trade_account_record, "a");
    h.secrets->fail(MemorySecretStore::Operation::Remove, "locked");
    const auto failed = h.run(forget_trade_account(h.app()));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Storage);
    EXPECT_EQ(stored(), "x");
    EXPECT_EQ(read_record(trade_session_record), "s");
    EXPECT_EQ(read_record(trade_account_record), "a");
    // trade_forget stops there too: nothing uploaded, no status asked.
    EXPECT_EQ(forget(), CommandResult(failed.error()));
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(commands().empty());
}

TEST_F(TradeAccount, ForgetCommand) {
    store(alice_text);
    put_record(trade_session_record, "s");
    // The role is checked before anything is touched: for a team member the entry and the record
    // stay and the server hears nothing.
    h.set_session(member_session);
    EXPECT_EQ(forget(), CommandResult(owner_refusal));
    EXPECT_EQ(stored(), alice_text);
    EXPECT_EQ(read_record(trade_session_record), "s");
    EXPECT_TRUE(uploads().empty());

    h.set_session(owner_session);
    // The answer is not made up here: it is the server's reply to `trade.status`, asked after the
    // upload.
    EXPECT_EQ(forget(), CommandResult(JsonValue{{"connected", false}}));
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(read_record(trade_session_record), "");
    ASSERT_EQ(uploads().size(), 1u);
    // Null tells the server that there is no account any more, the same value a rollback sends
    // when none existed before.
    EXPECT_EQ(uploads()[0], (nlohmann::json{{"value", nullptr}}));
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0],
              (nlohmann::json{{"name", "trade.status"}, {"args", nlohmann::json::object()}}));

    // A failed upload is reported, and the account stays forgotten here.
    store(alice_text);
    // Unlike a failed connect, a failed forget is not rolled back: putting secrets back that the
    // user wanted gone would be worse than an error. The status is not asked then, so the command
    // count stays at 1 from the first part.
    fail_uploads();
    EXPECT_EQ(forget(), CommandResult(AppError{ErrorKind::Network, "Хранилище занято"}));
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(TradeAccount, ConnectionRefusalQuotesNoValue) {
    // One value in the required field and one in an optional field, since both go through the same
    // refusal.
    for (const JsonValue& bad : {JsonValue{{"password", 731946}},
                                 JsonValue{{"password", "pw"}, {"sharedSecret", 731946}}}) {
        // A badly formed argument is thrown as `BridgeRefusal` and not returned as a
        // `CommandResult`, so reaching the line after the call is itself a failure.
        try {
            (void)h.call(table, "trade_connect", {{"connection", bad}});
            ADD_FAILURE() << "not refused";
        } catch (const BridgeRefusal& refusal) {
            EXPECT_TRUE(refusal.text().starts_with(
                "invalid args `connection` for command `trade_connect`: invalid type for field"))
                << refusal.text();
            // The text may name the command, the field and the type, but the digits could be a
            // real password typed as a number.
            EXPECT_EQ(refusal.text().find("731946"), std::string::npos);
        }
    }
    EXPECT_TRUE(commands().empty());
}

TEST_F(TradeAccount, ForwardedCommands) {
    // Each row gives the command, its remote name, the arguments and the JSON the server must
    // receive. Order ids are passed on untouched: neither "" nor the spaces in " A1 " are
    // corrected or refused on this side.
    const ForwardCase cases[] = {
        {"trade_status", "trade.status", JsonValue::object(), "{}", false},
        {"trade_check", "trade.check", JsonValue::object(), R"({"login":false})", false},
        {"trade_inventory", "trade.inventory", {{"fresh", true}}, R"({"fresh":true})", false},
        {"trade_inventory", "trade.inventory", {{"fresh", false}}, R"({"fresh":false})", false},
        {"trade_retry", "trade.retry", {{"orderId", ""}}, R"({"orderId":""})", false},
        {"trade_cancel", "trade.cancel", {{"orderId", " A1 "}}, R"({"orderId":" A1 "})", false},
        {"trade_resolve", "trade.resolve", {{"orderId", "B2"}}, R"({"orderId":"B2"})", false},
    };
    expect_forwarded(h, table, cases);
    // Missing, wrongly typed and null arguments; each must be turned away before a request is
    // made.
    const MistypedCall mistyped[] = {
        {"trade_inventory", JsonValue::object()},  {"trade_inventory", {{"fresh", "yes"}}},
        {"trade_retry", {{"orderId", 5}}},         {"trade_cancel", JsonValue::object()},
        {"trade_resolve", {{"orderId", nullptr}}},
    };
    expect_refused_by_dispatcher(h, mistyped);
    // A finished answer without a result.
    h.set_session(owner_session);
    // A script with neither result nor error. The command must answer success with null, not treat
    // the missing result as a failure.
    h.server.script_command("trade.status", {});
    EXPECT_EQ(h.call(table, "trade_status", JsonValue::object()),
              CommandResult(JsonValue(nullptr)));
}

}  // namespace
}  // namespace zl::app::testing
