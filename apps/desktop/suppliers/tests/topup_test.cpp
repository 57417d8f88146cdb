// The top-up supplier's commands against the fake program server and the fake supplier.
#include <gtest/gtest.h>

#include "desktop/cloud/remote_commands.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/suppliers/suppliers.hpp"
#include "desktop/suppliers/tests/forwarding.hpp"
#include "desktop/suppliers/topup.hpp"
#include "suppliers/topup.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/topup/fake_topup.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;
using core::MemorySecretStore;
using fakes::FakeTopup;
using Route = FakeTopup::Route;

// Expected for a blank username and for an empty password alike, since one check in topup_connect
// covers both fields.
const AppError both_fields{ErrorKind::Invalid, "Укажите логин и пароль поставщика"};

// The table takes both the supplier commands and the remote ones, so a test can connect, forget
// and forward through the same call(). The constructor body runs after the members are built,
// which is why the fake supplier's address can be read in it.
struct Topup : ::testing::Test {
    Topup() {
        // topup_connect reads the supplier's address and the CA file from this state, so requests
        // go to the fake and its test certificate is accepted.
        h.app().states().manage(std::make_shared<SuppliersState>(
            SupplierEndpoints{topup.base_url(), "", "", fakes::test_ca().ca_file()}));
        register_suppliers_commands(table, h.app());
        register_remote_commands(table, h.app());
    }

    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        return h.call(table, name, std::move(args));
    }
    CommandResult connect(std::string username, std::string password) {
        return call("topup_connect", {{"username", username}, {"password", password}});
    }
    // Bodies pile up over a test, so checks on a later step compare counts taken before and after,
    // or look at back().
    std::vector<nlohmann::json> uploads() const {
        return h.server.bodies("POST", "/api/v1/cloud/topup");
    }
    std::vector<nlohmann::json> commands() const {
        return h.server.bodies("POST", "/api/v1/cloud/command");
    }
    // An empty optional means the entry is absent, which is what a forget has to leave behind.
    std::optional<std::string> stored() const { return h.secrets->peek("topup-secrets"); }
    // One token request stands for one attempt to log in; zero shows that a command stopped before
    // it reached the supplier.
    std::size_t logins() const { return topup.requests(Route::Token).size(); }

    // Declared first so that it is destroyed last: the handlers in the table hold a reference to
    // the app inside it.
    CloudHarness h;
    FakeTopup topup;
    CommandTable table{command_specs()};
};

TEST_F(Topup, ConnectChecksStoresAndUploadsTheLogin) {
    // The balance arrives as a JSON string with spaces around it, and \" 1500.50 \" has to come
    // out as the number 1500.5.
    topup.script(Route::Balance, {FakeTopup::json(200, R"(" 1500.50 ")")});
    const CommandResult connected = connect("  user ", "p\"w ");
    ASSERT_TRUE(connected.ok()) << connected.error().message;
    EXPECT_EQ(connected->dump(), "1500.5");
    // The username loses its outer spaces, while the password keeps its quote and its trailing
    // space. The username comes first because the text is built in insertion order.
    const std::string text = R"({"username":"user","password":"p\"w "})";
    EXPECT_EQ(stored(), text);
    ASSERT_EQ(uploads().size(), 1u);
    // The entry's text travels as one JSON string under \"value\", not as a nested object.
    EXPECT_EQ(uploads()[0], (nlohmann::json{{"value", text}}));
    // The supplier gets the same trimmed username and untouched password as the store, here with
    // the keys in alphabetical order.
    EXPECT_EQ(topup.requests(Route::Token).at(0).body, R"({"password":"p\"w ","username":"user"})");
}

