// The spreadsheet and ledger commands against the fake program server: one request each
// with the exact body, the server's answer or error handed back as it came; and the
// spreadsheet link check before the shell's own.
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "desktop/cloud/sheet_commands.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app {
namespace {

using core::ErrorKind;
using testing::CloudHarness;

// Joins the fake server of CloudHarness to a command table holding the sheet and ledger commands.
// The table is a member with its own initialiser, so it is complete before the constructor body
// registers the handlers in it.
struct SheetHarness : CloudHarness {
    SheetHarness() { register_sheet_commands(table, app()); }
    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        return CloudHarness::call(table, name, std::move(args));
    }
    // Method, path and raw body of the last request the server saw.
    std::tuple<std::string, std::string, std::string> last_request() {
        const auto log = server.http().log();
        // A command that sent nothing gives three empty strings, which match no expected request,
        // so the comparison fails cleanly instead of calling back() on an empty log.
        if (log.empty()) return {};
        return {log.back().method, log.back().path, log.back().body};
    }
    // Flattens a result into a pair that EXPECT_EQ can compare. An unexpected success becomes
    // Internal with "resolved: " and the answer's JSON, so the failure output shows what came
    // back.
    std::pair<ErrorKind, std::string> refusal(const CommandResult& result) const {
        if (result.ok()) return {ErrorKind::Internal, "resolved: " + result->dump()};
        return {result.error().kind, result.error().message};
    }

    CommandTable table{command_specs()};
};

