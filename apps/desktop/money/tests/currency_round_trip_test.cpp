// The switch with the marketplace's confirmation round trip and what becomes of the
// settings' amounts afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/money/tests/currency_fixture.hpp"
#include "desktop/money/tests/withdraw_fixture.hpp"

namespace zl::app::testing {
namespace {

using core::ErrorKind;

const std::string switch_path = "/account/switchCurrency";

// Index of the first request to `path` in `paths`, or the size when there is none.
std::size_t first_of(const std::vector<std::string>& paths, const std::string& path) {
    // A path that was never requested gives paths.size(), which lies past every real index, so a
    // showcase nobody read cannot pass as read before the switch request.
    return static_cast<std::size_t>(std::find(paths.begin(), paths.end(), path) - paths.begin());
}

// The first call reads the showcases in roubles, posts confirmed=false and keeps the prices in the
// pending slot. The second posts confirmed=true, reads the main page for the new card and then the
// same showcases in dollars. Old and new prices of the same offers give the rate: an offer of 100
// ₽ that now costs 1.11 $ means 0.0111.
TEST(AccountCurrency, ConfirmedSecondCallConvertsWithThePricesKeptFromTheFirst) {
    CurrencyHarness h;
    h.hold_settings(CurrencyHarness::priced());

    const auto asked = h.switch_to("usd", false);
    ASSERT_TRUE(asked.ok()) << asked.error().message;
    // Comparing the dumped text also pins the key order: state, title, text is not alphabetical,
    // so the answer has to keep the order of insertion.
    EXPECT_EQ(asked->dump(),
              R"({"state":"confirm","title":"Смена валюты аккаунта",)"
              R"("text":"Цены всех ваших предложений будут пересчитаны. Продолжить?"})");
    // The sections come from the settings: 301 from the checker rule and 302 from the undercut
    // lot. The Steam section 55 has a price too but adds no showcase read. Both reads come before
    // the switch request, while the prices are still in roubles.
    EXPECT_EQ(h.paths(), (std::vector<std::string>{"/lots/301/", "/lots/302/", switch_path}));
    EXPECT_EQ(fakes::form_field(h.desk.switch_forms()[0], "confirmed"), "false");
    EXPECT_EQ(h.desk.currency(), "rub");

    h.market.clear_log();
    const auto done = h.switch_to("usd", true);
    ASSERT_TRUE(done.ok()) << done.error().message;
    // Nothing is read before the switch; the showcases after it come fresh, not from the
    // cache of the first call.
    EXPECT_EQ(h.paths(), (std::vector<std::string>{switch_path, "/", "/lots/301/", "/lots/302/"}));
    // clear_log() empties the request log but not the desk's list of forms, so the second call's
    // form is at index 1. The whole form is compared, so a missing or extra field fails as well.
    EXPECT_EQ(
        h.desk.switch_forms()[1],
        (fakes::FormPairs{
            {"cy", "usd"}, {"csrf_token", h.market.account().csrf_token}, {"confirmed", "true"}}));
    EXPECT_EQ((*done)["state"], "done");
    EXPECT_EQ((*done)["profile"]["currency"], "$");
    EXPECT_EQ((*done)["profile"]["balance"], "13,70 $");
    EXPECT_EQ((*done)["converted"]["from"], "₽");
    EXPECT_EQ((*done)["converted"]["to"], "$");
    // The rate is a computed double and gets a tolerance; the converted amounts below must match
    // exactly.
    EXPECT_NEAR((*done)["converted"]["rate"].get<double>(), 0.0111, 1e-9);
    EXPECT_EQ((*done)["note"], nullptr);

    const autopilot::Settings after = h.current();
    // Every amount is multiplied by the one rate: 1000 × 0.0111 = 11.1 here, 9000 gives 99.9 for
    // the daily budget and 500 gives 5.55 for the undercut's lower bound.
    EXPECT_EQ(after.checker.rules[0].min_price, 11.1);
    EXPECT_EQ(after.checker.rules[0].max_price, 22.2);
    EXPECT_EQ(after.checker.daily_budget, 99.9);
    EXPECT_EQ(after.dump.lots[0].min, 5.55);
    EXPECT_EQ(after.steam.sections[0].price, 3.33);
    EXPECT_EQ(after.dump.lots[0].max, 9.99);
    EXPECT_EQ(after.rent.reprice_min, 2.22);
    EXPECT_EQ(after.checker.currency, "$");
    EXPECT_EQ(after.dump.currency, "$");
    EXPECT_EQ(after.steam.currency, "$");
    // One event and one upload over both calls: the codes were already ₽, so the first call had
    // nothing to label, and the second saves the amounts together with their new codes in one go.
    EXPECT_EQ(h.count_events("settings-updated"), 1u);
    const auto uploads = h.server.bodies("POST", "/api/v1/cloud/settings");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["settings"]["checker"]["currency"], "$");
    EXPECT_EQ(uploads[0]["settings"]["checker"]["rules"][0]["minPrice"], 11.1);
    // The session shows the new card; the slot is empty.
    EXPECT_EQ(h.card()->currency, "$");
    EXPECT_FALSE(h.pending().take());
}

TEST(AccountCurrency, EmptyCodesAreLabelledAndUploadedBeforeTheFirstSwitchRequest) {
    CurrencyHarness h;
    autopilot::Settings s = CurrencyHarness::priced("");
    // The euro is neither the account's currency nor the target of the switch, so a code
    // overwritten with either would show below.
    s.dump.currency = "€";
    h.hold_settings(std::move(s));
    // Taken before the call, because the wait for the server is checked as the time that passed on
    // the harness's clock.
    const auto start = h.clock().steady_now();
    ASSERT_TRUE(h.switch_to("usd", false).ok());
    const autopilot::Settings labelled = h.current();
    EXPECT_EQ(labelled.checker.currency, "₽");
    EXPECT_EQ(labelled.dump.currency, "€") << "a code that is there stays";
    EXPECT_EQ(labelled.steam.currency, "₽");
    EXPECT_EQ(h.count_events("settings-updated"), 1u);
    const auto uploads = h.server.bodies("POST", "/api/v1/cloud/settings");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["settings"]["steam"]["currency"], "₽");
    // The server gets its moment before the marketplace is asked.
    EXPECT_GE(h.clock().steady_now() - start, std::chrono::milliseconds(1500));
}