// The rows follow the order of topup_connect: owner, fields, supplier, store, upload. Each row
// fails at one step or passes them all, and its last three columns show how far the call came.
// When the store fails, for example, there is one login, no upload and the old entry; when the
// upload fails, the new entry is already kept.
TEST_F(Topup, EachStepOfConnectAndForget) {
    // Two different texts, so the entry found after a row tells whether it was overwritten.
    const std::string old_text = R"({"username":"old","password":"OLD"})";
    const std::string new_text = R"({"username":"u","password":"   "})";
    const struct {
        const char* name;
        // A member is refused before the fields are looked at, so even blank fields give the owner
        // error.
        bool member;
        // A no-break space counts as blank too, as the row with the username of spaces shows.
        std::string username;
        std::string password;
        // Replaces the answer to the token request; when unset, the fake gives its own, which ends
        // in a balance of 1500.5.
        std::optional<fakes::Response> supplier;
        std::optional<MemorySecretStore::Operation> store_fails;
        bool upload_fails;
        CommandResult expected;
        std::optional<std::string> kept;
        std::size_t logins;
        // Counts requests that reached the server, so an upload it refused still counts as 1.
        std::size_t uploads;
    } cases[] = {
        {"member with blank fields", true, "", "", {}, {}, false, owner_only, old_text, 0, 0},
        {"member with good fields", true, "u", "pw", {}, {}, false, owner_only, old_text, 0, 0},
        {"username of spaces",
         false,
         " \u00a0\t",
         "pw",
         {},
         {},
         false,
         both_fields,
         old_text,
         0,
         0},
        {"empty password", false, "u", "", {}, {}, false, both_fields, old_text, 0, 0},
        {"password of spaces", false, "u", "   ", {}, {}, false, JsonValue(1500.5), new_text, 1, 1},
        {"refused with a small letter",
         false,
         "u",
         "   ",
         FakeTopup::json(400, R"({"detail":"неверный логин"})"),
         {},
         false,
         AppError{ErrorKind::Rejected, "Неверный логин"},
         old_text,
         1,
         0},
        {"401",
         false,
         "u",
         "   ",
         FakeTopup::json(401, ""),
         {},
         false,
         AppError{ErrorKind::Rejected, "Поставщик не принял логин или пароль"},
         old_text,
         1,
         0},
        {"store fails",
         false,
         "u",
         "   ",
         {},
         MemorySecretStore::Operation::Write,
         false,
         AppError{ErrorKind::Storage, "Хранилище учётных данных системы: locked"},
         old_text,
         1,
         0},
        {"upload fails",
         false,
         "u",
         "   ",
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
        // The failure set by an earlier row would otherwise make the seeding write below fail.
        h.secrets->clear_failures();
        ASSERT_TRUE(h.secrets->write("topup-secrets", old_text).ok());
        // Set only after the old entry is written, so that the failure hits the command's own
        // write.
        if (c.store_fails) h.secrets->fail(*c.store_fails, "locked");
        topup.reset();
        if (c.supplier) topup.script(Route::Token, {*c.supplier});
        // The reference to the row stays valid because the array outlives the loop, and the route
        // is set anew for each row.
        h.server.http().route("POST", "/api/v1/cloud/topup", [&c](const fakes::Request&) {
            // The server's text starts with a small letter, while the row expects \"Занято\": the
            // message is capitalised on its way to the user.
            return c.upload_fails ? fakes::json_response(400, {{"error", "занято"}})
                                  : fakes::json_response(200, nlohmann::json::object());
        });
        h.set_session(c.member ? member_session : owner_session);
        // Counted just before the call, so each row is judged by its own requests alone.
        const std::size_t logins_before = logins();
        const std::size_t uploads_before = uploads().size();
        const CommandResult result = connect(c.username, c.password);
        EXPECT_EQ(result, c.expected) << (result ? result->dump() : result.error().message);
        EXPECT_EQ(stored(), c.kept);
        EXPECT_EQ(logins() - logins_before, c.logins);
        EXPECT_EQ(uploads().size() - uploads_before, c.uploads);
    }
    h.set_session(member_session);
    // A member cannot forget the login either, and the empty command list shows that the status
    // was not asked for.
    EXPECT_EQ(call("topup_forget"), CommandResult(owner_only));
    EXPECT_TRUE(commands().empty());
}

// Forgetting works the same with and without a stored login: the second pass starts with no entry,
// yet still uploads null and answers the status.
TEST_F(Topup, ForgetDeletesUploadsNullAndAnswersTheStatus) {
    const nlohmann::json status = {{"connected", false}, {"orders", nlohmann::json::array()}};
    h.server.script_command("topup.status", {1, false, status, std::nullopt, false});
    for (const bool had_login : {true, false}) {
        SCOPED_TRACE(had_login);
        if (had_login) {
            ASSERT_TRUE(
                h.secrets->write("topup-secrets", R"({"username":"u","password":"p"})").ok());
        }
        EXPECT_EQ(call("topup_forget"), CommandResult(JsonValue(status)));
        EXPECT_EQ(stored(), std::nullopt);
        // An explicit null tells the server that the login is gone; the key is sent, not left out.
        EXPECT_EQ(uploads().back(), (nlohmann::json{{"value", nullptr}}));
        EXPECT_EQ(commands().back(),
                  (nlohmann::json{{"name", "topup.status"}, {"args", nlohmann::json::object()}}));
    }
    // A store that cannot delete stops it before anything is sent.
    h.secrets->fail(MemorySecretStore::Operation::Remove, "locked");
    // Two uploads were made by the passes above, so the check is that the count does not grow.
    const std::size_t before = uploads().size();
    EXPECT_EQ(call("topup_forget").error().kind, ErrorKind::Storage);
    EXPECT_EQ(uploads().size(), before);
}

TEST_F(Topup, AFailedLoginUploadIsJournalledUntilOneGoesThrough) {
    // A usable balance gets the connect past the supplier, so it can reach the upload that this
    // test is about.
    topup.script(Route::Balance, {FakeTopup::json(200, "10")});
    // The check is shared with other suppliers, so the journal area, the path and both commands
    // are passed in.
    expect_failed_uploads_journalled(h, table, JournalArea::Topup, "/api/v1/cloud/topup",
                                     "topup_connect", {{"username", "u"}, {"password", "p"}},
                                     "topup_forget", "topup.status");
}

TEST_F(Topup, ThePasswordNeverReachesAMessage) {
    // The supplier repeats the password inside its own error text, nested in a list under
    // \"detail\".
    topup.script(Route::Token, {FakeTopup::json(422, R"({"detail":[{"msg":"bad pw hunter2"}]})")});
    const CommandResult refused = connect("u", "hunter2");
    ASSERT_FALSE(refused.ok());
    // The rest of the supplier's text is kept: \"bad pw hunter2\" becomes \"Bad pw ***\", with
    // only the password masked and the first letter raised.
    EXPECT_EQ(refused.error(), (AppError{ErrorKind::Rejected, "Bad pw ***"}));
}

// Built without the fixture because it needs the supplier's default address, not the fake's.
TEST(TopupOpen, HandsTheSitesAddressToTheLinkOpener) {
    CloudHarness h;
    h.app().states().manage(std::make_shared<SuppliersState>(
        SupplierEndpoints{std::string(suppliers::default_topup_url), "", "", ""}));
    CommandTable table{command_specs()};
    register_suppliers_commands(table, h.app());
    std::vector<std::string> opened;
    std::optional<std::string> fails;
    // Captures by reference, so setting the error text later turns the same opener from one that
    // records into one that fails.
    h.app().seams().open_link = [&](std::string_view url) -> core::Result<void, std::string> {
        if (fails) return *fails;
        opened.emplace_back(url);
        return {};
    };
    EXPECT_EQ(h.call(table, "topup_open", JsonValue::object()), CommandResult(JsonValue(nullptr)));
    ASSERT_EQ(opened.size(), 1u);
    // Either spelling of the root address is accepted, with the closing slash or without it.
    EXPECT_TRUE(opened[0] == "https://topup.games" || opened[0] == "https://topup.games/")
        << opened[0];
    fails = "no browser";
    // The opener's plain text comes back as an internal error with its first letter raised.
    EXPECT_EQ(h.call(table, "topup_open", JsonValue::object()),
              CommandResult(AppError{ErrorKind::Internal, "No browser"}));
}

// A loopback address with a port is refused as invalid input, and the flag proves that this
// happens before the link opener is reached.
TEST(TopupOpen, AnAddressOffTheListIsNotOpened) {
    CloudHarness h;
    h.app().states().manage(
        std::make_shared<SuppliersState>(SupplierEndpoints{"https://127.0.0.1:8443", "", "", ""}));
    CommandTable table{command_specs()};
    register_suppliers_commands(table, h.app());
    bool called = false;
    h.app().seams().open_link = [&](std::string_view) -> core::Result<void, std::string> {
        called = true;
        return {};
    };
    EXPECT_EQ(h.call(table, "topup_open", JsonValue::object()),
              CommandResult(AppError{ErrorKind::Invalid, "Эту ссылку открыть нельзя"}));
    EXPECT_FALSE(called);
}

// The eight forwarded top-up commands: arguments become the body, the owner flag holds.
TEST_F(Topup, ForwardedCommandsSendTheirBodies) {
    // The expected bodies pin down the conversions: missing or null arguments become {}, an
    // undeclared \"extra\" is dropped, a missing login is sent as null and a quantity of 3 goes
    // out as 3.0. The service number 18446744073709551615 is the largest unsigned 64-bit value and
    // must arrive digit for digit, which a double could not hold. Empty and padded order ids pass
    // unchanged.
    const ForwardCase cases[] = {
        {"topup_status", "topup.status", {}, "{}", false},
        {"topup_catalog", "topup.catalog", nullptr, "{}", false},
        {"topup_balance", "topup.balance", {{"extra", 1}}, "{}", false},
        {"topup_resolve",
         "topup.resolve",
         {{"orderId", "A1"}, {"delivered", true}},
         R"({"delivered":true,"orderId":"A1"})",
         true},
        {"topup_resolve",
         "topup.resolve",
         {{"orderId", ""}, {"delivered", false}},
         R"({"delivered":false,"orderId":""})",
         true},
        {"topup_resend", "topup.resend", {{"orderId", " A1 "}}, R"({"orderId":" A1 "})", true},
        {"topup_refund", "topup.refund", {{"orderId", "A1"}}, R"({"orderId":"A1"})", true},
        {"topup_retry", "topup.retry", {{"orderId", "A1"}}, R"({"orderId":"A1"})", true},
        {"topup_test",
         "topup.test",
         {{"serviceId", 5}, {"quantity", 3}},
         R"({"login":null,"quantity":3.0,"serviceId":5})",
         true},
        {"topup_test",
         "topup.test",
         {{"quantity", -0.5}, {"serviceId", 0}, {"login", nullptr}},
         R"({"login":null,"quantity":-0.5,"serviceId":0})",
         true},
        {"topup_test",
         "topup.test",
         {{"serviceId", 18446744073709551615ull}, {"quantity", 0}, {"login", ""}},
         R"({"login":"","quantity":0.0,"serviceId":18446744073709551615})",
         true},
    };
    expect_forwarded(h, table, cases);
}

TEST_F(Topup, AFinishWithoutAResultIsNull) {
    // The reply says the command is done but has no result field, which must read as null and not
    // as an error.
    h.server.http().route("POST", "/api/v1/cloud/command", [](const fakes::Request&) {
        return fakes::json_response(200, {{"id", "c1"}, {"done", true}});
    });
    EXPECT_EQ(call("topup_refund", {{"orderId", "A1"}}), CommandResult(JsonValue(nullptr)));
    EXPECT_EQ(call("topup_status"), CommandResult(JsonValue(nullptr)));
}

TEST_F(Topup, TheDispatcherRefusesMistypedArguments) {
    // Each row breaks one argument: a flag given as text or number, a service number that is
    // fractional, negative or quoted, a required field left out. The login may be missing, but
    // when given it must be text, so 5 is refused.
    const MistypedCall cases[] = {
        {"topup_resolve", {{"orderId", "A1"}, {"delivered", "true"}}},
        {"topup_resolve", {{"orderId", "A1"}, {"delivered", 1}}},
        {"topup_resolve", {{"orderId", "A1"}}},
        {"topup_refund", {{"orderId", 7}}},
        {"topup_refund", {{"orderId", nullptr}}},
        {"topup_test", {{"serviceId", 12.5}, {"quantity", 1}}},
        {"topup_test", {{"serviceId", -1}, {"quantity", 1}}},
        {"topup_test", {{"serviceId", "5"}, {"quantity", 1}}},
        {"topup_test", {{"serviceId", 5}, {"quantity", "3"}}},
        {"topup_test", {{"serviceId", 5}}},
        {"topup_test", {{"serviceId", 5}, {"quantity", 1}, {"login", 5}}},
        {"topup_connect", {{"username", "u"}}},
        {"topup_connect", {{"username", "u"}, {"password", 5}}},
    };
    expect_refused_by_dispatcher(h, cases);
    // A fitting call passes the same check.
    const CommandContext fits("topup_test", find_command_spec("topup_test"),
                              CallBody{false, JsonValue{{"serviceId", 5}, {"quantity", 3}}, {}}, {},
                              "main", h.app().states(), h.app().events());
    // An empty answer from check_row means that the arguments fit.
    EXPECT_FALSE(fits.check_row());
    // Neither the program server nor the supplier has seen a request, so the refusals came before
    // the handlers did their work.
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(logins(), 0u);
}

}  // namespace
}  // namespace zl::app::testing
