// The Telegram and gifts commands that the server carries out, and the API key command.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "desktop/cloud/remote_commands.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/suppliers/tests/forwarding.hpp"
#include "desktop/telegram/gifts.hpp"
#include "desktop/telegram/orders.hpp"
#include "desktop/telegram/telegram.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;
using core::MemorySecretStore;

// Both command sets go into one table, so a test can mix gifts and Telegram commands and call them
// by name through the harness. The fake server inside the harness keeps a log of requests, and the
// two readers below turn that log into a count and a body.
struct TelegramCommands : ::testing::Test {
    TelegramCommands() {
        register_remote_commands(table, h.app());
        register_telegram_commands(table, h.app());
    }
    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        return h.call(table, name, std::move(args));
    }
    std::size_t commands() const { return h.server.count("POST", "/api/v1/cloud/command"); }
    // This takes the last request of the whole log, whatever its path, so use it right after a
    // call whose final request is the forwarded command. An empty log would make back() undefined.
    std::string last_command() { return h.server.http().log().back().body; }

    CloudHarness h;
    // Declared after the harness, so it is destroyed first, while the app its commands were
    // registered with still exists.
    CommandTable table{command_specs()};
};

TEST_F(TelegramCommands, ForwardedWithTheirArguments) {
    // The fields stand in the opposite order to the expected body. {"quantity":100,"kind":"stars"}
    // must go out as {"kind":"stars","quantity":100}, which shows that the product is parsed and
    // written again rather than copied through.
    const JsonValue stars = JsonValue::parse(R"({"quantity":100,"kind":"stars"})");
    // The quantity does not belong to a premium product and must disappear: the server gets
    // {"kind":"premium","months":3}.
    const JsonValue premium = JsonValue::parse(R"({"months":3,"quantity":5,"kind":"premium"})");
    // The bodies are compared as text, so field order counts: the arguments given as delivered,
    // orderId leave as orderId, delivered. Values are not tidied: " B2 " keeps its blanks and an
    // empty orderId is still sent. Null arguments become {}.
    const ForwardCase cases[] = {
        {"telegram_resolve",
         "telegram.resolve",
         {{"orderId", "A1"}, {"delivered", false}},
         R"({"orderId":"A1","delivered":false})",
         false},
        {"telegram_resolve",
         "telegram.resolve",
         {{"delivered", true}, {"orderId", ""}},
         R"({"orderId":"","delivered":true})",
         false},
        {"telegram_retry", "telegram.retry", {{"orderId", " B2 "}}, R"({"orderId":" B2 "})", false},
        {"telegram_prices", "telegram.prices", JsonValue::object(), "{}", false},
        {"telegram_status", "telegram.status", nullptr, "{}", false},
        {"telegram_test",
         "telegram.test",
         {{"product", stars}, {"username", "u"}},
         R"({"product":{"kind":"stars","quantity":100},"username":"u"})",
         false},
        {"telegram_quote",
         "telegram.quote",
         {{"username", ""}, {"product", premium}},
         R"({"product":{"kind":"premium","months":3},"username":""})",
         false},
    };
    expect_forwarded(h, table, cases);
}

