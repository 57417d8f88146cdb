/*
 * Checks how the balance page is read and how the withdrawal commands behave against the fake
 * marketplace. The reader tests pass hand-built HTML straight to the parser and compare the
 * outcome as text, with failures turned into text too. The command tests build a WithdrawHarness,
 * arrange the Probe, saved details or queued faults, and only then call a command, because the
 * command acts on whatever state it finds. They judge it by its answer or refusal, by the Probe
 * left behind, and by the request log, which shows what was fetched and in which order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/journal/pacing.hpp"
#include "desktop/money/tests/withdraw_fixture.hpp"
#include "tools/fakes/market/fake_market.hpp"
#include "zuvelo/pacer.hpp"

namespace zl::app::testing {
namespace {

using core::ErrorKind;
using namespace std::chrono_literals;

// A balance page around a withdrawal box whose "data-data" is `data` (HTML-escaped here).
std::string box_page(std::string_view data, std::string_view form = "") {
    // The JSON in `data` is full of double quotes and would end the attribute early if it were not
    // escaped. `form` goes in as it is, so callers pass finished HTML for the extra selects.
    return "<html><body><div class=\"withdraw-box\" data-data=\"" + fakes::escape_text(data) +
           "\"><form><input name=\"csrf_token\" value=\"t1\">" + std::string(form) +
           "</form></div></body></html>";
}

// The box as the reader turns it into the interface's answer.
std::string options_of(std::string_view page) {
    // A parse failure becomes text with an "error: " prefix, so a table row can expect either an
    // answer or a failure in the same string field.
    auto parsed = market::parse_balance_page(page);
    if (!parsed) return "error: " + market::format_market_error(parsed.error());
    return core::record_to_ordered(withdraw_options_of(assemble_withdraw_page(*parsed))).dump();
}

// The expected answers are whole JSON dumps, so key order counts as well as values. In the
// currency case rub appears twice in the form, first as 1,5 and then as 2 500,25. The space is
// read as a thousands separator and the comma as the decimal point, which gives 2500.25. Text
// without a number, as for btc, gives 0.0, and so does an option without an amount, as for eur.
TEST(WithdrawPageReader, ReadsTheBoxByItsRules) {
    const struct {
        const char* name;
        std::string page;
        std::string answer;
    } cases[] = {
        {"an empty object: no accounts, the banks all the same",
         box_page("{}", R"(<select name="wallet_extra"><option value="">Банк</option>
             <option value=" b2 " class="default" data-content="<b>Т-Банк</b>  <i>СБП</i>">x</option>
             <option value="b3"> Сбер </option></select>)"),
         R"({"accounts":[],"banks":[{"id":"b2","name":"Т-Банк СБП","default":true},)"
         R"({"id":"b3","name":"Сбер","default":false}]})"},
        {"a method without its details entry keeps empty details",
         box_page(
             R"({"currencies":{"rub":{"name":"Рубли","unit":"₽","channels":[)"
             R"({"name":"Карта","extCurrency":"card","feeInfo":"3%"},{"extCurrency":"gone"}]}},)"
             R"("extCurrencies":{"card":{"walletName":"Номер","unit":"₽","wallets":["2200"]}}})"),
         R"({"accounts":[{"id":"rub","name":"Рубли","unit":"₽","available":0.0,"total":0.0,)"
         R"("channels":[{"id":"card","name":"Карта","feeInfo":"3%","unit":"₽","walletName":"Номер",)"
         R"("wallets":["2200"]},{"id":"gone","name":"","feeInfo":"","unit":"","walletName":"",)"
         R"("wallets":[]}]}],"banks":[]})"},
        {"rub, usd and eur first, the others in byte order; the later form amount counts",
         box_page(R"({"currencies":{"zzz":{},"eur":{},"usd":{},"btc":{},"rub":{}}})",
                  R"(<select name="currency_id">
                     <option value="rub" data-content='<span class="payment-value">1,5 ₽</span>'>r</option>
                     <option value="eur">no amount</option>
                     <option value="rub" data-content='<span class="payment-value"> 2 500,25 ₽ </span>'>r</option>
                     <option value="btc" data-content='<span class="payment-value">что-то</span>'>b</option>
                   </select>)"),
         R"({"accounts":[{"id":"rub","name":"","unit":"","available":2500.25,"total":2500.25,)"
         R"("channels":[]},{"id":"usd","name":"","unit":"","available":0.0,"total":0.0,"channels":[]},)"
         R"({"id":"eur","name":"","unit":"","available":0.0,"total":0.0,"channels":[]},)"
         R"({"id":"btc","name":"","unit":"","available":0.0,"total":0.0,"channels":[]},)"
         R"({"id":"zzz","name":"","unit":"","available":0.0,"total":0.0,"channels":[]}],"banks":[]})"},
        {"no box", "<html><body><div class=\"withdraw-box\"></div></body></html>",
         "error: не удалось разобрать страницу Zuvelo: на странице баланса нет формы вывода"},
        {"a method without extCurrency fails the whole page",
         box_page(R"({"currencies":{"rub":{"channels":[{"name":"Карта"}]}}})"),
         "error: не удалось разобрать страницу Zuvelo: форма вывода: missing field `extCurrency`"},
    };
    for (const auto& c : cases) {
        // Only as much of the answer as the expectation is long gets compared. For a successful
        // case this is still exact, since nothing can follow a complete JSON object; an answer
        // that is too short fails as well.
        const std::string answer = options_of(c.page);
        // The reader's own fault texts may carry a position after the quoted part.
        EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << c.name;
    }
}

TEST(WithdrawPageReader, FindsTheAccountAndMethodByteForByte) {
    // Available and total differ here, 100 and 150, so a mix-up of the two would show in the
    // outcome "₽ 100/150".
    const std::vector<WithdrawAccount> accounts{
        {"rub", "Рубли", "₽", 100, 150, {{"card", "Карта", "", "", "", {}}}}};
    // RUB and Card differ from the stored ids by letter case alone and must still miss. An unknown
    // currency and an unknown method have separate messages, so each row also shows which of the
    // two lookups failed.
    const struct {
        const char* currency;
        const char* channel;
        std::string outcome;
    } cases[] = {
        {"rub", "card", "₽ 100/150"},
        {"RUB", "card", "Zuvelo не показывает счёт для вывода в этой валюте"},
        {"rub", "Card", "Выбранный способ вывода сейчас недоступен на Zuvelo"},
        {"usd", "card", "Zuvelo не показывает счёт для вывода в этой валюте"},
    };
    for (const auto& c : cases) {
        const auto found = find_withdraw_account(accounts, c.currency, c.channel);
        // A miss carries its message as the error, so both outcomes reduce to one string.
        const std::string outcome = found ? found->unit + " " +
                                                market::format_price(found->available) + "/" +
                                                market::format_price(found->total)
                                          : found.error();
        EXPECT_EQ(outcome, c.outcome) << c.currency << " " << c.channel;
    }
}

// A showcase row of an offer by `seller`.
std::string showcase_row(std::uint64_t offer, std::uint64_t seller) {
    // The offer id appears in both the link and data-offer, and the seller's id only in the
    // data-href of the user name. That last one is what lets a row count as the account's own
    // offer.
    const std::string id = std::to_string(offer);
    return "<a class=\"tc-item\" href=\"/lots/offer?id=" + id + "\" data-offer=\"" + id +
           "\"><div class=\"tc-user\"><div class=\"media-user-name\"><span data-href=\"/users/" +
           std::to_string(seller) +
           "/\">x</span></div></div><div class=\"tc-price\" data-s=\"5\">5 <span "
           "class=\"unit\">₽</span></div></a>";
}

fakes::Response html(std::string body) {
    return fakes::Response::text(200, std::move(body), "text/html; charset=utf-8");
}

// The main page links four sections; the first three show only the seller's own offers.
void only_own_offers_in_three_sections(WithdrawHarness& h) {
    // The handlers run later, when a command requests the page and this function has already
    // returned. They therefore capture the seller's id and the section by value, not by reference.
    const auto own = h.market.account().user_id;
    // Section 201 is linked twice but must be visited once. The different sections are then 201,
    // 202, 203 and 12, and the expected requests end at 203, so the fourth is never opened.
    h.market.page("GET", "/", [](const fakes::Request&) {
        return html(
            "<html><body><a href=\"/lots/201/\">a</a><a href=\"/lots/202/\">b</a>"
            "<a href=\"/lots/201/\">a</a><a href=\"/lots/203/\">c</a><a href=\"/lots/12/\">d</a>"
            "</body></html>");
    });
    // Each section gets one offer with its own id, for example 9201 in section 201, and the
    // signed-in account as its seller. The search therefore finds nothing it may use.
    for (const int node : {201, 202, 203}) {
        h.market.page(
            "GET", "/lots/" + std::to_string(node) + "/", [own, node](const fakes::Request&) {
                return html("<div class=\"showcase\">" + showcase_row(9000 + node, own) + "</div>");
            });
    }
}

// What withdraw_options learns: the rub account's figures and the Probe afterwards.
TEST(WithdrawOptions, LearnsTheAvailableBalanceFromAnotherSellersLot) {
    // One row's lambda captures this response by reference, so it has to stay alive until the loop
    // over the cases is done.
    const fakes::Response not_found = fakes::Response::text(404, "<html>нет лота</html>");
    // `remembered` is the Probe before the call and `probe` the one expected after it. `requests`
    // is the complete log in order, so one fetch too many fails a row just as a missing one does.
    const struct {
        const char* name;
        std::optional<std::uint64_t> remembered;
        std::function<void(WithdrawHarness&)> arrange;
        std::string rub;  // "available/total", or the refusal
        std::optional<std::uint64_t> probe;
        std::vector<std::string> requests;
    } cases[] = {
        {"discovery skips the seller's own offers and remembers the lot",
         std::nullopt,
         [](WithdrawHarness&) {},
         "1200/1500.5",
         5001,
         {"/account/balance", "/", "/lots/99/", "/lots/12/", "/lots/offer?id=5001"}},
        {"the remembered lot serves alone",
         5002,
         [](WithdrawHarness&) {},
         "1200/1500.5",
         5002,
         {"/account/balance", "/lots/offer?id=5002"}},
        {"a total below the balance is raised to it",
         5001,
         [](WithdrawHarness& h) { h.set_rub(10000, 8000); },
         "100/100",
         5001,
         {"/account/balance", "/lots/offer?id=5001"}},
        {"a deleted remembered lot is forgotten and another found",
         4242,
         [&](WithdrawHarness& h) { h.market.fail_next(not_found, 1, "/lots/offer"); },
         "1200/1500.5",
         5001,
         {"/account/balance", "/lots/offer?id=4242", "/", "/lots/99/", "/lots/12/",
          "/lots/offer?id=5001"}},
        {"only own offers in three sections: the form's amount, nothing remembered",
         std::nullopt,
         only_own_offers_in_three_sections,
         "1500.5/1500.5",
         std::nullopt,
         {"/account/balance", "/", "/lots/201/", "/lots/202/", "/lots/203/"}},
        {"a failing read after the discovery keeps the new lot",
         std::nullopt,
         [](WithdrawHarness& h) {
             // The lot is remembered before it is read, so the failed read leaves 5001 in the
             // Probe. The figures fall back to the form's amount, which stands for both available
             // and total: 1500.5/1500.5.
             h.market.fail_next(fakes::MarketFault::ServerError, 1, "/lots/offer");
         },
         "1500.5/1500.5",
         5001,
         {"/account/balance", "/", "/lots/99/", "/lots/12/", "/lots/offer?id=5001"}},
        {"the marketplace's rate limit on the lot fails the command",
         5001,
         [](WithdrawHarness& h) {
             // Unlike a server error, a rate limit gives no fallback to the form's amount: the
             // whole command is refused. The remembered lot stays, as the limit says nothing about
             // whether the lot still exists.
             h.market.fail_next(fakes::MarketFault::RateLimit, 1, "/lots/offer");
         },
         "network: Zuvelo просит подождать: слишком много запросов",
         5001,
         {"/account/balance", "/lots/offer?id=5001"}},
    };
    for (const auto& c : cases) {
        // A new harness for each case keeps the log, the Probe and unused faults of one case out
        // of the next.
        WithdrawHarness h;
        if (c.remembered) probe_of(h.app()).store(c.remembered);
        c.arrange(h);
        const auto answer = h.call("withdraw_options");
        std::string rub;
        if (!answer.ok()) {
            rub = (answer.error().kind == ErrorKind::Network ? "network: " : "other: ") +
                  answer.error().message;
        } else {
            // If the answer holds no rub account, `rub` stays empty and the comparison below
            // fails, so a missing account cannot pass unnoticed.
            for (const auto& account : (*answer)["accounts"]) {
                if (account["id"] != "rub") continue;
                rub = market::format_price(account["available"].get<double>()) + "/" +
                      market::format_price(account["total"].get<double>());
            }
        }
        EXPECT_EQ(rub, c.rub) << c.name;
        // The Probe and the log are checked after refusals too, since a failing command must also
        // leave the right lot behind.
        EXPECT_EQ(h.probe(), c.probe) << c.name;
        EXPECT_EQ(h.paths(), c.requests) << c.name;
    }
}

TEST(WithdrawOptions, ListsTheAccountsInOrderWithoutTheToken) {
    WithdrawHarness h;
    const auto answer = h.call("withdraw_options");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    std::vector<std::string> summary;
    // Each account becomes one line, so a single comparison covers the order of accounts, the
    // unit, the available amount and the methods. An empty wallet name shows as empty brackets, as
    // in card_eur().
    for (const auto& account : (*answer)["accounts"]) {
        std::string line = account["id"].get<std::string>() + " " +
                           account["unit"].get<std::string>() + " " +
                           market::format_price(account["available"].get<double>()) + ":";
        for (const auto& channel : account["channels"]) {
            line += " " + channel["id"].get<std::string>() + "(" +
                    channel["walletName"].get<std::string>() + ")";
        }
        summary.push_back(line);
    }
    // usd from the lot, eur only in the form.
    EXPECT_EQ(summary, (std::vector<std::string>{
                           "rub ₽ 1200: card_rub(Номер карты) fps(Телефон)",
                           "usd $ 3: usdt_trc(Адрес кошелька)", "eur € 25.5: card_eur()"}));
    EXPECT_EQ(
        (*answer)["banks"].dump(),
        R"([{"id":"b1","name":"Банк 1","default":false},{"id":"b2","name":"Т-Банк СБП","default":true}])");
    // The search runs over the whole dumped answer, so the token would be found in any field,
    // however deeply nested.
    EXPECT_EQ(answer->dump().find(h.market.account().csrf_token), std::string::npos);
}

TEST(WithdrawOptions, TheMainPageOfADiscoveryIsReusedForFiveMinutes) {
    WithdrawHarness h;
    // Clearing the Probe forces a new discovery on each call; with a remembered lot the main page
    // would not be needed at all and its count would prove nothing.
    const auto discover = [&] {
        probe_of(h.app()).store(std::nullopt);
        ASSERT_TRUE(h.call("withdraw_options").ok());
    };
    discover();
    discover();
    EXPECT_EQ(h.market.count("/"), 1u);
    // By the third discovery the kept main page is at least 300 seconds old, so it has to be
    // fetched again and the count goes from 1 to 2.
    h.clock().advance(300s);
    discover();
    EXPECT_EQ(h.market.count("/"), 2u);
    // The balance page itself is read afresh every time.
    EXPECT_EQ(h.market.count("/account/balance"), 3u);
}

// The withdrawal's requests queue with every other bulk marketplace request of the program.
TEST(WithdrawCommands, RequestsWaitTheirTurnAtTheSharedPacer) {
    WithdrawHarness h;
    const auto details = WithdrawHarness::details("card_rub", "2200");
    h.save_details(details);
    const auto start = h.clock().steady_now();
    // The hold-back must be in place before the command runs, and `start` is taken before it, so
    // the full 60 seconds fall within the measured span.
    h.run(hold_back_requests(h.app(), 60s));
    // Failing the very first request ends the command there, which leaves exactly one request
    // whose timing can be judged.
    h.market.fail_next(fakes::MarketFault::ServerError, 1, "/account/balance");
    EXPECT_EQ(refusal(h.call("withdraw_prepare")).first, ErrorKind::Network);
    // The one request went only after the hold-back.
    EXPECT_EQ(h.paths(), std::vector<std::string>{"/account/balance"});
    EXPECT_GE(h.clock().steady_now() - start, 60s);
    // The elapsed time alone would not show who did the waiting. The pacer's own record of its
    // last request ties the delay to the pacer held by Automation.
    const auto slot = h.app().states().get<Automation>()->pacer().snapshot().last_request;
    ASSERT_TRUE(slot.has_value());
    EXPECT_GE(*slot - start, 60s);
}

TEST(WithdrawCommands, ATeamMemberIsRefusedBeforeAnyRequest) {
    WithdrawHarness h(SessionOrigin::Member);
    h.save_details(WithdrawHarness::details("card_rub", "2200"));
    // withdraw_execute gets a complete request, so its refusal comes from the member's role and
    // not from missing arguments.
    const JsonValue request{{"request",
                             {{"currency", "rub"},
                              {"channel", "card_rub"},
                              {"wallet", "2200"},
                              {"bank", nullptr},
                              {"amount", 10}}}};
    for (const auto& [name, args] :
         std::vector<std::pair<std::string, JsonValue>>{{"withdraw_options", JsonValue::object()},
                                                        {"withdraw_prepare", JsonValue::object()},
                                                        {"withdraw_execute", request}}) {
        EXPECT_EQ(
            refusal(h.call(name, args)),
            std::make_pair(ErrorKind::Forbidden, std::string("Это настраивает владелец аккаунта")))
            << name;
    }
    // One harness serves all three commands, so an empty log here covers each of them.
    EXPECT_TRUE(h.market.log().empty());
}

TEST(WithdrawCommands, SignedOutIsNoSession) {
    WithdrawHarness h;
    // The harness starts out signed in, so the session is dropped by hand. The details are still
    // saved, which leaves the missing session as the reason for the refusal.
    h.slots().session.reset();
    h.save_details(WithdrawHarness::details("card_rub", "2200"));
    for (const char* name : {"withdraw_options", "withdraw_prepare"}) {
        EXPECT_EQ(refusal(h.call(name)),
                  std::make_pair(ErrorKind::Unauthorized, std::string("Сессия не найдена")))
            << name;
    }
    EXPECT_TRUE(h.market.log().empty());
}

}  // namespace
}  // namespace zl::app::testing
