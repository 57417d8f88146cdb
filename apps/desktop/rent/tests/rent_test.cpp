/*
 * Checks the rental commands by calling them by name through a command table, with a secret store
 * in memory, a fake program server and a fake supplier behind them. A test scripts what the fakes
 * answer, makes the call, then compares the result, the stored entry and the requests the fakes
 * recorded. Table-driven tests run their rows on one fixture, so recorded requests pile up from
 * row to row; they are therefore compared by the last body or by the growth since a count taken
 * before the call.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "desktop/cloud/remote_commands.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/rent/rent.hpp"
#include "desktop/startup/commands.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/rental/fake_rental.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;
using core::MemorySecretStore;
using fakes::RentalAnswer;

// Compared whole, kind and text, wherever a team member is turned away, both by the key commands
// and by the forwarded ones.
const AppError owner_only{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"};
// The third field marks a team member: the owner's session used further down differs from this one
// only there.
const ServerSession member_session{"test-token", 42, true, nullptr};

// The rental commands against the fake program server and the fake supplier.
struct Rent : ::testing::Test {
    // The state is put in place before any command runs, so rent_state() finds this one and the
    // environment variables are not read. It points at the fake supplier and trusts the test
    // certificate authority.
    Rent() {
        h.app().states().manage(
            std::make_shared<RentState>(rental.base_url(), fakes::test_ca().ca_file()));
        register_rent_commands(table, h.app());
        register_remote_commands(table, h.app());
    }

    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        return h.call(table, name, std::move(args));
    }
    // The bodies in order of arrival, including those the server answered with an error.
    std::vector<nlohmann::json> uploads() const {
        return h.server.bodies("POST", "/api/v1/cloud/rent");
    }
    std::vector<nlohmann::json> commands() const {
        return h.server.bodies("POST", "/api/v1/cloud/command");
    }
    // Nullopt means that there is no entry at all, which is what forgetting must leave behind.
    std::optional<std::string> stored() const { return h.secrets->peek("rent-secrets"); }

    // Declared before the table, so it is destroyed after it: the registered handlers hold a
    // reference to the harness's app.
    CloudHarness h;
    fakes::FakeRental rental;
    CommandTable table{command_specs()};
};

// Only the blanks around the key go; the slash and the quote inside it stay. The supplier must see
// the bare KEY-1/x"y, while the store and the server get the same JSON text with the quote
// escaped.
TEST_F(Rent, SaveProvesStoresAndUploadsTheTrimmedKey) {
    const CommandResult saved = call("rent_key_save", {{"key", "  KEY-1/x\"y  \n"}});
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    // Comparing the dumped text also fixes the names and the order of the answer's fields.
    EXPECT_EQ(saved->dump(), R"({"balanceUsd":12.5,"balanceRub":1100.0,"username":"renter"})");
    EXPECT_EQ(rental.keys(), std::vector<std::string>{"KEY-1/x\"y"});
    const std::string text = R"({"api_key":"KEY-1/x\"y"})";
    EXPECT_EQ(stored(), text);
    ASSERT_EQ(uploads().size(), 1u);
    // The server receives the stored text as one string under "value", not as a nested object.
    EXPECT_EQ(uploads()[0], (nlohmann::json{{"value", text}}));
}

// The rows with a member show the order of the checks: "KE Y" would fail the key form, yet a
// member gets the owner refusal for it, the same as for a well-formed key.
TEST_F(Rent, KeyFormIsCheckedBeforeTheSupplierAndTeamMembersFirst) {
    const struct {
        const char* name;
        std::string key;
        bool member;
        AppError expected;
    } cases[] = {
        {"blank", " \n", false, {ErrorKind::Invalid, "Вставьте API-ключ DORade"}},
        {"201",
         std::string(201, 'k'),
         false,
         {ErrorKind::Invalid, "Это не похоже на API-ключ DORade"}},
        {"inner space", "KE Y", false, {ErrorKind::Invalid, "Это не похоже на API-ключ DORade"}},
        {"member with a bad key", "KE Y", true, owner_only},
        {"member with a good key", "KEY", true, owner_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a session the owner check lets the call through, so the rows that are not a
        // member's reach the check of the key form.
        h.set_session(c.member ? std::optional(member_session) : std::nullopt);
        EXPECT_EQ(call("rent_key_save", {{"key", c.key}}), CommandResult(c.expected));
    }
    h.set_session(member_session);
    EXPECT_EQ(call("rent_key_forget"), CommandResult(owner_only));
    // Counted after all the rows and the forget call, so not one of them may have reached the
    // supplier or the server.
    EXPECT_EQ(rental.count(), 0u);
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(commands().empty());
}

// Each row breaks one step of saving over an existing key. A failure at the supplier or in the
// store keeps the old key and uploads nothing; a failed upload comes after the write, so the new
// key stays and one request is counted.
TEST_F(Rent, EachFailedStepLeavesTheKeyAsTheSellerExpects) {
    const std::string old_text = R"({"api_key":"OLD"})";
    const std::string new_text = R"({"api_key":"NEW"})";
    // An empty `supplier` list stands for a good balance answer, for rows that fail at a later
    // step. The row with the failing upload has to stay last, because the route it installs is not
    // taken back.
    const struct {
        const char* name;
        std::vector<RentalAnswer> supplier;
        std::optional<MemorySecretStore::Operation> store_fails;
        bool upload_fails;
        ErrorKind kind;
        std::optional<std::string> kept;
        std::size_t uploads;
    } cases[] = {
        {"supplier refuses",
         {{401, "", std::nullopt}},
         std::nullopt,
         false,
         ErrorKind::Invalid,
         old_text,
         0},
        {"supplier answers 200 without a balance",
         {{200, "{}", std::nullopt}},
         std::nullopt,
         false,
         ErrorKind::Rejected,
         old_text,
         0},
        {"supplier answers 200 with an error",
         {{200, R"({"error":"invalid_api_key"})", std::nullopt}},
         std::nullopt,
         false,
         ErrorKind::Invalid,
         old_text,
         0},
        {"store fails",
         {},
         MemorySecretStore::Operation::Write,
         false,
         ErrorKind::Storage,
         old_text,
         0},
        {"upload fails", {}, std::nullopt, true, ErrorKind::Rejected, new_text, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The failure set by an earlier row has to go first, or putting the old key back on the
        // next line would fail.
        h.secrets->clear_failures();
        ASSERT_TRUE(h.secrets->write("rent-secrets", old_text).ok());
        if (c.store_fails) h.secrets->fail(*c.store_fails, "locked");
        // A balance in roubles alone is enough for the key to pass, so these rows get as far as
        // the store.
        rental.script(c.supplier.empty()
                          ? std::vector<RentalAnswer>{{200, R"({"balance_rub":5})", std::nullopt}}
                          : c.supplier);
        if (c.upload_fails) {
            h.server.http().route("POST", "/api/v1/cloud/rent", [](const fakes::Request&) {
                return fakes::json_response(400, {{"error", "занято"}});
            });
        }
        const std::size_t before = uploads().size();
        const CommandResult saved = call("rent_key_save", {{"key", "NEW"}});
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().kind, c.kind) << saved.error().message;
        // The key must not leak into the error text, whichever step failed.
        EXPECT_EQ(saved.error().message.find("NEW"), std::string::npos);
        EXPECT_EQ(stored(), c.kept);
        EXPECT_EQ(uploads().size() - before, c.uploads);
    }
}

// Nothing sends the key later: a failed upload stays in the rental journal, once per
// failure, until an upload goes through.
TEST_F(Rent, AFailedKeyUploadIsJournalledUntilOneGoesThrough) {
    // Shared with the route's handler, which the server keeps, and atomic because the test changes
    // the status while the server may be answering on another thread.
    auto status = std::make_shared<std::atomic<int>>(400);
    h.server.http().route("POST", "/api/v1/cloud/rent", [status](const fakes::Request&) {
        return fakes::json_response(*status, {{"error", "занято"}});
    });
    // Reads the journal afresh at each call and keeps only the rental warnings, so entries from
    // other areas cannot disturb the counts.
    const auto warnings = [&] {
        std::vector<std::string> out;
        for (const auto& entry : h.app().states().get<Automation>()->local_entries()) {
            if (entry.area == JournalArea::Rent && entry.level == JournalLevel::Warn) {
                out.push_back(entry.message);
            }
        }
        return out;
    };
    // Only the start of the line is fixed; the reason for the failure follows it.
    const std::string line = "Ключ изменён только на этом компьютере, сервер его не получил: ";
    EXPECT_FALSE(call("rent_key_save", {{"key", "NEW"}}).ok());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_TRUE(warnings()[0].starts_with(line)) << warnings()[0];
    EXPECT_EQ(warnings()[0].find("NEW"), std::string::npos);
    EXPECT_FALSE(call("rent_key_save", {{"key", "NEW"}}).ok());
    EXPECT_EQ(warnings().size(), 1u);  // the same failure once

    *status = 200;
    ASSERT_TRUE(call("rent_key_save", {{"key", "NEW"}}).ok());
    // The success adds no warning and removes none, but it ends the run of equal failures. The
    // count over the four calls goes 1, 1, 1, 2.
    EXPECT_EQ(warnings().size(), 1u);
    *status = 400;
    EXPECT_FALSE(call("rent_key_save", {{"key", "NEW"}}).ok());
    EXPECT_EQ(warnings().size(), 2u);  // new again after the success
}

// Forgetting has to work the same when there is no key: the second pass finds the entry already
// deleted and must still upload null and return the status.
TEST_F(Rent, ForgetDeletesUploadsNullAndAnswersTheStatus) {
    const nlohmann::json status = {{"key", false}, {"jobs", nlohmann::json::array()}};
    // Scripted once for both passes, with one poll before the result.
    h.server.script_command("rent.status", {1, false, status, std::nullopt, false});
    for (const bool had_key : {true, false}) {
        SCOPED_TRACE(had_key);
        if (had_key) {
            ASSERT_TRUE(h.secrets->write("rent-secrets", R"({"api_key":"K"})").ok());
        }
        EXPECT_EQ(call("rent_key_forget"), CommandResult(JsonValue(status)));
        EXPECT_EQ(stored(), std::nullopt);
        EXPECT_EQ(uploads().back(), (nlohmann::json{{"value", nullptr}}));
        EXPECT_EQ(commands().back(),
                  (nlohmann::json{{"name", "rent.status"}, {"args", nlohmann::json::object()}}));
    }
    // A store that cannot delete stops it before anything is sent.
    h.secrets->fail(MemorySecretStore::Operation::Remove, "locked");
    // Taken after both passes, so an upload by the failing call would show as growth.
    const std::size_t before = uploads().size();
    EXPECT_EQ(call("rent_key_forget").error().kind, ErrorKind::Storage);
    EXPECT_EQ(uploads().size(), before);
}

// Every forwarded rental command: its arguments become the args object as given.
TEST_F(Rent, ForwardedCommandsSendTheirArgumentsUnchanged) {
    // `args` is what the caller passes and `sent` what must go up. The two differ where something
    // was left out: books_view without arguments sends null for both of its fields, and a command
    // that takes none sends an empty object. The rent_price row uses the largest 64-bit and 32-bit
    // unsigned values; passing through a double would turn 18446744073709551615 into
    // 18446744073709551616.
    const struct {
        const char* command;
        JsonValue args;
        nlohmann::json sent;
        bool owner_only;
    } cases[] = {
        {"rent_session",
         {{"orderId", "A1"}, {"task", "dance"}},
         {{"orderId", "A1"}, {"task", "dance"}},
         true},
        {"rent_session_status",
         {{"orderId", ""}, {"task", "logout"}},
         {{"orderId", ""}, {"task", "logout"}},
         false},
        {"rent_extend",
         {{"orderId", "A1"}, {"hours", 24}},
         {{"orderId", "A1"}, {"hours", 24}},
         true},
        {"rent_extend_price",
         {{"orderId", "A1"}, {"hours", 0}},
         {{"orderId", "A1"}, {"hours", 0}},
         false},
        {"rent_terminate", {{"orderId", "A1"}}, {{"orderId", "A1"}}, false},
        {"rent_resend", {{"orderId", "A1"}}, {{"orderId", "A1"}}, false},
        {"rent_code", {{"orderId", "A1"}}, {{"orderId", "A1"}}, false},
        {"rent_retry", {{"orderId", "A1"}}, {{"orderId", "A1"}}, false},
        {"rent_status", {}, nlohmann::json::object(), false},
        {"rent_balance", {}, nlohmann::json::object(), false},
        {"rent_products", {}, nlohmann::json::object(), false},
        {"rent_price",
         {{"productId", 18446744073709551615ull}, {"hours", 4294967295u}},
         {{"productId", 18446744073709551615ull}, {"hours", 4294967295u}},
         false},
        {"books_view", JsonValue::object(), {{"from", nullptr}, {"force", nullptr}}, false},
        {"books_view", {{"from", -60}, {"force", false}}, {{"from", -60}, {"force", false}}, false},
        {"rent_describe", {}, nlohmann::json::object(), true},
    };
    // Matched to the cases by position, so a new case needs its action at the same place here;
    // books.view stands twice because two cases use it.
    const std::string_view actions[] = {
        "rent.session",   "rent.session_status", "rent.extend",   "rent.extend_price",
        "rent.terminate", "rent.resend",         "rent.code",     "rent.retry",
        "rent.status",    "rent.balance",        "rent.products", "rent.price",
        "books.view",     "books.view",          "rent.describe"};
    std::size_t i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string action(actions[i++]);
        // The scripted answer carries the command's own name, so a result from another row's
        // script would not match.
        h.server.script_command(action, {0, false, {{"answer", c.command}}, std::nullopt, false});
        // The owner's call goes up with the answer coming back untouched.
        h.set_session(ServerSession{"test-token", 42, false, nullptr});
        EXPECT_EQ(call(c.command, c.args), CommandResult(JsonValue{{"answer", c.command}}));
        EXPECT_EQ(commands().back(), (nlohmann::json{{"name", action}, {"args", c.sent}}));
        // A member's call of an owner-only command never leaves the program.
        h.set_session(member_session);
        // Taken after the owner's call, so that only the member's call can change it.
        const std::size_t sent = commands().size();
        const CommandResult as_member = call(c.command, c.args);
        if (c.owner_only) {
            EXPECT_EQ(as_member, CommandResult(owner_only));
            EXPECT_EQ(commands().size(), sent);
        } else {
            EXPECT_TRUE(as_member.ok());
            EXPECT_EQ(commands().size(), sent + 1);
        }
        // Signed out, the owner check passes and the server link answers for itself.
        h.set_session(std::nullopt);
        const CommandResult signed_out = call(c.command, c.args);
        ASSERT_FALSE(signed_out.ok());
        EXPECT_EQ(signed_out.error().kind, ErrorKind::Unauthorized);
    }
}

// Each row breaks one argument: a wrong type, a fraction, a value out of range or a missing field.
// Hours of 4294967296 are one past the largest 32-bit unsigned value, which rent_price accepts in
// the test above.
TEST_F(Rent, MistypedArgumentsAreRefusedBeforeTheOwnerCheck) {
    h.set_session(member_session);
    const struct {
        const char* command;
        JsonValue args;
    } cases[] = {
        {"rent_extend", {{"orderId", "A1"}, {"hours", -1}}},
        {"rent_extend", {{"orderId", "A1"}, {"hours", 2.5}}},
        {"rent_extend", {{"orderId", "A1"}, {"hours", 4294967296ull}}},
        {"rent_extend", {{"orderId", "A1"}, {"hours", "3"}}},
        {"rent_terminate", {{"orderId", 7}}},
        {"rent_price", {{"productId", "7"}, {"hours", 1}}},
        {"rent_price", {{"productId", 7}}},
        {"books_view", {{"force", 1}}},
        {"books_view", {{"from", 1.5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        // The context is built by hand and only its row check is asked, so no handler runs. The
        // refusal has to come from the command's declared arguments alone.
        const CommandContext ctx(c.command, find_command_spec(c.command),
                                 CallBody{false, c.args, {}}, {}, "main", h.app().states(),
                                 h.app().events());
        const auto refusal = ctx.check_row();
        ASSERT_TRUE(refusal);
        // The refusal must name the command it belongs to.
        EXPECT_NE(refusal->find(c.command), std::string::npos) << *refusal;
    }
    EXPECT_TRUE(commands().empty());
}

// The first number of a script is how many polls the server lets pass before it finishes; with 0
// the command ends without a single GET. A null result still counts as success. An error of kind
// "conflict" arrives as Rejected, its message with a capital first letter, or with a general text
// when the server sent none.
TEST_F(Rent, TheServersFinishComesBackAsItIs) {
    const struct {
        const char* name;
        fakes::CommandScript script;
        CommandResult expected;
        std::size_t polls;
    } cases[] = {
        {"after three polls",
         {3, false, {{"extended", true}}, std::nullopt, false},
         JsonValue{{"extended", true}},
         3},
        {"no result", {0, false, nullptr, std::nullopt, false}, JsonValue(nullptr), 0},
        {"conflict",
         {1, false, nullptr, nlohmann::json{{"kind", "conflict"}, {"message", "уже продлено"}},
          false},
         AppError{ErrorKind::Rejected, "Уже продлено"},
         1},
        {"no message",
         {0, false, nullptr, nlohmann::json{{"kind", "conflict"}}, false},
         AppError{ErrorKind::Rejected, "Команда не выполнена"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.server.script_command("rent.extend", c.script);
        // The fake keeps counting across the rows, so the polls of one call are the difference.
        const std::size_t before = h.server.count("GET", "/api/v1/cloud/command");
        EXPECT_EQ(call("rent_extend", {{"orderId", "A1"}, {"hours", 24}}), c.expected);
        EXPECT_EQ(h.server.count("GET", "/api/v1/cloud/command") - before, c.polls);
    }
}

}  // namespace
}  // namespace zl::app::testing
