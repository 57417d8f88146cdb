/*
 * Runs the SMM commands through a real command table against a fake program server, a fake panel
 * and an in-memory secret store. The cases follow the key through saving, failing and forgetting,
 * then the catalogue through its cache, and last the commands passed on to the server and the page
 * opener. Beside the answer, many cases check what was left behind: the stored entry, the uploads,
 * the panel's request count and the cached list. Those traces show at which step a command
 * stopped.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "desktop/cloud/remote_commands.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/smm/smm.hpp"
#include "desktop/startup/commands.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/smm/fake_smm.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;
using core::MemorySecretStore;
using fakes::SmmAnswer;
using std::chrono::minutes;

const AppError owner_only{ErrorKind::Forbidden, "Это настраивает владелец аккаунта"};
// One message covers every reason the local key cannot be used, so the cases compare with this
// single value.
const AppError no_local_key{ErrorKind::Invalid,
                            "Каталог Twiboost открывается на компьютере, где подключён API-ключ"};
// The third field marks a team member: the cases below that pass false there are treated as the
// owner.
const ServerSession member_session{"test-token", 42, true, nullptr};
// Two keys of the same length and different text, so a check can tell which one was stored or
// sent.
const std::string key_a = "KEY-aaaaaaaaaaaa_1";
const std::string key_b = "KEY-bbbbbbbbbbbb_2";

// Spelled out by hand instead of calling smm_secrets_text, so a change in the stored format makes
// the comparisons fail.
std::string secrets_of(const std::string& key) {
    return R"({"apiKey":")" + key + R"("})";
}

// The SMM commands against the fake program server and the fake panel.
struct Smm : ::testing::Test {
    // The state is managed before a command runs, so smm_state finds this one and does not build
    // another from the environment. The test authority's file lets the client accept the fake
    // panel's certificate.
    Smm() {
        state = std::make_shared<SmmState>(panel.api_url(), fakes::test_ca().ca_file());
        h.app().states().manage(state);
        register_smm_commands(table, h.app());
        register_remote_commands(table, h.app());
    }

    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        return h.call(table, name, std::move(args));
    }
    // With fresh left false the cache may answer; true goes past it to the store and the panel.
    CommandResult services(bool fresh = false) { return call("smm_services", {{"fresh", fresh}}); }
    std::vector<nlohmann::json> uploads() const {
        return h.server.bodies("POST", "/api/v1/cloud/smm");
    }
    std::vector<nlohmann::json> commands() const {
        return h.server.bodies("POST", "/api/v1/cloud/command");
    }
    std::optional<std::string> stored() const { return h.secrets->peek("smm-secrets"); }
    // Looks at the cache by the harness clock without asking the panel, so advancing that clock
    // ages the list.
    bool cached() { return state->catalog().fresh_copy(h.clock().steady_now()).has_value(); }
    // Writes the entry straight to the store: no panel check, no upload, and a list already cached
    // stays.
    void connect(const std::string& key) {
        ASSERT_TRUE(h.secrets->write("smm-secrets", secrets_of(key)).ok());
    }

    // Declared first and so destroyed last, after the table whose handlers refer to its app.
    CloudHarness h;
    fakes::FakeSmm panel;
    // Shared with the app, which lets the cases look into the very cache the commands use.
    std::shared_ptr<SmmState> state;
    CommandTable table{command_specs()};
};

// The whole good path: one balance request with the trimmed key, then the same text in the store
// and in the upload.
TEST_F(Smm, SaveChecksStoresAndUploadsTheTrimmedKey) {
    const CommandResult saved = call("smm_key_save", {{"key", "  " + key_a + " \n"}});
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(saved->dump(), R"({"amount":12.5,"currency":"USD"})");
    ASSERT_EQ(panel.forms().size(), 1u);
    EXPECT_EQ(panel.forms()[0], (fakes::FormPairs{{"key", key_a}, {"action", "balance"}}));
    EXPECT_EQ(stored(), secrets_of(key_a));
    // The wrapper {"apiKey":""} is 13 characters, so the 18-character key makes 31, with no spaces
    // in the stored text.
    EXPECT_EQ(stored()->size(), key_a.size() + 13);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0], (nlohmann::json{{"value", secrets_of(key_a)}}));
}

TEST_F(Smm, BalanceAnswersTheSellerSees) {
    // A whole number comes out as 7.0 because the amount is a double. The spaces around EUR are
    // trimmed, and a currency that is the number 5 counts as missing, which gives RUB.
    const struct {
        const char* body;
        const char* result;
    } cases[] = {
        {R"({"balance":7})", R"({"amount":7.0,"currency":"RUB"})"},
        {R"({"balance":"n/a","currency":" EUR "})", R"({"amount":0.0,"currency":"EUR"})"},
        {R"({"balance":null,"currency":5})", R"({"amount":0.0,"currency":"RUB"})"},
        {R"({"balance":0})", R"({"amount":0.0,"currency":"RUB"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Resets the entry for each case, so finding key_b afterwards proves that this very save
        // wrote it.
        h.secrets->write("smm-secrets", "old").ok();
        panel.script("balance", {{200, c.body}});
        const CommandResult saved = call("smm_key_save", {{"key", key_b}});
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        EXPECT_EQ(saved->dump(), c.result);
        EXPECT_EQ(stored(), secrets_of(key_b));
    }
}

// An answer without a balance does not show that the panel knows the key: it is no answer,
// and the key stored before stays.
TEST_F(Smm, AnAnswerWithoutABalanceKeepsTheOldKey) {
    const AppError no_answer{ErrorKind::Network, "Twiboost не ответил: непонятный ответ"};
    // The set covers an empty object, values that are not objects, the bare string "balance", an
    // object with a currency alone, and a member whose capital letter makes it a different name.
    for (const char* body : {"{}", "[]", "null", "[1,2]", "5", R"("balance")",
                             R"({"currency":"USD"})", R"({"Balance":7})"}) {
        SCOPED_TRACE(body);
        connect(key_a);
        panel.script("balance", {{200, body}});
        const std::size_t before = uploads().size();
        EXPECT_EQ(call("smm_key_save", {{"key", key_b}}), CommandResult(no_answer));
        EXPECT_EQ(stored(), secrets_of(key_a));
        // No new upload goes out, so the server keeps the old key just as the store does.
        EXPECT_EQ(uploads().size(), before);
    }
}

// The order of the checks shows in the table: a member with a malformed key gets the owner's
// refusal, not the one about the key.
TEST_F(Smm, TeamMembersAndBadKeysReachNothing) {
    const struct {
        const char* name;
        std::string key;
        bool member;
        AppError expected;
    } cases[] = {
        {"15 characters",
         std::string(15, 'k'),
         false,
         {ErrorKind::Invalid, "Вставьте API-ключ Twiboost из раздела API в личном кабинете"}},
        {"member with a bad key", "k", true, owner_only},
        {"member with a good key", key_a, true, owner_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No session at all counts as the owner here, so the 15-character key gets as far as the
        // form check and fails there.
        h.set_session(c.member ? std::optional(member_session) : std::nullopt);
        EXPECT_EQ(call("smm_key_save", {{"key", c.key}}), CommandResult(c.expected));
    }
    h.set_session(member_session);
    EXPECT_EQ(call("smm_key_forget"), CommandResult(owner_only));
    EXPECT_TRUE(panel.forms().empty());
    // Zero store calls over the whole case means that neither saving nor forgetting touched the
    // secret store before refusing.
    EXPECT_EQ(h.secrets->calls(), 0u);
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(commands().empty());
}

// Breaks the save at one step after another. A failure up to the store write leaves key_a, no
// upload and the cached list; a failed upload comes too late for that, so key_b is stored, one
// upload was tried and the cache is empty.
TEST_F(Smm, EachFailedSaveStepLeavesWhatTheSellerExpects) {
    const struct {
        const char* name;
        SmmAnswer panel;
        bool store_fails;
        bool upload_fails;
        AppError error;
        std::string kept;
        std::size_t uploads;
        bool cache_kept;
    } cases[] = {
        {"panel refuses the key",
         {200, R"({"error":"Invalid API key"})"},
         false,
         false,
         {ErrorKind::Invalid, "Twiboost не принял API-ключ, проверьте его в разделе API кабинета"},
         secrets_of(key_a),
         0,
         true},
        {"panel down",
         {502, "<html>502</html>", "text/html"},
         false,
         false,
         {ErrorKind::Network, "Twiboost не ответил: непонятный ответ, код 502"},
         secrets_of(key_a),
         0,
         true},
        {"store fails",
         {200, fakes::FakeSmm::default_balance},
         true,
         false,
         core::wrap_credential_error("locked"),
         secrets_of(key_a),
         0,
         true},
        {"upload fails",
         {200, fakes::FakeSmm::default_balance},
         false,
         true,
         {ErrorKind::Rejected, "Занято"},
         secrets_of(key_b),
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The harness is shared by the cases, so a write failure left from the one before would
        // break the connect below.
        h.secrets->clear_failures();
        connect(key_a);
        // Fills the cache with a fetch made now; without a list in it, the check that the cache
        // was kept would have nothing to find.
        ASSERT_TRUE(services(true).ok());
        panel.script("balance", {c.panel});
        if (c.store_fails) h.secrets->fail(MemorySecretStore::Operation::Write, "locked");
        if (c.upload_fails) {
            // This route stays in place for the rest of the test, so the failing upload has to be
            // the last row.
            h.server.http().route("POST", "/api/v1/cloud/smm", [](const fakes::Request&) {
                return fakes::json_response(400, {{"error", "занято"}});
            });
        }
        const std::size_t before = uploads().size();
        // The server's lower-case "занято" reaches the seller as "Занято", under the kind
        // Rejected.
        EXPECT_EQ(call("smm_key_save", {{"key", key_b}}), CommandResult(c.error));
        EXPECT_EQ(stored(), c.kept);
        // Uploads are counted as a difference because the fake server keeps those of earlier rows.
        EXPECT_EQ(uploads().size() - before, c.uploads);
        EXPECT_EQ(cached(), c.cache_kept);
    }
}

TEST_F(Smm, AFailedKeyUploadIsJournalledUntilOneGoesThrough) {
    // The route's handler shares this status, so the case can switch the server between refusing
    // and accepting without a new route. It is atomic because the handler may run on another
    // thread.
    auto status = std::make_shared<std::atomic<int>>(400);
    h.server.http().route("POST", "/api/v1/cloud/smm", [status](const fakes::Request&) {
        return fakes::json_response(*status, {{"error", "занято"}});
    });
    // Filters by area and level, so entries from other parts of the app do not disturb the count.
    const auto warnings = [&] {
        std::vector<std::string> out;
        for (const auto& entry : h.app().states().get<Automation>()->local_entries()) {
            if (entry.area == JournalArea::Smm && entry.level == JournalLevel::Warn) {
                out.push_back(entry.message);
            }
        }
        return out;
    };
    EXPECT_FALSE(call("smm_key_save", {{"key", key_a}}).ok());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_TRUE(warnings()[0].starts_with(
        "Ключ изменён только на этом компьютере, сервер его не получил: "))
        << warnings()[0];
    EXPECT_FALSE(call("smm_key_save", {{"key", key_a}}).ok());
    // The same failure again adds no second warning while the first one still stands.
    EXPECT_EQ(warnings().size(), 1u);
    *status = 200;
    ASSERT_TRUE(call("smm_key_save", {{"key", key_a}}).ok());
    *status = 400;
    EXPECT_FALSE(call("smm_key_save", {{"key", key_a}}).ok());
    // The accepted upload in between ended the earlier trouble, so this failure is written anew
    // and the total becomes two.
    EXPECT_EQ(warnings().size(), 2u);
}

TEST_F(Smm, ForgetDeletesClearsUploadsNullAndAnswersTheStatus) {
    const nlohmann::json status = {{"key", false}, {"orders", nlohmann::json::array()}};
    h.server.script_command("smm.status", {1, false, status, std::nullopt, false});
    // The second round starts with no entry and still succeeds: deleting what is not there is no
    // error, and the server is told null again.
    for (const bool had_key : {true, false}) {
        SCOPED_TRACE(had_key);
        if (had_key) {
            connect(key_a);
            // Puts a list in the cache, so that finding it empty after the forget means something.
            ASSERT_TRUE(services().ok());
        }
        EXPECT_EQ(call("smm_key_forget"), CommandResult(JsonValue(status)));
        EXPECT_EQ(stored(), std::nullopt);
        EXPECT_FALSE(cached());
        EXPECT_EQ(uploads().back(), (nlohmann::json{{"value", nullptr}}));
        // The status is asked for with an empty object as its arguments, not with null.
        EXPECT_EQ(commands().back(),
                  (nlohmann::json{{"name", "smm.status"}, {"args", nlohmann::json::object()}}));
    }

    // The status action fails: the entry stays deleted and the server was told.
    connect(key_a);
    h.server.script_command(
        "smm.status",
        {0, false, nullptr, nlohmann::json{{"kind", "offline"}, {"message", "нет связи"}}, false});
    // The server's "offline" keeps its own kind on the desktop, and the command fails although the
    // deletion and the upload before it went through.
    EXPECT_EQ(call("smm_key_forget"), CommandResult(AppError{ErrorKind::Offline, "Нет связи"}));
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(uploads().back(), (nlohmann::json{{"value", nullptr}}));

    // A store that cannot delete stops it before anything is cleared or sent.
    connect(key_a);
    // The forget above emptied the cache, so this fills it again for the check at the end.
    ASSERT_TRUE(services().ok());
    h.secrets->fail(MemorySecretStore::Operation::Remove, "locked");
    const std::size_t before = uploads().size();
    EXPECT_EQ(call("smm_key_forget"), CommandResult(core::wrap_credential_error("locked")));
    EXPECT_EQ(uploads().size(), before);
    // The list is still there because the removal comes before the clearing, and a failed removal
    // ends the command.
    EXPECT_TRUE(cached());
}

// Follows one catalogue through its life on the harness clock: fetched, served as a copy, kept
// through a failed refresh, expired, and replaced by an empty list.
TEST_F(Smm, CatalogueIsMappedAndKeptForHalfAnHour) {
    connect(key_a);
    const CommandResult first = services();
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_EQ(first->size(), 2u);  // the service without an id is left out
    EXPECT_EQ((*first)[0]["id"], 101);
    EXPECT_EQ((*first)[0]["rate"], 0.35);
    EXPECT_EQ((*first)[0]["link"]["ru"], "ссылку на канал в YouTube");
    EXPECT_EQ((*first)[0]["link"]["en"], "the link to your channel on YouTube");
    EXPECT_EQ((*first)[1]["id"], 202);
    EXPECT_EQ((*first)[1]["cancel"], true);
    EXPECT_EQ(panel.forms().back(), (fakes::FormPairs{{"key", key_a}, {"action", "services"}}));
    EXPECT_EQ(panel.count("services"), 1u);

    // Ten minutes on: the copy, with neither the store nor the panel asked.
    h.clock().advance(minutes(10));
    // Remembers the count of store calls, so an unchanged number after the next call shows that
    // the key was not read either.
    const std::size_t store_calls = h.secrets->calls();
    EXPECT_EQ(services(), first);
    EXPECT_EQ(h.secrets->calls(), store_calls);
    EXPECT_EQ(panel.count("services"), 1u);

    // `fresh` always asks; a failure then leaves the list in place.
    panel.script("services", {{200, R"({"error":"Incorrect request"})"}});
    EXPECT_EQ(services(true),
              CommandResult(AppError{ErrorKind::Rejected, "Twiboost: Incorrect request"}));
    EXPECT_EQ(services(), first);
    // Two requests so far: the first fetch and the refused refresh. The plain call after it was
    // served from the cache.
    EXPECT_EQ(panel.count("services"), 2u);

    // Thirty minutes after the fetch the panel is asked again, and its failure shows.
    h.clock().advance(minutes(20));
    // Ten and twenty minutes make exactly 1800 seconds, where the list no longer counts as fresh.
    // The scripted refusal is still in force, and an expired list is not used in its place.
    EXPECT_EQ(services().error().kind, ErrorKind::Rejected);
    EXPECT_EQ(panel.count("services"), 3u);

    // An answer that is not a list is an empty catalogue, and that is kept too.
    panel.script("services", {{200, R"({"services":[]})"}});
    EXPECT_EQ(services(), CommandResult(JsonValue::array()));
    EXPECT_EQ(services(), CommandResult(JsonValue::array()));
    // The fourth request brought the empty list; the call after it came from the cache, so an
    // empty catalogue is not taken for a missing one.
    EXPECT_EQ(panel.count("services"), 4u);
}

// The cache does not record which key fetched its list, so both commands that change the key have
// to empty it.
TEST_F(Smm, SavingOrForgettingTheKeyEmptiesTheCatalogue) {
    connect(key_a);
    ASSERT_TRUE(services().ok());
    ASSERT_TRUE(call("smm_key_save", {{"key", key_b}}).ok());
    ASSERT_TRUE(services().ok());
    // The last request carries key_b, which shows that the catalogue was fetched anew with the
    // saved key and not answered from key_a's list.
    EXPECT_EQ(panel.forms().back(), (fakes::FormPairs{{"key", key_b}, {"action", "services"}}));
    EXPECT_EQ(panel.count("services"), 2u);

    h.server.script_command("smm.status", {0, false, nullptr, std::nullopt, false});
    ASSERT_TRUE(call("smm_key_forget").ok());
    const std::size_t store_calls = h.secrets->calls();
    EXPECT_EQ(services(), CommandResult(no_local_key));
    // A grown count of store calls shows that the command went past the cache and looked for the
    // key; a list left behind would have been answered without that.
    EXPECT_GT(h.secrets->calls(), store_calls);
    EXPECT_EQ(panel.count("services"), 2u);
}

// Seven ways for the local key to be unusable, from a missing entry to a key that is too short,
// give the seller one and the same message.
TEST_F(Smm, NoUsableLocalKeyNamesWhereTheCatalogueOpens) {
    const struct {
        const char* name;
        std::optional<std::string> entry;
        bool store_fails;
    } cases[] = {
        {"no entry", std::nullopt, false},
        {"store fails", secrets_of(key_a), true},
        {"not JSON", "KEY", false},
        {"no apiKey", R"({"api_key":"KEY-aaaaaaaaaaaa_1"})", false},
        {"null apiKey", R"({"apiKey":null})", false},
        {"empty apiKey", R"({"apiKey":""})", false},
        {"key fails the check", R"({"apiKey":"short"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.secrets->clear_failures();
        // Overwrites the entry of the row before. The row without an entry writes an empty text
        // first, so the removal below has something to delete.
        ASSERT_TRUE(h.secrets->write("smm-secrets", c.entry.value_or("")).ok());
        if (!c.entry) {
            ASSERT_TRUE(h.secrets->remove("smm-secrets").ok());
        }
        // Set after the entry is written and lifted at the start of the next row, so it affects
        // nothing but this row's read.
        if (c.store_fails) h.secrets->fail(MemorySecretStore::Operation::Read, "locked");
        EXPECT_EQ(services(true), CommandResult(no_local_key));
    }
    // Even the key that fails the form check was stopped while the client was being built, before
    // a request went out.
    EXPECT_TRUE(panel.forms().empty());
}

// Runs each command as the owner and then as a team member. Blank and padded order ids must arrive
// as they were given, because the desktop neither trims nor judges them.
TEST_F(Smm, ForwardedCommandsSendTheirArgumentsUnchanged) {
    const struct {
        const char* command;
        const char* action;
        JsonValue args;
        nlohmann::json sent;
        bool owner_only;
    } cases[] = {
        {"smm_retry", "smm.retry", {{"orderId", " A1 "}}, {{"orderId", " A1 "}}, false},
        {"smm_stop", "smm.stop", {{"orderId", ""}}, {{"orderId", ""}}, false},
        {"smm_attach",
         "smm.attach",
         {{"orderId", "A1"}, {"panelOrder", 123456789}},
         {{"orderId", "A1"}, {"panelOrder", 123456789}},
         false},
        {"smm_resolve", "smm.resolve", {{"orderId", "A1"}}, {{"orderId", "A1"}}, false},
        {"smm_refund", "smm.refund", {{"orderId", "A1"}}, {{"orderId", "A1"}}, true},
        {"smm_balance", "smm.balance", {}, nlohmann::json::object(), false},
        {"smm_status", "smm.status", {}, nlohmann::json::object(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The answer holds the command's own name, so a reply meant for another row would not
        // match.
        h.server.script_command(c.action, {0, false, {{"answer", c.command}}, std::nullopt, false});
        h.set_session(ServerSession{"test-token", 42, false, nullptr});
        EXPECT_EQ(call(c.command, c.args), CommandResult(JsonValue{{"answer", c.command}}));
        // As text, so a panel number sent as a float would show.
        EXPECT_EQ(commands().back().dump(),
                  (nlohmann::json{{"name", c.action}, {"args", c.sent}}).dump());
        h.set_session(member_session);
        const std::size_t sent = commands().size();
        const CommandResult as_member = call(c.command, c.args);
        if (c.owner_only) {
            // Of these commands the refund alone is kept from members, and the unchanged count
            // shows that the desktop refused it without asking the server.
            EXPECT_EQ(as_member, CommandResult(owner_only));
            EXPECT_EQ(commands().size(), sent);
        } else {
            EXPECT_TRUE(as_member.ok());
            EXPECT_EQ(commands().size(), sent + 1);
        }
    }
    // A failure kind the desktop does not keep arrives as "rejected" with the server's text.
    h.set_session(ServerSession{"test-token", 42, false, nullptr});
    h.server.script_command(
        "smm.stop", {0, false, nullptr,
                     nlohmann::json{{"kind", "panel"}, {"message", "заказ уже отменён"}}, false});
    // The text keeps its wording but gains a capital first letter on the way to the seller.
    EXPECT_EQ(call("smm_stop", {{"orderId", "A1"}}),
              CommandResult(AppError{ErrorKind::Rejected, "Заказ уже отменён"}));
}

TEST_F(Smm, MistypedPanelOrdersAreRefusedBeforeAnythingIsSent) {
    // The order number is given as text, as a fraction, as a negative and not at all; in the last
    // row it is good and the order id has the wrong type.
    const JsonValue cases[] = {
        {{"orderId", "A1"}, {"panelOrder", "123456789"}},
        {{"orderId", "A1"}, {"panelOrder", 12.5}},
        {{"orderId", "A1"}, {"panelOrder", -1}},
        {{"orderId", "A1"}},
        {{"orderId", 7}, {"panelOrder", 1}},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.dump());
        // Built by hand to run the argument check alone, without the handler, so the refusal can
        // come from nowhere but the command's declared row.
        const CommandContext ctx("smm_attach", find_command_spec("smm_attach"),
                                 CallBody{false, args, {}}, {}, "main", h.app().states(),
                                 h.app().events());
        const auto refusal = ctx.check_row();
        ASSERT_TRUE(refusal);
        // The refusal names the command, so the reader can tell which call had the bad arguments.
        EXPECT_NE(refusal->find("smm_attach"), std::string::npos) << *refusal;
    }
    EXPECT_TRUE(commands().empty());
}

TEST_F(Smm, OpenChoosesThePageAndUsesTheLinkOpener) {
    std::vector<std::string> opened;
    std::optional<std::string> fails;
    // Stands in for the system's opener, so no browser starts. It records the address, or fails
    // once the text below is set; it holds both locals by reference, so setting that text later
    // takes effect.
    h.app().seams().open_link = [&](std::string_view url) -> core::Result<void, std::string> {
        if (fails) return *fails;
        opened.emplace_back(url);
        return {};
    };
    const struct {
        const char* page;
        const char* url;
    } cases[] = {
        {"api", "https://smmpanel.pro/developer"},
        {"API", "https://smmpanel.pro/"},
        {"site", "https://smmpanel.pro/"},
        {"", "https://smmpanel.pro/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // A command that returns nothing is answered as JSON null.
        EXPECT_EQ(call("smm_open", {{"page", c.page}}), CommandResult(JsonValue(nullptr)));
        // Guards the next line, since back() on an empty vector is undefined.
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), c.url);
    }
    fails = "no browser";
    // The opener's plain text becomes an Internal error with a capital first letter.
    EXPECT_EQ(call("smm_open", {{"page", "api"}}),
              CommandResult(AppError{ErrorKind::Internal, "No browser"}));
}

}  // namespace
}  // namespace zl::app::testing
