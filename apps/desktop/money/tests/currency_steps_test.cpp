// What account_currency refuses before it asks the marketplace anything, and what lets
// it go on.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desktop/money/tests/currency_fixture.hpp"
#include "desktop/money/tests/withdraw_fixture.hpp"

namespace zl::app::testing {
namespace {

using core::ErrorKind;

const std::string unknown_currency = "Такой валюты на Zuvelo нет";
const std::string server_too_old =
    "Сначала нужно обновить сервер: на нём пока нет защиты чекера и автодемпинга при смене "
    "валюты";

// Builds just the parts of the server overview that matter here: the enabled flag at the top and
// the feature list under status.cloud. `features` is any JSON value, so a row can pass a plain
// string where a list belongs.
nlohmann::ordered_json overview_with(nlohmann::ordered_json features, bool enabled = true) {
    return {{"enabled", enabled}, {"status", {{"cloud", {{"features", std::move(features)}}}}}};
}

// The rows also fix the order of the checks: a team member asking for "RUB" is told that the owner
// sets this, not that the currency is unknown. Codes are matched exactly, without changing case or
// trimming blanks.
TEST(AccountCurrencySteps, RefusalsComeBeforeAnyMarketplaceRequest) {
    const struct {
        const char* name;
        std::function<void(CurrencyHarness&)> arrange;
        std::string code;
        ErrorKind kind;
        std::string message;
    } cases[] = {
        {"upper case", [](CurrencyHarness&) {}, "RUB", ErrorKind::Invalid, unknown_currency},
        {"a leading blank", [](CurrencyHarness&) {}, " rub", ErrorKind::Invalid, unknown_currency},
        {"empty", [](CurrencyHarness&) {}, "", ErrorKind::Invalid, unknown_currency},
        {"a server without the currency feature",
         [](CurrencyHarness& h) { h.cloud->set_overview(overview_with({"sheets"})); }, "usd",
         ErrorKind::Unavailable, server_too_old},
        {"a server whose feature list is no list",
         [](CurrencyHarness& h) { h.cloud->set_overview(overview_with("currency")); }, "usd",
         ErrorKind::Unavailable, server_too_old},
        {"a team member",
         [](CurrencyHarness& h) { h.slots().session->stored.source = SessionOrigin::Member; },
         "usd", ErrorKind::Forbidden, "Это настраивает владелец аккаунта"},
        {"a team member asking for a currency that does not exist",
         [](CurrencyHarness& h) { h.slots().session->stored.source = SessionOrigin::Member; },
         "RUB", ErrorKind::Forbidden, "Это настраивает владелец аккаунта"},
        {"signed out", [](CurrencyHarness& h) { h.slots().session.reset(); }, "usd",
         ErrorKind::Unauthorized, "Сессия не найдена"},
        {"a banned account",
         [](CurrencyHarness& h) { h.slots().session->client->set_banned(true); }, "usd",
         ErrorKind::Banned, "Zuvelo заблокировал аккаунт. Лаунчер остановил все запросы к Zuvelo"},
        {"no token in the session",
         [](CurrencyHarness& h) { h.slots().session->page->csrf_token.clear(); }, "usd",
         ErrorKind::Unauthorized, "Сессия Zuvelo ещё не готова, попробуйте через пару секунд"},
    };
    for (const auto& c : cases) {
        CurrencyHarness h;
        h.hold_settings(CurrencyHarness::priced());
        // Runs on a harness that is already signed in and holds priced settings, so each row
        // spoils a single condition.
        c.arrange(h);
        // Confirmed with an empty slot and amounts in two sections: a call that got past the
        // checks would start reading showcases, which the empty log below rules out.
        const auto answer = h.switch_to(c.code, true);
        EXPECT_EQ(refusal(answer), std::make_pair(c.kind, c.message)) << c.name;
        EXPECT_TRUE(h.market.log().empty()) << c.name;
        EXPECT_FALSE(h.pending().take()) << c.name;
        EXPECT_EQ(h.desk.currency(), "rub") << c.name;
    }
}

// The switch is stopped only when the overview says enabled is true and its list lacks "currency".
// Without an overview, with a disabled link or with "yes" in place of a boolean, no server counts
// as linked and the switch goes on.
TEST(AccountCurrencySteps, OnlyALinkedServerThatLacksTheFeatureStopsTheSwitch) {
    const struct {
        const char* name;
        std::optional<nlohmann::ordered_json> overview;
    } cases[] = {
        {"no overview yet", std::nullopt},
        {"a server that has it", overview_with({"sheets", "currency"})},
        {"a link that is not enabled", overview_with(nlohmann::ordered_json::array(), false)},
        {"enabled not a boolean", nlohmann::ordered_json{{"enabled", "yes"}}},
    };
    for (const auto& c : cases) {
        CurrencyHarness h;
        if (c.overview) h.cloud->set_overview(*c.overview);
        const auto answer = h.switch_to("usd", false);
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error().message;
        EXPECT_EQ((*answer)["state"], "confirm") << c.name;
        // One posted form shows that the marketplace really was asked.
        EXPECT_EQ(h.desk.switch_forms().size(), 1u) << c.name;
    }
}

}  // namespace
}  // namespace zl::app::testing