// Cancelling throws away the prices kept by the first call. A confirmed call that finds the slot
// empty cannot rely on them, so it has to read the showcases itself before it posts the switch, or
// there would be no rouble prices to compare the dollar ones with.
TEST(AccountCurrency, CancelBetweenTheCallsMakesTheSecondSampleAgain) {
    CurrencyHarness h;
    h.hold_settings(CurrencyHarness::priced());
    // Cancelling with an empty slot is no error and gives the same null answer as a real cancel.
    EXPECT_EQ(h.call("account_currency_cancel").value(), nullptr) << "nothing pending";
    ASSERT_TRUE(h.switch_to("usd", false).ok());
    EXPECT_EQ(h.call("account_currency_cancel").value(), nullptr);
    EXPECT_FALSE(h.pending().find(h.user()));

    // Drops the first call's two reads from the count, so the four expected below all belong to
    // the confirmed call.
    h.market.clear_log();
    const auto done = h.switch_to("usd", true);
    ASSERT_TRUE(done.ok()) << done.error().message;
    const auto paths = h.paths();
    EXPECT_LT(first_of(paths, "/lots/301/"), first_of(paths, switch_path));
    EXPECT_EQ(h.section_reads(), 4u) << "two before the switch, two after";
    EXPECT_NEAR((*done)["converted"]["rate"].get<double>(), 0.0111, 1e-9);
}

// Asking for the currency the account already has is answered as done without a confirmation. No
// rate is needed, so the amounts stay and each code becomes ₽, even the undercut's €, which the
// labelling before a switch would have left alone.
TEST(AccountCurrency, SwitchToTheCurrencyTheAccountHasOnlyRelabels) {
    CurrencyHarness h;
    autopilot::Settings s = CurrencyHarness::priced("₽");
    s.dump.currency = "€";
    h.hold_settings(s);
    const auto done = h.switch_to("rub", false);
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_EQ((*done)["converted"], nullptr);
    EXPECT_EQ((*done)["note"], nullptr);
    // Index 0 puts the first read ahead of the switch request, and the total of two rules out a
    // second round after it.
    EXPECT_EQ(first_of(h.paths(), "/lots/301/"), 0u) << "sampled before, never after";
    EXPECT_EQ(h.section_reads(), 2u);
    autopilot::Settings expected = s;
    autopilot::set_settings_currency(expected, "₽");
    EXPECT_TRUE(autopilot::settings_equal(h.current(), expected));
    EXPECT_EQ(h.count_events("settings-updated"), 1u);
    // The relabelled tree is announced to the interface but not sent to the program's server.
    EXPECT_EQ(h.uploads(), 0u);
}

