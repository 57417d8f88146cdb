// The goods supplier's commands against the fake program server and the fake supplier.
#include <gtest/gtest.h>

#include "desktop/cloud/remote_commands.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/suppliers/goods.hpp"
#include "desktop/suppliers/suppliers.hpp"
#include "desktop/suppliers/tests/forwarding.hpp"
#include "suppliers/goods.hpp"
#include "suppliers/topup.hpp"
#include "tools/fakes/goods/fake_goods.hpp"
#include "tools/fakes/kit/test_ca.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;
using core::MemorySecretStore;
using fakes::FakeGoods;

// The answer to a key that is empty or holds nothing but blanks.
const AppError paste_key{ErrorKind::Invalid, "Вставьте ключ поставщика"};

// Endpoints with the goods API at the given address. The CA file is that of the fakes' test
// authority, which the supplier's HTTP client uses in place of the system's store.
SupplierEndpoints goods_at(std::string api,
                           std::string bot = std::string(suppliers::goods_bot_link)) {
    return SupplierEndpoints{std::string(suppliers::default_topup_url), std::move(api),
                             std::move(bot), fakes::test_ca().ca_file()};
}

// Gives each test a fresh app, fake server and fake supplier, with the supplier commands and the
// remote ones in one command table, so a call takes the same route as in the program but without a
// browser.
struct Goods : ::testing::Test {
    Goods() {
        // Must come before the first command: suppliers_state would otherwise build the state from
        // the environment and keep it.
        h.app().states().manage(std::make_shared<SuppliersState>(goods_at(goods.api_url())));
        register_suppliers_commands(table, h.app());
        // Connect, forget and open have handlers of their own; the other goods commands are
        // forwarded to the server and are registered here.
        register_remote_commands(table, h.app());
    }

    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        return h.call(table, name, std::move(args));
    }
    std::vector<nlohmann::json> uploads() const {
        return h.server.bodies("POST", "/api/v1/cloud/fox");
    }
    std::vector<nlohmann::json> commands() const {
        return h.server.bodies("POST", "/api/v1/cloud/command");
    }
    // Looks straight into the secret store, so a test sees what was kept and not what a command
    // reported.
    std::optional<std::string> stored() const { return h.secrets->peek("fox-secrets"); }

    // Declared before the table and so destroyed after it, because the table's handlers hold a
    // reference to this harness's app.
    CloudHarness h;
    FakeGoods goods;
    CommandTable table{command_specs()};
};

TEST_F(Goods, ConnectChecksStoresAndUploadsTheTrimmedKey) {
    // The no-break space at the front counts as a blank and is trimmed. The quote inside the key
    // stays, which tests the escaping.
    const CommandResult connected = call("fox_connect", {{"key", " \u00a0fk_\"1\n"}});
    ASSERT_TRUE(connected.ok()) << connected.error().message;
    EXPECT_EQ(connected->dump(), "123.45");
    EXPECT_EQ(goods.authorizations(), std::vector<std::string>{"Bearer fk_\"1"});
    // The store and the upload must hold this same text, with the quote escaped once for the inner
    // JSON.
    const std::string text = R"({"key":"fk_\"1"})";
    EXPECT_EQ(stored(), text);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0], (nlohmann::json{{"value", text}}));
    // No kopecks, no rubles.
    goods.script({FakeGoods::json(200, R"({"data":{"balance_kopeks":0}})")});
    // A balance of zero is a successful check and not a refusal, so the key is accepted and the
    // answer is 0.0.
    EXPECT_EQ(call("fox_connect", {{"key", "k"}}), CommandResult(JsonValue(0.0)));
}