TEST_F(TelegramCommands, ARefusedProductIsNeverSent) {
    // The error is the tail of the refusal; the loop puts the argument and command name before it.
    // The rows cover a wrong letter case in the kind, a field of the other kind, a number given as
    // text, 256 as the first value past the u8 limit of 255, and null in place of an object.
    const struct {
        const char* product;
        const char* error;
    } cases[] = {
        {R"({"kind":"Stars","quantity":100})",
         "unknown variant `Stars`, expected `premium` or `stars`"},
        {R"({"kind":"premium","quantity":3})", "missing field `months`"},
        {R"({"kind":"stars","quantity":"100"})", "invalid type: string \"100\", expected u32"},
        {R"({"kind":"premium","months":256})", "invalid value: integer `256`, expected u8"},
        {"null", "invalid type: null, expected internally tagged enum Product"},
    };
    for (const char* command : {"telegram_test", "telegram_quote"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.product);
            const JsonValue args = {{"product", JsonValue::parse(c.product)}, {"username", "u"}};
            try {
                (void)call(command, args);
                // Reached only if the call returned. A bad product is reported by throwing
                // BridgeRefusal, not by an error result, so a plain return is the failure here.
                ADD_FAILURE() << "not refused";
            } catch (const BridgeRefusal& refusal) {
                EXPECT_EQ(refusal.text(), std::string("invalid args `product` for command `") +
                                              command + "`: " + c.error);
            }
            // The harness lives for the whole test, so this count covers the earlier rounds too.
            // One request that slips out also fails the rounds after it.
            EXPECT_EQ(commands(), 0u);
        }
    }
    // These fail on the type or absence of a plain argument: text for a bool, a number for an id,
    // no orderId, and a valid product without its username.
    const MistypedCall mistyped[] = {
        {"telegram_resolve", {{"orderId", "A"}, {"delivered", "true"}}},
        {"telegram_resolve", {{"orderId", 5}, {"delivered", true}}},
        {"telegram_retry", JsonValue::object()},
        {"telegram_test", {{"product", JsonValue::parse(R"({"kind":"stars","quantity":1})")}}},
    };
    expect_refused_by_dispatcher(h, mistyped);
}