// The steps share one harness and build on each other's server state, so their order matters: the
// first sync is refused because no sheet is connected yet, and the same command after the connect
// answers with "syncs" 1.
TEST(SheetCommands, EachSendsOneRequestWithItsExactBody) {
    SheetHarness h;
    struct Step {
        const char* command;
        JsonValue args;
        // Method, path and body as text. A GET carries an empty body, while a POST without
        // arguments still carries "{}".
        std::tuple<std::string, std::string, std::string> sent;
        // Null marks a step that must be refused; the loop then expects the "not connected"
        // conflict instead of an answer.
        JsonValue answer;
    };
    // The ledger steps also count on their order: two saves give "rev" 1 and 2, and the closing
    // ledger_get must report 2. The saved body has to keep "z" before "a" as the caller gave it,
    // though the ledger read back lists "a" first.
    const std::vector<Step> steps = {
        {"sheet_get",
         JsonValue::object(),
         {"GET", "/api/v1/sheet", ""},
         {{"connected", false}, {"syncs", 0}, {"url", nullptr}}},
        {"sheet_sync", JsonValue::object(), {"POST", "/api/v1/sheet/sync", "{}"}, nullptr},
        {"sheet_connect",
         {{"key", ""}, {"url", ""}},
         {"POST", "/api/v1/sheet", R"({"key":"","url":""})"},
         {{"ok", true}, {"url", ""}}},
        {"sheet_connect",
         {{"key", " k "}, {"url", "https://docs.google.com/spreadsheets/d/1"}},
         {"POST", "/api/v1/sheet",
          R"({"key":" k ","url":"https://docs.google.com/spreadsheets/d/1"})"},
         {{"ok", true}, {"url", "https://docs.google.com/spreadsheets/d/1"}}},
        {"sheet_sync",
         JsonValue::object(),
         {"POST", "/api/v1/sheet/sync", "{}"},
         {{"ok", true}, {"syncs", 1}}},
        {"sheet_forget",
         JsonValue::object(),
         {"POST", "/api/v1/sheet/forget", "{}"},
         {{"ok", true}}},
        {"ledger_save",
         {{"ops", nullptr}},
         {"POST", "/api/v1/ledger", R"({"ops":null})"},
         {{"ok", true}, {"rev", 1}}},
        {"ledger_save",
         {{"ops", {{{"z", 1}, {"a", "x"}}}}},
         {"POST", "/api/v1/ledger", R"({"ops":[{"z":1,"a":"x"}]})"},
         {{"ok", true}, {"rev", 2}}},
        {"ledger_get",
         JsonValue::object(),
         {"GET", "/api/v1/ledger", ""},
         {{"ops", {{{"a", "x"}, {"z", 1}}}}, {"rev", 2}}},
    };
    for (const auto& step : steps) {
        // The request count runs on through all the steps, so each step checks the difference.
        // Exactly one more request rules out both a repeated send and an answer made up locally.
        const std::size_t before = h.server.http().request_count();
        auto result = h.call(step.command, step.args);
        EXPECT_EQ(h.server.http().request_count(), before + 1) << step.command;
        EXPECT_EQ(h.last_request(), step.sent) << step.command;
        if (step.answer.is_null()) {
            // Syncing before a sheet is connected: the server's refusal, as it gave it.
            EXPECT_EQ(h.refusal(result),
                      std::pair(ErrorKind::Conflict, std::string("Таблица не подключена")));
        } else {
            // An ASSERT, because the next line dereferences the result and must not run on an
            // error.
            ASSERT_TRUE(result.ok()) << step.command << ": " << result.error().message;
            EXPECT_EQ(*result, step.answer) << step.command;
        }
    }
    // An earlier step connected with the key " k ", so an empty key here shows that sheet_forget
    // took effect on the server.
    EXPECT_EQ(h.server.sheets().key(), "");
}

// Covers three outcomes in turn: a successful answer passed through, server failures turned into
// error kinds, and a call made without a session.
TEST(SheetCommands, AnswersAndErrorsComeBackUntouched) {
    SheetHarness h;
    // Key order, nesting and numbers as the server wrote them.
    const std::string odd = R"({"z":[1,2.5,{"b":null,"a":"ы"}],"a":{"y":true,"x":-3}})";
    h.server.http().route("GET", "/api/v1/ledger", [&](const fakes::Request&) {
        return fakes::Response::text(200, odd, "application/json");
    });
    auto passed = h.call("ledger_get");
    ASSERT_TRUE(passed.ok()) << passed.error().message;
    // Compares the dumped text and not the parsed values, so a change in key order, such as "a"
    // moving before "z", fails as well.
    EXPECT_EQ(passed->dump(), odd);

    struct Case {
        fakes::Response answer;
        std::pair<ErrorKind, std::string> refused;
    };
    // A 400 with a JSON error keeps the server's text with its first letter capitalised; a 502
    // with plain text becomes a Network error naming the status; a 200 that is not JSON counts as
    // Rejected, not as success.
    const std::vector<Case> cases = {
        {fakes::json_response(400, {{"error", "неверный ключ доступа"}}),
         {ErrorKind::Rejected, "Неверный ключ доступа"}},
        {fakes::Response::text(502, "bad gateway"),
         {ErrorKind::Network, "Сервер доступа недоступен (502)"}},
        {fakes::Response::text(200, "not json"),
         {ErrorKind::Rejected, "Сервер доступа ответил непонятно"}},
    };
    for (const auto& c : cases) {
        // Routed anew on each pass, before the call, so that the same command with the same
        // arguments meets the next answer.
        h.server.http().route("POST", "/api/v1/sheet", c.answer);
        EXPECT_EQ(h.refusal(h.call("sheet_connect", {{"key", "k"}, {"url", "u"}})), c.refused);
    }

    // Without a session the command has to refuse before it sends anything, hence the unchanged
    // request count below. Only the error kind is checked here, not its text.
    h.set_session(std::nullopt);
    const std::size_t before = h.server.http().request_count();
    EXPECT_EQ(h.refusal(h.call("sheet_get")).first, ErrorKind::Unauthorized);
    EXPECT_EQ(h.server.http().request_count(), before);
}

TEST(SheetOpen, OnlyTheSpreadsheetHostsThenTheShellsRules) {
    SheetHarness h;
    std::vector<std::string> opened;
    // Empty while the table of links runs, so the stub opener succeeds; it is set at the end to
    // try a failing opener.
    std::optional<std::string> opener_fails;
    // Stands in for the system's link handler. It captures by reference, so setting opener_fails
    // later changes its behaviour without installing it again.
    h.app().seams().open_link = [&](std::string_view url) -> core::Result<void, std::string> {
        opened.emplace_back(url);
        if (opener_fails) return *opener_fails;
        return {};
    };
    // The two texts tell the stages apart: this one means a link whose host is not accepted, the
    // next one a text that is not accepted as a link at all.
    const auto not_sheet =
        std::pair(ErrorKind::Invalid, std::string("Открыть можно только ссылку на Google Таблицу"));
    const auto not_link = std::pair(ErrorKind::Invalid, std::string("Неверная ссылка"));
    struct Case {
        std::string url;
        std::optional<std::pair<ErrorKind, std::string>> refused;  // none: opened
    };
    const std::vector<Case> cases = {
        {"https://docs.google.com/spreadsheets/d/1/edit#gid=0", std::nullopt},
        {"https://DOCS.Google.COM/spreadsheets/d/1", std::nullopt},
        {"https://console.cloud.google.com/apis/credentials", std::nullopt},
        {"https://www.docs.google.com/spreadsheets/d/1", not_sheet},
        {"https://docs.google.com.example.org/", not_sheet},
        {"https://docs.google.com@example.org/", not_sheet},
        {"https://example.org/?u=https://docs.google.com/", not_sheet},
        {"mailto:seller@docs.google.com", not_sheet},
        {"http://docs.google.com/spreadsheets/d/1",
         std::pair(ErrorKind::Invalid, std::string("Эту ссылку открыть нельзя"))},
        {"docs.google.com/spreadsheets/d/1", not_link},
        {"https://docs.google.com/таблица", not_link},
        {"", not_link},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the size checks below count only this link's openings.
        opened.clear();
        auto result = h.call("sheet_open", {{"url", c.url}});
        if (c.refused) {
            EXPECT_EQ(h.refusal(result), *c.refused) << c.url;
            EXPECT_TRUE(opened.empty()) << c.url;
        } else {
            ASSERT_TRUE(result.ok()) << c.url << ": " << result.error().message;
            EXPECT_TRUE(result->is_null());
            ASSERT_EQ(opened.size(), 1u) << c.url;
            // Host case is the opener's business; the host itself must be one of the two.
            const std::string seen = core::to_lower(opened[0]);
            EXPECT_TRUE(seen.starts_with("https://docs.google.com/") ||
                        seen.starts_with("https://console.cloud.google.com/"))
                << opened[0];
        }
    }

    // The opener's own text comes back as an Internal error with its first letter capitalised, "no
    // handler" becoming "No handler".
    opener_fails = "no handler for https";
    EXPECT_EQ(h.refusal(h.call("sheet_open", {{"url", "https://docs.google.com/d/1"}})),
              std::pair(ErrorKind::Internal, std::string("No handler for https")));
    EXPECT_TRUE(h.server.http().log().empty()) << "opening asks nothing of the server";
}

}  // namespace
}  // namespace zl::app