// Stops a connect at each of its steps in turn and checks what had been done by then: the answer,
// the stored text, the requests to the supplier and the uploads.
TEST_F(Goods, EachStepOfConnect) {
    const std::string old_text = R"({"key":"OLD"})";
    const std::string new_text = R"({"key":"NEW"})";
    // An empty supplier leaves the fake's usual accepting answer, and an empty store_fails a
    // working store. The last two fields count what this row adds. The first row has two faults at
    // once, a member and a blank key, and fixes which is reported: the owner check comes first.
    const struct {
        const char* name;
        bool member;
        std::string key;
        std::optional<fakes::Response> supplier;
        std::optional<MemorySecretStore::Operation> store_fails;
        bool upload_fails;
        CommandResult expected;
        std::optional<std::string> kept;
        std::size_t checks;
        std::size_t uploads;
    } cases[] = {
        {"member with a blank key", true, " ", {}, {}, false, owner_only, old_text, 0, 0},
        {"member with a key", true, "NEW", {}, {}, false, owner_only, old_text, 0, 0},
        {"blank key", false, " \n\u2003", {}, {}, false, paste_key, old_text, 0, 0},
        {"empty key", false, "", {}, {}, false, paste_key, old_text, 0, 0},
        {"402 with a message of its own",
         false,
         "NEW",
         FakeGoods::json(402, R"({"error":{"code":"insufficient_balance","message":"пополните"}})"),
         {},
         false,
         AppError{ErrorKind::Rejected, "На балансе поставщика не хватает денег"},
         old_text,
         1,
         0},
        {"401",
         false,
         "NEW",
         FakeGoods::json(401, ""),
         {},
         false,
         AppError{ErrorKind::Rejected, "Поставщик не принял ключ. Проверьте ключ в боте"},
         old_text,
         1,
         0},
        {"refusal with a small letter",
         false,
         "NEW",
         FakeGoods::json(400, R"({"error":{"code":"x","message":"ключ отозван"}})"),
         {},
         false,
         AppError{ErrorKind::Rejected, "Поставщик отказал: ключ отозван"},
         old_text,
         1,
         0},
        {"refusal that names nothing",
         false,
         "NEW",
         FakeGoods::json(400, R"({"error":""})"),
         {},
         false,
         AppError{ErrorKind::Rejected, "Поставщик отказал"},
         old_text,
         1,
         0},
        {"store fails",
         false,
         "NEW",
         {},
         MemorySecretStore::Operation::Write,
         false,
         AppError{ErrorKind::Storage, "Хранилище учётных данных системы: locked"},
         old_text,
         1,
         0},
        {"upload fails",
         false,
         "NEW",
         {},
         {},
         true,
         AppError{ErrorKind::Rejected, "Занято"},
         new_text,
         1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The failure set by an earlier row would otherwise make the write below fail as well.
        h.secrets->clear_failures();
        ASSERT_TRUE(h.secrets->write("fox-secrets", old_text).ok());
        // Set only after the old text is in place, so that it hits the command's own write.
        if (c.store_fails) h.secrets->fail(*c.store_fails, "locked");
        // An empty list clears whatever the row before had scripted, and the fake gives its usual
        // answer.
        goods.script(c.supplier ? std::vector<fakes::Response>{*c.supplier}
                                : std::vector<fakes::Response>{});
        // Set anew for each row. The handler keeps a reference to the row, which lives in the
        // array until the test ends. The lower-case "занято" is expected back as "Занято".
        h.server.http().route("POST", "/api/v1/cloud/fox", [&c](const fakes::Request&) {
            return c.upload_fails ? fakes::json_response(400, {{"error", "занято"}})
                                  : fakes::json_response(200, nlohmann::json::object());
        });
        h.set_session(c.member ? member_session : owner_session);
        // The fakes count over the whole test, so each row is measured as a difference.
        const std::size_t checks_before = goods.count();
        const std::size_t uploads_before = uploads().size();
        const CommandResult result = call("fox_connect", {{"key", c.key}});
        EXPECT_EQ(result, c.expected) << (result ? result->dump() : result.error().message);
        // When the upload fails, the call fails but the new key stays stored; the steps before it
        // leave the old one.
        EXPECT_EQ(stored(), c.kept);
        EXPECT_EQ(goods.count() - checks_before, c.checks);
        EXPECT_EQ(uploads().size() - uploads_before, c.uploads);
    }
}

// Covers forgetting with and without a stored key, then the two cases that must send nothing: a
// team member and a store that cannot delete.
TEST_F(Goods, ForgetDeletesUploadsNullAndAnswersTheStatus) {
    const nlohmann::json status = {{"connected", false}, {"orders", nlohmann::json::array()}};
    h.server.script_command("fox.status", {1, false, status, std::nullopt, false});
    // The second round finds no entry. It still uploads null and asks for the status, so a
    // repeated forget gives the same answer.
    for (const bool had_key : {true, false}) {
        SCOPED_TRACE(had_key);
        if (had_key) {
            ASSERT_TRUE(h.secrets->write("fox-secrets", R"({"key":"K"})").ok());
        }
        EXPECT_EQ(call("fox_forget"), CommandResult(JsonValue(status)));
        EXPECT_EQ(stored(), std::nullopt);
        EXPECT_EQ(uploads().back(), (nlohmann::json{{"value", nullptr}}));
        EXPECT_EQ(commands().back(),
                  (nlohmann::json{{"name", "fox.status"}, {"args", nlohmann::json::object()}}));
    }
    h.set_session(member_session);
    const std::size_t sent = commands().size();
    ASSERT_TRUE(h.secrets->write("fox-secrets", R"({"key":"K"})").ok());
    EXPECT_EQ(call("fox_forget"), CommandResult(owner_only));
    // The owner check comes before the deletion, so the key a member tried to forget is still
    // there.
    EXPECT_EQ(stored(), R"({"key":"K"})");
    EXPECT_EQ(commands().size(), sent);
    // A store that cannot delete stops it before anything is sent.
    h.set_session(owner_session);
    // Makes only the deletion fail. Uploading null after that would tell the server the key is
    // gone while this computer still holds it.
    h.secrets->fail(MemorySecretStore::Operation::Remove, "locked");
    const std::size_t before = uploads().size();
    EXPECT_EQ(call("fox_forget").error().kind, ErrorKind::Storage);
    EXPECT_EQ(uploads().size(), before);
}

TEST(GoodsOpen, HandsTheBotLinkToTheLinkOpener) {
    CloudHarness h;
    // Opening the page reads only the bot link from the endpoints, so the API address needs no
    // server behind it.
    h.app().states().manage(
        std::make_shared<SuppliersState>(goods_at("https://127.0.0.1:1/api/v1")));
    CommandTable table{command_specs()};
    register_suppliers_commands(table, h.app());
    std::vector<std::string> opened;
    // Stands in for the browser and records each link it is given. The vector is captured by
    // reference and must outlive the call.
    h.app().seams().open_link = [&](std::string_view url) -> core::Result<void, std::string> {
        opened.emplace_back(url);
        return {};
    };
    // A command with no result of its own answers with JSON null.
    EXPECT_EQ(h.call(table, "fox_open", JsonValue::object()), CommandResult(JsonValue(nullptr)));
    EXPECT_EQ(opened, std::vector<std::string>{std::string(suppliers::goods_bot_link)});
    EXPECT_TRUE(suppliers::goods_bot_link.starts_with("https://t.me/"));
}

// The eight forwarded goods commands: arguments become the body, the owner flag holds.
TEST_F(Goods, AFailedKeyUploadIsJournalledUntilOneGoesThrough) {
    // The shared check switches the upload route between failing and accepting, while the fake
    // supplier accepts the key throughout, so each failure here comes from the upload.
    expect_failed_uploads_journalled(h, table, JournalArea::Fox, "/api/v1/cloud/fox", "fox_connect",
                                     {{"key", "fk_1"}}, "fox_forget", "fox.status");
}

TEST_F(Goods, ForwardedCommandsSendTheirBodies) {
    // Commands without arguments send {} whether they get nothing, null or an extra field. Order
    // ids go up as given, even empty or with blanks around them. The largest product id is 2^64 -
    // 1, which a double cannot hold exactly, so it shows that the number stays an integer all the
    // way.
    const ForwardCase cases[] = {
        {"fox_status", "fox.status", {}, "{}", false},
        {"fox_catalog", "fox.catalog", nullptr, "{}", false},
        {"fox_balance", "fox.balance", {{"extra", 1}}, "{}", false},
        {"fox_check", "fox.check", {{"orderId", "A1"}}, R"({"orderId":"A1"})", true},
        {"fox_resend", "fox.resend", {{"orderId", ""}}, R"({"orderId":""})", true},
        {"fox_refund", "fox.refund", {{"orderId", " A1 "}}, R"({"orderId":" A1 "})", true},
        {"fox_retry", "fox.retry", {{"orderId", "A1"}}, R"({"orderId":"A1"})", true},
        {"fox_test", "fox.test", {{"productId", 0}}, R"({"productId":0})", true},
        {"fox_test",
         "fox.test",
         {{"productId", 18446744073709551615ull}},
         R"({"productId":18446744073709551615})",
         true},
    };
    expect_forwarded(h, table, cases);
}

TEST_F(Goods, AFinishWithoutAResultIsNull) {
    // The answer says the command is done but has no result field. That must count as success with
    // null, both for an owner-only command and for a plain read.
    h.server.http().route("POST", "/api/v1/cloud/command", [](const fakes::Request&) {
        return fakes::json_response(200, {{"id", "c1"}, {"done", true}});
    });
    EXPECT_EQ(call("fox_test", {{"productId", 7}}), CommandResult(JsonValue(nullptr)));
    EXPECT_EQ(call("fox_balance"), CommandResult(JsonValue(nullptr)));
}

TEST_F(Goods, TheDispatcherRefusesMistypedArguments) {
    // A product id has to be a non-negative integer: 1e3 is refused although its value is whole,
    // because it is held as a floating-point number. A missing field and a null are refused as
    // well.
    const MistypedCall cases[] = {
        {"fox_test", {{"productId", 12.5}}},    {"fox_test", {{"productId", "12"}}},
        {"fox_test", {{"productId", -1}}},      {"fox_test", {{"productId", 1e3}}},
        {"fox_test", JsonValue::object()},      {"fox_check", {{"orderId", 7}}},
        {"fox_refund", {{"orderId", nullptr}}}, {"fox_connect", {{"key", 5}}},
        {"fox_connect", JsonValue::object()},
    };
    // This runs the argument check alone, without calling a handler, so neither the server nor the
    // supplier may see a request.
    expect_refused_by_dispatcher(h, cases);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(goods.count(), 0u);
}

}  // namespace
}  // namespace zl::app::testing