// The read counts cover both calls, as the log is not cleared between them. A rental lot names a
// section, so its showcase is read once before the switch, but with no amount to convert it is not
// read again afterwards. A daily budget names no section, so nothing is read and 500 stays 500.
TEST(AccountCurrency, WithoutAmountsNothingIsConverted) {
    const struct {
        const char* name;
        autopilot::Settings settings;
        std::size_t section_reads;
    } cases[] = {
        {"nothing at all", autopilot::default_settings(), 0},
        {"rental lots without a floor",
         [] {
             autopilot::Settings s = autopilot::default_settings();
             s.rent.lots.push_back(autopilot::RentLot{.lot_id = 1, .node_id = second_section});
             return s;
         }(),
         1},
        {"a daily budget alone",
         [] {
             autopilot::Settings s = autopilot::default_settings();
             s.checker.daily_budget = 500;
             return s;
         }(),
         0},
    };
    for (const auto& c : cases) {
        CurrencyHarness h;
        h.hold_settings(c.settings);
        // Noted after the tree is put in place. The same number at the end shows that the store
        // was not written at all, not even with equal settings.
        const std::uint64_t version = h.settings->version();
        ASSERT_TRUE(h.switch_to("usd", false).ok()) << c.name;
        const auto done = h.switch_to("usd", true);
        ASSERT_TRUE(done.ok()) << c.name << ": " << done.error().message;
        EXPECT_EQ((*done)["profile"]["currency"], "$") << c.name;
        EXPECT_EQ((*done)["converted"], nullptr) << c.name;
        EXPECT_EQ((*done)["note"], nullptr) << c.name;
        EXPECT_EQ(h.section_reads(), c.section_reads) << c.name;
        EXPECT_EQ(h.settings->version(), version) << c.name;
        EXPECT_TRUE(autopilot::settings_equal(h.current(), c.settings)) << c.name;
        EXPECT_EQ(h.uploads(), 0u) << c.name;
    }
}

// When the showcase gives no rate that can be relied on, the switch still succeeds and the note
// tells the seller what is left to do. The amounts keep their values and their ₽ codes; the rental
// floor is the one amount that changes, from 150 to 0. Only that change causes an upload, so the
// row without a floor expects none.
TEST(AccountCurrency, WithoutATrustedRateTheAmountsStayInTheOldCurrency) {
    const std::string note_start =
        "Не удалось точно узнать курс Zuvelo. Суммы в чекере и автодемпинге остались в "
        "₽, "
        "поэтому они ничего не покупают и не меняют цены. Пересчитайте их вручную";
    const struct {
        const char* name;
        double reprice_min;
        std::string note;
        std::size_t uploads;
    } cases[] = {
        {"a rental floor is reset", 150,
         note_start + ". Минимальную цену аренды сбросил, задайте её заново в новой валюте", 1},
        {"no rental floor", 0, note_start, 0},
    };
    for (const auto& c : cases) {
        CurrencyHarness h;
        autopilot::Settings s = CurrencyHarness::priced();
        s.rent.reprice_min = c.reprice_min;
        h.hold_settings(s);
        h.desk.set_disagreeing(true);
        ASSERT_TRUE(h.switch_to("usd", false).ok());
        const auto done = h.switch_to("usd", true);
        ASSERT_TRUE(done.ok()) << c.name << ": " << done.error().message;
        EXPECT_EQ((*done)["converted"], nullptr) << c.name;
        EXPECT_EQ((*done)["note"], c.note) << c.name;
        // The harness took its own copy of the tree, so editing `s` here only builds the
        // expectation. Comparing whole trees shows that nothing besides the floor has moved.
        s.rent.reprice_min = 0;
        EXPECT_TRUE(autopilot::settings_equal(h.current(), s)) << c.name;
        EXPECT_EQ(h.uploads(), c.uploads) << c.name;
    }
}

TEST(AccountCurrency, ARateWhoseSettingsCannotBeSavedIsReportedNotApplied) {
    CurrencyHarness h;
    const autopilot::Settings s = CurrencyHarness::priced();
    h.hold_settings(s);
    // Refuses only the converted tree.
    h.settings->set_validator([](autopilot::Settings next) -> core::Result<autopilot::Settings> {
        if (next.checker.currency == "$") {
            return core::make_app_error(ErrorKind::Invalid, "Нельзя");
        }
        return next;
    });
    ASSERT_TRUE(h.switch_to("usd", false).ok());
    const auto done = h.switch_to("usd", true);
    // The call succeeds although the save failed: the marketplace has switched by then, so the
    // failure is reported in the note instead of as an error.
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_EQ((*done)["converted"], nullptr);
    EXPECT_EQ((*done)["note"],
              "Курс узнали, но пересчитанные суммы не сохранились. Проверьте чекер и "
              "автодемпинг");
    // The whole tree stays as it was, including the rental floor of 200, which is reset only when
    // no rate was found.
    EXPECT_TRUE(autopilot::settings_equal(h.current(), s));
    EXPECT_EQ(h.count_events("settings-updated"), 0u);
    EXPECT_EQ(h.uploads(), 0u);
}