TEST_F(TelegramCommands, TheServersAnswerComesBack) {
    // The rows fix how a server error is translated. The kind forbidden is kept, while fragment
    // falls back to Rejected. In both the message comes back with its first letter raised,
    // Cyrillic included: "нельзя" becomes "Нельзя". Success without a result is a JSON null.
    const struct {
        const char* name;
        fakes::CommandScript script;
        CommandResult expected;
    } cases[] = {
        {"done without a result", {1, false, nullptr, std::nullopt, false}, JsonValue(nullptr)},
        {"a kind it may keep",
         {0, false, nullptr, nlohmann::json{{"kind", "forbidden"}, {"message", "нельзя"}}, false},
         AppError{ErrorKind::Forbidden, "Нельзя"}},
        {"another kind",
         {0, false, nullptr, nlohmann::json{{"kind", "fragment"}, {"message", "нет денег"}}, false},
         AppError{ErrorKind::Rejected, "Нет денег"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.server.script_command("telegram.retry", c.script);
        EXPECT_EQ(call("telegram_retry", {{"orderId", "A"}}), c.expected);
    }
}

TEST_F(TelegramCommands, GiftsCallPassesOnlyTheListedActions) {
    // Walks the same list that the command header declares, so an action added there is tested
    // here without a new row.
    for (const std::string_view action : gifts_actions) {
        SCOPED_TRACE(action);
        // The scripted answer repeats the action's name, so the comparison below also proves that
        // the request reached the script of that very action.
        h.server.script_command(std::string(action),
                                {0, false, {{"ok", action}}, std::nullopt, false});
        EXPECT_EQ(call("gifts_call", {{"name", action}, {"args", {{"code", "12345"}}}}),
                  CommandResult(JsonValue{{"ok", action}}));
        EXPECT_EQ(last_command(), std::string(R"({"name":")") + std::string(action) +
                                      R"(","args":{"code":"12345"}})");
    }
    // Taken after the accepted actions, so the check after the loop sees just what the refused
    // names add, which must be nothing.
    const std::size_t sent = commands();
    // Near misses of a listed name: other letter case, a blank before or after, another prefix,
    // the bare prefix, an empty name and a trailing newline. The match has to be exact, without
    // trimming.
    for (const char* name : {"Gifts.status", "gifts.Status", " gifts.status", "gifts.status ",
                             "telegram.status", "gifts.", "", "gifts.status\n"}) {
        SCOPED_TRACE(name);
        // An unknown action is a returned Invalid error, unlike a name of the wrong type, which
        // the dispatcher refuses in the last step of the next test.
        EXPECT_EQ(call("gifts_call", {{"name", name}}),
                  CommandResult(AppError{ErrorKind::Invalid, "Неизвестная команда подарков"}));
    }
    EXPECT_EQ(commands(), sent);
}

TEST_F(TelegramCommands, GiftsArgumentsGoAsGivenAndNullAsAnObject) {
    const struct {
        JsonValue args;  // null: left out
        // Tells an explicit null from a missing key, since args is null in both rows. The two must
        // send the same {}, while false, a number, text or an array goes out unchanged.
        bool given;
        const char* sent;
    } cases[] = {
        {nullptr, false, "{}"},
        {nullptr, true, "{}"},
        {JsonValue::array({1, "a"}), true, R"([1,"a"])"},
        {"text", true, R"("text")"},
        {12.5, true, "12.5"},
        {false, true, "false"},
        {JsonValue::object(), true, "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        JsonValue args = {{"name", "gifts.inventory"}};
        if (c.given) args["args"] = c.args;
        EXPECT_TRUE(call("gifts_call", args).ok());
        EXPECT_EQ(last_command(),
                  std::string(R"({"name":"gifts.inventory","args":)") + c.sent + "}");
    }
    const MistypedCall mistyped[] = {
        {"gifts_call", JsonValue::object()},
        {"gifts_call", {{"name", 5}}},
    };
    expect_refused_by_dispatcher(h, mistyped);
}

TEST_F(TelegramCommands, GiftsOpenAppsOpensTelegramsPage) {
    std::vector<std::string> opened;
    std::optional<std::string> fails;
    // The lambda holds references to the two locals above and stays in the app after the test body
    // ends, so nothing may open a link during teardown. It looks at the failure first, so a failed
    // call records no address.
    h.app().seams().open_link = [&](std::string_view url) -> core::Result<void, std::string> {
        if (fails) return *fails;
        opened.emplace_back(url);
        return {};
    };
    EXPECT_EQ(call("gifts_open_apps"), CommandResult(JsonValue(nullptr)));
    EXPECT_EQ(opened, std::vector<std::string>{"https://my.telegram.org/apps"});
    fails = "no handler";
    // The opener's plain text error must surface as an AppError of kind Internal.
    const CommandResult failed = call("gifts_open_apps");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Internal);
}

// Adds readers for the places a key command leaves traces: the local secret entry, the uploads to
// the server and the saved orders file.
struct ApiKey : TelegramCommands {
    std::optional<std::string> stored() { return h.secrets->peek("telegram-secrets"); }
    std::vector<nlohmann::json> uploads() {
        return h.server.bodies("POST", "/api/v1/cloud/telegram");
    }
    std::filesystem::path orders_file() { return h.app().folders().data / "telegram-orders.json"; }
    std::string orders_text() {
        // Binary mode keeps the bytes as they are on disk. A missing file gives an empty string,
        // so a search in it fails the test instead of crashing it.
        std::ifstream in(orders_file(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// One job left in the middle of delivery, with test set to false. The first key command must turn
// its status into unconfirmed.
const char* const delivering_job =
    R"([{"orderId":"A1","buyer":"b","buyerId":1,"title":"t","product":{"kind":"stars",)"
    R"("quantity":50},"status":"delivering","test":false,"createdAt":1,"updatedAt":2,"seen":0}])";

TEST_F(ApiKey, StoresTheTrimmedKeyRestoresAndAnswersTheStatus) {
    // The file has to exist before the first command, because that call restores the orders. The
    // temporary stream closes at the end of this statement, so the text is on disk by then.
    std::ofstream(orders_file(), std::ios::binary) << delivering_job;
    const JsonValue status = {{"jobs", JsonValue::array()}, {"wallet", nullptr}};
    h.server.script_command("telegram.status", {0, false, status, std::nullopt, false});

    // The key is surrounded by a space, a tab and a no-break space. The last one takes two bytes
    // in UTF-8, so trimming ASCII blanks alone would leave it behind.
    const CommandResult first = call("telegram_api_key", {{"key", " \tk1 \u00a0"}});
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(*first, status);
    // The entry is written with its four fields in a fixed order and null for those not set, and
    // it is compared as exact text.
    EXPECT_EQ(stored(), R"({"mnemonic":null,"cookies":null,"api_key":"k1","agent":null})");
    ASSERT_EQ(uploads().size(), 1u);
    // The server receives the stored text as one JSON string under value, not as a nested object.
    EXPECT_EQ(uploads()[0], (nlohmann::json{{"value", *stored()}}));
    EXPECT_EQ(last_command(), R"({"name":"telegram.status","args":{}})");
    EXPECT_NE(orders_text().find(R"("status":"unconfirmed")"), std::string::npos);
    EXPECT_EQ(h.app().states().get<NoticeState>()->list().size(), 1u);
    EXPECT_EQ(h.count_events("notice-added"), 1u);

    // Blanks remove the key; the phrase stays; no second notice.
    ASSERT_TRUE(h.secrets->write("telegram-secrets", R"({"mnemonic":"a b","api_key":"k1"})").ok());
    // Three blanks trim to an empty key, which clears api_key. The entry itself survives because
    // the mnemonic is still there.
    EXPECT_EQ(call("telegram_api_key", {{"key", "   "}}), CommandResult(status));
    EXPECT_EQ(stored(), R"({"mnemonic":"a b","cookies":null,"api_key":null,"agent":null})");
    EXPECT_EQ(h.count_events("notice-added"), 1u);

    // With nothing else kept, the entry goes and the server gets null.
    ASSERT_TRUE(h.secrets->write("telegram-secrets", R"({"api_key":"k1","agent":"UA"})").ok());
    // The agent does not keep the entry alive: once the key is gone, {"agent":"UA"} alone counts
    // as nothing and the entry is deleted.
    EXPECT_TRUE(call("telegram_api_key", {{"key", ""}}).ok());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(uploads().back(), (nlohmann::json{{"value", nullptr}}));
}

TEST_F(ApiKey, ATeamMemberIsRefusedBeforeTheSecretsAreRead) {
    h.set_session(ServerSession{"test-token", 42, true, nullptr});
    // A baseline, since preparing the harness may already have used the store. The refused call
    // must add no access at all, not even a read.
    const std::size_t store_calls = h.secrets->calls();
    EXPECT_EQ(call("telegram_api_key", {{"key", "k"}}),
              CommandResult(AppError{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"}));
    EXPECT_EQ(h.secrets->calls(), store_calls);
    EXPECT_EQ(commands(), 0u);
    // The refusal comes before the Telegram state is created, so no orders are restored for a
    // member either.
    EXPECT_FALSE(h.app().states().get<TelegramState>());
}

TEST_F(ApiKey, FailuresStopTheRestButTheWrittenKeyStays) {
    // The local write comes before the upload. When it fails, the server must not hear of the key.
    h.secrets->fail(MemorySecretStore::Operation::Write, "locked");
    const CommandResult refused = call("telegram_api_key", {{"key", "k"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Storage);
    EXPECT_TRUE(uploads().empty());
    h.secrets->clear_failures();

    // Now the write and upload succeed and the closing status request fails. The caller gets an
    // error although k2 is already stored: an error from this command does not mean that the key
    // was left unchanged.
    h.server.script_command(
        "telegram.status",
        {0, false, nullptr, nlohmann::json{{"kind", "offline"}, {"message", "нет"}}, false});
    const CommandResult offline = call("telegram_api_key", {{"key", "k2"}});
    EXPECT_EQ(offline, CommandResult(AppError{ErrorKind::Offline, "Нет"}));
    EXPECT_NE(stored()->find("k2"), std::string::npos);
}

}  // namespace
}  // namespace zl::app::testing
