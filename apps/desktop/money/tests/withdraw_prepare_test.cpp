/*
 * Runs the `withdraw_prepare` command through `WithdrawHarness`, whose fake marketplace logs each
 * request, and checks one message builder directly. A test saves payout details, makes the call,
 * then compares the answer or the refusal with what was asked of the marketplace. The details must
 * be saved before the call, because the command takes its method, wallet and reserve from the
 * settings. Tables that use the harness build a new one for each row, so logged requests never
 * carry over.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/money/tests/withdraw_fixture.hpp"

namespace zl::app::testing {
namespace {

using core::ErrorKind;

// Success and refusal are folded into one string, so a single table covers both. In the first row
// 1001 cents are 10.01; a reserve of 0.005 leaves 10.005, and the row expects 10.
TEST(WithdrawPrepare, AmountIsWhatMayGoAboveTheReserveToTheCent) {
    const struct {
        const char* name;
        std::int64_t available;  // cents, as another seller's lot shows them
        std::int64_t total;
        double reserve;
        std::string outcome;  // the request's amount and "amount_int", or the refusal
    } cases[] = {
        {"10.005 above the reserve: 10, sent without decimals", 1001, 1001, 0.005, "10 10"},
        {"1.15 stays 1.15", 115, 115, 0, "1.15 1.15"},
        {"large amounts keep their cents", 12345679, 12345679, 0, "123456.79 123456.79"},
        {"and so do round ones", 9999999, 9999999, 0, "99999.99 99999.99"},
        {"less than a cent above the reserve", 10000, 10000, 99.999,
         "Нечего выводить: доступный баланс не больше остатка"},
        {"the reserve itself", 10000, 10000, 100,
         "Нечего выводить: доступный баланс не больше остатка"},
        {"money the marketplace holds", 10000, 15000, 100,
         "Нечего выводить: 50 ₽ Zuvelo пока придерживает, остальное в "
         "несгораемом "
         "остатке"},
        {"held money read to the cent", 0, 115, 0,
         "Нечего выводить: 1.15 ₽ Zuvelo пока придерживает, остальное в "
         "несгораемом "
         "остатке"},
        {"one cent held", 114, 115, 1.14,
         "Нечего выводить: 0.01 ₽ Zuvelo пока придерживает, остальное в "
         "несгораемом "
         "остатке"},
        {"nothing held", 115, 115, 1.15, "Нечего выводить: доступный баланс не больше остатка"},
        {"held cents the binary difference would lose", 110, 330, 1.1,
         "Нечего выводить: 2.2 ₽ Zuvelo пока придерживает, остальное в "
         "несгораемом "
         "остатке"},
    };
    for (const auto& c : cases) {
        WithdrawHarness h;
        h.set_rub(c.available, c.total);
        h.save_details(WithdrawHarness::details("card_rub", "2200", std::nullopt, c.reserve));
        const auto answer = h.call("withdraw_prepare");
        std::string outcome;
        if (answer.ok()) {
            // The amount is taken from both the answer and the submitted form, so a row fails if
            // they drift apart. "-" and "no single calculation" put a missing field or a repeated
            // request into the comparison, instead of indexing an empty list.
            const auto calcs = h.forms("/withdraw/calc");
            outcome = market::shortest_decimal_text((*answer)["request"]["amount"].get<double>()) +
                      " " +
                      (calcs.size() == 1 ? fakes::form_field(calcs[0], "amount_int").value_or("-")
                                         : "no single calculation");
        } else {
            EXPECT_EQ(answer.error().kind, ErrorKind::Invalid) << c.name;
            outcome = answer.error().message;
            // The balances have been read by now, but an amount that is not above zero must end
            // the command before a fee calculation is requested.
            EXPECT_EQ(h.market.count("/withdraw/calc"), 0u) << c.name;
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
}

// Calls the text builder directly, since whole cents from the harness could not express figures
// such as 12345.678. The difference is floored once: 1.15 less 0.001 is 1.149, named as 1.14,
// while 1.15 less 1.141 is 0.009 and names no held amount. A total below the available figure, 150
// of 100, names none either.
TEST(WithdrawPrepare, HeldFigureIsTheExactDifferenceFlooredToTheCent) {
    const struct {
        double available;
        double total;
        const char* held;  // nothing when the refusal names no held amount
    } cases[] = {
        {12345.678, 15825.684, "3480"},  // 3480.006, not 15825.68 - 12345.67
        // From 10,000 on, the binary difference loses the cent the figures show.
        {9999.9, 10000.1, "0.2"},
        {10000.1, 10000.3, "0.2"},    // 0.19999999999891
        {99999.99, 100000, "0.01"},   // 0.00999999999476
        {123456.7, 123456.9, "0.2"},  // 0.19999999999709
        {0.01, 10000.02, "10000.01"},
        {0, 1.15, "1.15"},
        {0.001, 1.15, "1.14"},  // 1.149
        {1.14, 1.15, "0.01"},
        {1.141, 1.15, nullptr},   // 0.009
        {1.1409, 1.15, nullptr},  // 0.0091: less than a cent held
        {100, 150, "50"},
        {1.1, 3.3, "2.2"},
        {115, 115, nullptr},
        {150, 100, nullptr},
    };
    for (const auto& c : cases) {
        // `std::to_string` prints six decimals, enough to tell the 1.141 row from the 1.1409 one
        // in a failure.
        SCOPED_TRACE(std::to_string(c.available) + " of " + std::to_string(c.total));
        const std::string expected =
            c.held ? "Нечего выводить: " + std::string(c.held) +
                         " ₽ Zuvelo пока придерживает, остальное в "
                         "несгораемом остатке"
                   : "Нечего выводить: доступный баланс не больше остатка";
        EXPECT_EQ(nothing_to_withdraw_text(c.available, c.total, "₽"), expected);
    }
}

// Follows one whole preparation: with 1200 available and a reserve of 200, 1000 may go. The dump
// is compared as text, so key names, their order, the null bank and the "1000.0" form are all
// fixed by this test.
TEST(WithdrawPrepare, AnswersTheRequestWithTheBalancesAndWhatArrives) {
    WithdrawHarness h;
    h.save_details(WithdrawHarness::details("fps", "+79990000000", std::nullopt, 200));
    const auto answer = h.call("withdraw_prepare");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // 1000 after the 3 % the fake's fee takes.
    EXPECT_EQ(
        answer->dump(),
        R"({"request":{"currency":"rub","channel":"fps","wallet":"+79990000000","bank":null,)"
        R"("amount":1000.0},"available":1200.0,"total":1500.5,"unit":"₽","receive":970.0})");
    // The calculation carries no token; the faster-payments method names its (empty) bank.
    const auto calcs = h.forms("/withdraw/calc");
    // An assertion that stops the test, because the next check indexes the first calculation.
    ASSERT_EQ(calcs.size(), 1u);
    // The form carries "1000" where the JSON answer has 1000.0, and the null bank becomes an empty
    // `wallet_extra`.
    EXPECT_EQ(calcs[0], (fakes::FormPairs{{"preview", "1"},
                                          {"currency_id", "rub"},
                                          {"ext_currency_id", "fps"},
                                          {"wallet_extra", ""},
                                          {"wallet", "+79990000000"},
                                          {"amount_int", "1000"}}));
    // Preparing may calculate but must never send.
    EXPECT_TRUE(h.forms("/withdraw/withdraw").empty());
}

// A calculation that fails, is refused or cannot be read turns `receive` into null and leaves the
// preparation successful. Blanks, no-break spaces and a decimal comma are accepted, so "1 234,50"
// reads as 1234.5.
TEST(WithdrawPrepare, ReceiveIsReadLeniently) {
    // Gives each body status 200 and a JSON content type, so even the HTML row tests how the body
    // is read.
    const auto answer = [](std::string body) {
        return fakes::Response::text(200, std::move(body), "application/json");
    };
    const struct {
        const char* name;
        fakes::Response calc;
        std::string receive;
    } cases[] = {
        {"blank and comma", answer(R"({"amount_ext":"1 234,50"})"), "1234.5"},
        {"no-break space", answer("{\"amount_ext\":\"1\u00A0234,50\"}"), "1234.5"},
        {"a number", answer(R"({"amount_ext":980.5})"), "980.5"},
        {"missing", answer(R"({"amount":"1"})"), "null"},
        {"not a number", answer(R"({"amount_ext":"≈ сто"})"), "null"},
        {"not a string or number", answer(R"({"amount_ext":[1]})"), "null"},
        {"the marketplace refuses", answer(R"({"error":1,"msg":"Ошибка"})"), "null"},
        {"not JSON", answer("<html></html>"), "null"},
        {"the request fails", fakes::fault_response(fakes::MarketFault::ServerError), "null"},
    };
    for (const auto& c : cases) {
        WithdrawHarness h;
        h.save_details(WithdrawHarness::details("card_rub", "2200"));
        // Capturing `c` by reference works because the harness and its handler end with this pass
        // of the loop.
        h.market.page("POST", "/withdraw/calc", [&](const fakes::Request&) { return c.calc; });
        const auto prepared = h.call("withdraw_prepare");
        ASSERT_TRUE(prepared.ok()) << c.name << ": " << prepared.error().message;
        EXPECT_EQ((*prepared)["receive"].dump(), c.receive) << c.name;
    }
}

// Each row leaves one of the two required values empty. The command does not look at `enabled`, so
// the empty value alone causes the refusal.
TEST(WithdrawPrepare, WithoutMethodOrDetailsNothingIsAsked) {
    for (const auto& [channel, wallet] :
         std::vector<std::pair<std::string, std::string>>{{"", "2200"}, {"card_rub", ""}}) {
        WithdrawHarness h;
        auto details = WithdrawHarness::details(channel, wallet);
        details.enabled = false;
        h.save_details(details);
        EXPECT_EQ(refusal(h.call("withdraw_prepare")),
                  std::make_pair(ErrorKind::Invalid,
                                 std::string("Сначала выберите способ вывода и реквизиты")))
            << channel << "/" << wallet;
        // The whole log must be empty, not just the calculations: the check on the saved details
        // precedes the balance page read.
        EXPECT_TRUE(h.market.log().empty());
    }
}

// Separates the two lookup failures: no account in the currency at all, and an account that lacks
// the chosen method.
TEST(WithdrawPrepare, AMethodTheMarketplaceDoesNotOfferIsRefused) {
    const struct {
        const char* currency;
        const char* channel;
        const char* message;
    } cases[] = {
        {"gbp", "card_rub", "Zuvelo не показывает счёт для вывода в этой валюте"},
        {"rub", "qiwi", "Выбранный способ вывода сейчас недоступен на Zuvelo"},
    };
    for (const auto& c : cases) {
        WithdrawHarness h;
        auto details = WithdrawHarness::details(c.channel, "2200");
        details.currency = c.currency;
        h.save_details(details);
        EXPECT_EQ(refusal(h.call("withdraw_prepare")),
                  std::make_pair(ErrorKind::Invalid, std::string(c.message)));
        // Here the balance page has to be read to find out what is offered, so only the
        // calculation is ruled out.
        EXPECT_EQ(h.market.count("/withdraw/calc"), 0u);
    }
}

}  // namespace
}  // namespace zl::app::testing