// Each row fails the switch request itself, so the account stays in roubles and the kept prices
// are dropped; a later attempt starts by sampling again. The text "ошибка" reaches the seller as
// "Ошибка", with a capital that the answer reader does not add.
TEST(AccountCurrency, ARefusalOrAFailedRequestDropsThePendingSwitch) {
    const struct {
        const char* name;
        fakes::Response answer;
        ErrorKind kind;
        std::string message;
    } cases[] = {
        {"msg with a url as a number",
         fakes::Response::text(200, R"({"msg":"ошибка","url":5})", "application/json"),
         ErrorKind::Rejected, "Ошибка"},
        {"blank error", fakes::Response::text(200, R"({"error":"  "})", "application/json"),
         ErrorKind::Rejected, "Zuvelo не подтвердил смену валюты"},
        {"not JSON", fakes::Response::text(200, "<html></html>", "text/html"), ErrorKind::Parse,
         "Не удалось разобрать страницу Zuvelo: account/switchCurrency ответил не JSON"},
        {"server error", fakes::fault_response(fakes::MarketFault::ServerError), ErrorKind::Network,
         "Zuvelo ответил кодом 503"},
    };
    for (const auto& c : cases) {
        CurrencyHarness h;
        h.hold_settings(CurrencyHarness::priced());
        ASSERT_TRUE(h.switch_to("usd", false).ok()) << c.name;
        // Set after the first call, so the prepared answer meets the confirmed request and a
        // pending switch exists for it to drop.
        h.desk.answer_next(c.answer);
        EXPECT_EQ(refusal(h.switch_to("usd", true)), std::make_pair(c.kind, c.message)) << c.name;
        EXPECT_FALSE(h.pending().find(h.user())) << c.name;
        EXPECT_EQ(h.desk.currency(), "rub") << c.name;
    }
}

TEST(AccountCurrency, AnotherAccountsPendingSwitchCountsAsNone) {
    CurrencyHarness h;
    h.hold_settings(CurrencyHarness::priced());
    // The foreign entry has its own currency, a single section and one price. Had it been taken
    // for this account's, the showcases would not be read and the wrong prices would be compared
    // after the switch.
    h.pending().put(PendingSwitch{h.user() + 1, "€", {first_section}, {{3011, 1.0}}});
    ASSERT_TRUE(h.switch_to("usd", false).ok());
    EXPECT_EQ(h.section_reads(), 2u) << "this account's sections are read";
    const auto mine = h.pending().find(h.user());
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->from, "₽");
    EXPECT_EQ(mine->sections, (std::vector<std::uint64_t>{first_section, second_section}));
    // Two sections with three offers each: the new entry replaces the foreign one and does not mix
    // with its price.
    EXPECT_EQ(mine->prices.size(), 6u);
}

// Here the switch went through and only the read of the new card failed. The rouble prices can no
// longer be fetched, so unlike after a refused request the slot has to survive, or the retry would
// have nothing to compute the rate from.
TEST(AccountCurrency, AMainPageFailureAfterTheSwitchKeepsThePricesForTheRetry) {
    CurrencyHarness h;
    h.hold_settings(CurrencyHarness::priced());
    ASSERT_TRUE(h.switch_to("usd", false).ok());
    h.desk.fail_main_page_after_switch();
    EXPECT_EQ(refusal(h.switch_to("usd", true)),
              std::make_pair(ErrorKind::Network, std::string("Zuvelo ответил кодом 503")));
    EXPECT_EQ(h.desk.currency(), "usd") << "the marketplace has switched";
    // Nothing is converted before the card is known, so the retry multiplies the amounts once:
    // 1000 becomes 11.1.
    EXPECT_TRUE(autopilot::settings_equal(h.current(), CurrencyHarness::priced()));

    // The retry is answered as switched at once and converts from roubles, with the prices
    // read before the switch.
    h.market.clear_log();
    const auto done = h.switch_to("usd", true);
    ASSERT_TRUE(done.ok()) << done.error().message;
    // The switch request comes first, which shows that the retry did not sample showcases that are
    // already in dollars.
    EXPECT_EQ(h.paths().front(), switch_path);
    EXPECT_EQ((*done)["converted"]["from"], "₽");
    EXPECT_EQ((*done)["converted"]["to"], "$");
    EXPECT_NEAR((*done)["converted"]["rate"].get<double>(), 0.0111, 1e-9);
    EXPECT_EQ(h.current().checker.rules[0].min_price, 11.1);
}

}  // namespace
}  // namespace zl::app::testing
