/*
 * Runs the withdraw_execute command against a fake marketplace and checks what it refuses, what it
 * posts and what it records. A call first compares the request with the saved details and turns
 * away amounts under a cent, then checks the available balance, posts a preview form and only
 * after that the real send. The tests stop it at one of these stages and look at the requests and
 * records left behind. Details have to be saved before the call, or there is nothing for the
 * request to match. Table cases each build a new harness, because a sent withdrawal lowers the
 * balance and leaves a notice and a journal entry.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <memory>

#include "core/json_value.hpp"
#include "desktop/context/tests/virtual_run.hpp"
#include "desktop/money/tests/withdraw_fixture.hpp"
#include "zuvelo/page_cache.hpp"

namespace zl::app::testing {
namespace {

using core::ErrorKind;
using namespace std::chrono_literals;

// At namespace scope, so the small lambdas in the tables below can use it without capturing
// anything.
const std::string card = "2200****1234";

// Builds the arguments the interface would send for these details. A missing bank is written as
// null and not left out; a test that needs the key absent erases it afterwards.
JsonValue request_of(const autopilot::Withdraw& details, double amount) {
    return {{"request",
             {{"currency", details.currency},
              {"channel", details.channel},
              {"wallet", details.wallet},
              {"bank", core::json_or_null(details.bank)},
              {"amount", amount}}}};
}

// The outcome of one execution: "sent <amount_int>" or the refusal's text.
std::string execute(WithdrawHarness& h, const JsonValue& args) {
    // A success and a refusal both become one string, so a table can hold either outcome in the
    // same column. The amount is the text of the answer, which can be lower than the number asked
    // for.
    const auto answer = h.call("withdraw_execute", args);
    if (!answer.ok()) return answer.error().message;
    return "sent " + (*answer)["amount"].get<std::string>();
}

TEST(WithdrawExecute, GoesOnlyToTheSavedDetails) {
    const auto saved_card = WithdrawHarness::details("card_rub", card);
    const auto saved_fps = WithdrawHarness::details("fps", "+79990000000", "b1");
    // Builds a matching request first and then spoils one field, so that field is the only
    // possible reason for a refusal. The details come in by value and the saved ones stay as they
    // are.
    const auto changed = [](autopilot::Withdraw details, auto change) {
        JsonValue args = request_of(details, 100);
        change(args["request"]);
        return args;
    };
    const std::string refused = "Реквизиты изменились, подготовьте вывод заново";
    // The comparison is exact: no blanks are trimmed, no case is folded, and an empty bank is not
    // the same as none. The one allowance is that a missing bank key is read as null.
    const struct {
        const char* name;
        autopilot::Withdraw saved;
        JsonValue args;
        std::string outcome;
    } cases[] = {
        {"the same details", saved_card, request_of(saved_card, 100), "sent 100"},
        {"no bank key reads as null", saved_card,
         changed(saved_card, [](JsonValue& r) { r.erase("bank"); }), "sent 100"},
        {"an empty bank against null", saved_card,
         changed(saved_card, [](JsonValue& r) { r["bank"] = ""; }), refused},
        {"a null bank against a bank", saved_fps,
         changed(saved_fps, [](JsonValue& r) { r["bank"] = nullptr; }), refused},
        {"a trailing blank in the wallet", saved_card,
         changed(saved_card, [](JsonValue& r) { r["wallet"] = card + " "; }), refused},
        {"the currency in capitals", saved_card,
         changed(saved_card, [](JsonValue& r) { r["currency"] = "RUB"; }), refused},
        {"another method", saved_card,
         changed(saved_card, [](JsonValue& r) { r["channel"] = "fps"; }), refused},
    };
    for (const auto& c : cases) {
        WithdrawHarness h;
        h.save_details(c.saved);
        EXPECT_EQ(execute(h, c.args), c.outcome) << c.name;
        if (c.outcome != "sent 100") {
            // The details are compared before the marketplace is asked anything, so a request that
            // does not match leaves no trace in the log, the notices or the journal.
            EXPECT_TRUE(h.market.log().empty()) << c.name;
            h.expect_nothing_recorded();
        }
    }
}

TEST(WithdrawExecute, AMalformedRequestIsTheBridgesRefusal) {
    WithdrawHarness h;
    const auto details = WithdrawHarness::details("card_rub", card);
    h.save_details(details);
    JsonValue args = request_of(details, 100);
    args["request"].erase("amount");
    // Arguments that cannot be decoded do not come back as an error answer. The call throws before
    // the command runs, so reaching the line after it is itself a failure.
    try {
        (void)h.call("withdraw_execute", args);
        ADD_FAILURE() << "the call ran";
    } catch (const BridgeRefusal& refusal) {
        EXPECT_EQ(refusal.text(),
                  "invalid args `request` for command `withdraw_execute`: missing field `amount`");
    }
    EXPECT_TRUE(h.market.log().empty());
}

TEST(WithdrawExecute, AmountMustBeAboveZeroAndWithinTheAvailable) {
    const std::string refused = "Сумма больше доступного к выводу";
    // The limit is what can be withdrawn now, not the total: 1200 passes, 1200.01 is a cent too
    // much, and 1500 is refused although it is below the total of 1500.5.
    const struct {
        double amount;
        std::string outcome;
    } cases[] = {
        {1200, "sent 1200"},  // all of the 1200 available (the total is 1500.5)
        {1200.01, refused},  {1500, refused}, {0, refused}, {-5, refused},
    };
    for (const auto& c : cases) {
        WithdrawHarness h;
        const auto details = WithdrawHarness::details("card_rub", card);
        h.save_details(details);
        EXPECT_EQ(execute(h, request_of(details, c.amount)), c.outcome) << c.amount;
        if (c.outcome == refused) {
            // Only the withdrawal forms are counted, not the whole log, because the available
            // amount has to be read from the marketplace before it can be compared.
            EXPECT_EQ(h.market.count("/withdraw/withdraw"), 0u) << c.amount;
            // A refused call changes nothing, so the same request can be made again to look at the
            // kind of the error.
            EXPECT_EQ(refusal(h.call("withdraw_execute", request_of(details, c.amount))).first,
                      ErrorKind::Invalid);
        }
    }
}

TEST(WithdrawExecute, LessThanACentIsRefusedBeforeAnyRequest) {
    const std::string refused = "Сумма больше доступного к выводу";
    // The amount is cut down to whole cents first: 0.009 becomes 0 and is refused, while 0.011
    // becomes 0.01 and is sent.
    const struct {
        double amount;
        std::string outcome;
    } cases[] = {
        {0.004, refused},
        {0.009, refused},
        {0.01, "sent 0.01"},
        {0.011, "sent 0.01"},
    };
    for (const auto& c : cases) {
        WithdrawHarness h;
        const auto details = WithdrawHarness::details("card_rub", card);
        h.save_details(details);
        // An empty figure in the preview leaves the fee check with nothing to compare, so the
        // outcome here depends on the amount alone.
        h.desk().set_receive_text("");
        EXPECT_EQ(execute(h, request_of(details, c.amount)), c.outcome) << c.amount;
        if (c.outcome == refused) {
            // Unlike an amount above the balance, this one can be judged without the marketplace,
            // so not even a balance page is read.
            EXPECT_TRUE(h.market.log().empty()) << c.amount;
        }
    }
}

// A second execution while one runs for the account is refused before it asks anything;
// the turn comes back when the first ends.
TEST(WithdrawExecute, OneAtATimePerAccount) {
    WithdrawHarness h;
    const auto details = WithdrawHarness::details("card_rub", card);
    h.save_details(details);
    const auto args = request_of(details, 100);
    // The command is taken from the table and started by hand, because the test has to hold one
    // call half way while it makes another.
    auto entry = h.table.find("withdraw_execute");
    // Started without moving the virtual clock, so nothing gets past the pacer on its own.
    const auto start = [&] {
        auto ctx = std::make_shared<CommandContext>(
            "withdraw_execute", entry.spec, CallBody{false, args, {}}, std::vector<IpcHeader>{},
            "main", h.app().states(), h.app().events());
        // The context lives in the frame as long as the call runs.
        auto task = [](std::shared_ptr<CommandContext> held,
                       CommandTask call) -> Task<std::optional<CommandResult>> {
            auto result = co_await std::move(call);
            // The call was made from a reference to this context, so it is let go only once the
            // result is in hand.
            held.reset();
            co_return result;
        };
        auto call = (*entry.task)(*ctx);
        return boost::asio::co_spawn(h.runtime.executor(), task(ctx, std::move(call)),
                                     boost::asio::use_future);
    };
    auto first = start();
    // Parked at the pacer.
    ASSERT_TRUE(h.clock().wait_for_waiters(1, std::chrono::seconds(30)));
    // Taken after the first call has parked, so any growth of the log from here on would come from
    // the second.
    const std::size_t asked = h.market.log().size();

    auto second = start();
    // The second call finishes although the clock has not moved, which shows that it was refused
    // before it had to wait for the pacer.
    ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto refused = second.get();
    ASSERT_TRUE(refused && !refused->ok());
    EXPECT_EQ(refusal(*refused),
              std::make_pair(ErrorKind::Conflict,
                             std::string("Вывод с этого аккаунта уже отправляется")));
    EXPECT_EQ(h.market.log().size(), asked);

    // Only now does the clock move, and the first call goes through to its send. The refused call
    // has not disturbed it or taken its turn away.
    const auto sent = finish_on_virtual_clock(h.clock(), std::move(first));
    ASSERT_TRUE(sent && sent->ok());
    EXPECT_EQ(h.desk().sent().size(), 1u);
    EXPECT_EQ(execute(h, args), "sent 100");
    EXPECT_EQ(h.desk().sent().size(), 2u);
}

TEST(WithdrawExecute, StopsWhenTheFeeTakesMoreThanHalf) {
    const auto stop = [](const char* receive, const char* of) {
        return std::string("Комиссия Zuvelo съест больше половины суммы: к получению ") + receive +
               " из " + of + ". Вывод отменён, поднимите порог";
    };
    // Exactly half still passes: 50 of 100 is sent and 49.99 is not. A decimal comma is accepted,
    // and "40,00" is shown as 40. An empty figure or one that is not a number does not stop the
    // withdrawal. In the last case half of 100.129 is 50.0645, above 50.06, so it stops; half of
    // the 100.12 sent would be 50.06 and would pass.
    const struct {
        double amount;
        const char* receive;  // the preview's "amount_ext"
        std::string outcome;
    } cases[] = {
        {100, "50", "sent 100"},
        {100, "49.99", stop("49.99", "100")},
        {100, "40,00", stop("40", "100")},
        {200, "97.5", stop("97.5", "200")},
        {100, "", "sent 100"},
        {100, "бесплатно", "sent 100"},
        // Compared with the amount asked for, not the 100.12 sent.
        {100.129, "50.06", stop("50.06", "100.12")},
    };
    for (const auto& c : cases) {
        WithdrawHarness h;
        const auto details = WithdrawHarness::details("card_rub", card);
        h.save_details(details);
        h.desk().set_receive_text(c.receive);
        EXPECT_EQ(execute(h, request_of(details, c.amount)), c.outcome)
            << c.amount << " " << c.receive;
        if (!c.outcome.starts_with("sent")) {
            // The fee is known only from the preview, so one post is needed to find out. The
            // balance stays whole, as no send follows.
            EXPECT_EQ(h.market.count("/withdraw/withdraw"), 1u) << "only the preview";
            EXPECT_TRUE(h.desk().sent().empty());
            h.expect_nothing_recorded();
        }
    }
}

TEST(WithdrawExecute, SendsTheAmountFlooredToTheCent) {
    // The cut is always downwards: rounding would turn 49999.999 into 50000, more than was asked
    // for. 19.99 is here because 19.99 times 100 comes out just under 1999 in a double, and a
    // plain floor of the product would send 19.98.
    const struct {
        double amount;
        const char* sent;
    } cases[] = {
        {100.129, "100.12"},
        {123456.789, "123456.78"},
        {49999.999, "49999.99"},
        {19.99, "19.99"},
    };
    for (const auto& c : cases) {
        WithdrawHarness h;
        // The figures are in hundredths, 200000.00 both available and in total. The usual 1200
        // would refuse the larger amounts before anything is posted.
        h.set_rub(20000000, 20000000);
        const auto details = WithdrawHarness::details("card_rub", card);
        h.save_details(details);
        EXPECT_EQ(execute(h, request_of(details, c.amount)), std::string("sent ") + c.sent);
        const auto posts = h.forms("/withdraw/withdraw");
        ASSERT_EQ(posts.size(), 2u) << c.amount;
        // The preview and the send must carry the same text, or the fee would have been checked
        // for a different amount.
        for (const auto& form : posts) EXPECT_EQ(fakes::form_field(form, "amount_int"), c.sent);
    }
}

TEST(WithdrawExecute, TheBankGoesOnlyWithTheFasterPaymentsMethod) {
    // The form has three states: the bank's id, an empty field when the method takes a bank but
    // none is saved, and no field at all for another method. In the last case the saved bank still
    // has to match the request, though it is not posted.
    const struct {
        const char* channel;
        std::optional<std::string> bank;
        std::optional<std::string> wallet_extra;
        const char* shown_bank;  // the preview's bank name in the result
    } cases[] = {
        {"fps", "b1", "b1", "\"Банк 1\""},
        {"fps", std::nullopt, "", "null"},
        {"card_rub", "b1", std::nullopt, "null"},
    };
    for (const auto& c : cases) {
        WithdrawHarness h;
        const auto details = WithdrawHarness::details(c.channel, card, c.bank);
        h.save_details(details);
        const auto answer = h.call("withdraw_execute", request_of(details, 100));
        ASSERT_TRUE(answer.ok()) << c.channel << ": " << answer.error().message;
        // The dumped text is compared, so a null bank differs from the word in quotation marks.
        EXPECT_EQ((*answer)["bank"].dump(), c.shown_bank) << c.channel;
        const auto posts = h.forms("/withdraw/withdraw");
        ASSERT_EQ(posts.size(), 2u);
        for (const auto& form : posts) {
            EXPECT_EQ(fakes::form_field(form, "wallet_extra"), c.wallet_extra) << c.channel;
            EXPECT_EQ(fakes::form_field(form, "csrf_token"), h.market.account().csrf_token);
        }
        EXPECT_EQ(fakes::form_field(posts[0], "preview"), "1");
        EXPECT_EQ(fakes::form_field(posts[1], "preview"), "");
    }
}

TEST(WithdrawExecute, APreviewThatRefusesSendsNothing) {
    // Makes a step that replaces the withdrawal route with a fixed answer. The body is copied into
    // the handler, which runs long after this call has returned.
    const auto answer = [](std::string body) {
        return [body](WithdrawHarness& h) {
            h.market.page("POST", "/withdraw/withdraw", [body](const fakes::Request&) {
                return fakes::Response::text(200, body, "application/json");
            });
        };
    };
    // None of these is an HTTP failure: the fixed answers come with status 200 and the refusal is
    // in the body. The marketplace's own text is passed on where it gives one.
    const struct {
        const char* name;
        std::function<void(WithdrawHarness&)> arrange;
        std::string message;
    } cases[] = {
        {"two-factor protection", [](WithdrawHarness& h) { h.desk().set_twofactor(true); },
         "Zuvelo просит код двухфакторной защиты, автоматический вывод невозможен"},
        {"an error", answer(R"({"error":1,"msg":"Лимит вывода исчерпан"})"),
         "Лимит вывода исчерпан"},
        {"a redirect", answer(R"({"url":"/account/login"})"),
         "Zuvelo перенаправил на /account/login"},
    };
    for (const auto& c : cases) {
        WithdrawHarness h;
        const auto details = WithdrawHarness::details("card_rub", card);
        h.save_details(details);
        c.arrange(h);
        EXPECT_EQ(refusal(h.call("withdraw_execute", request_of(details, 100))),
                  std::make_pair(ErrorKind::Rejected, c.message))
            << c.name;
        // The one post is the preview, and its refusal ends the execution before the real send.
        EXPECT_EQ(h.market.count("/withdraw/withdraw"), 1u) << c.name;
        EXPECT_TRUE(h.desk().sent().empty());
        h.expect_nothing_recorded();
    }
}

TEST(WithdrawExecute, ARefusedSendStillDropsTheCachedBalancePages) {
    // An empty message stands for a refusal without a reason, for which the command has a text of
    // its own. Otherwise the marketplace's words are shown as they are.
    for (const std::string message : {"", "Недостаточно средств на счёте"}) {
        WithdrawHarness h;
        const auto details = WithdrawHarness::details("card_rub", card);
        h.save_details(details);
        const auto client = h.client();
        // The pages are put into the cache before the execution, so their absence afterwards means
        // they were dropped. The long maximum age keeps them from counting as too old.
        for (const char* path : {"account/balance", "account/balance?tab=2", "lots/12/"}) {
            ASSERT_TRUE(h.run(market::get_page_cached(client, path, 3600s)).ok()) << path;
        }
        h.desk().refuse_sends(message);

        EXPECT_EQ(refusal(h.call("withdraw_execute", request_of(details, 100))),
                  std::make_pair(ErrorKind::Rejected,
                                 message.empty() ? std::string("Zuvelo отклонил вывод") : message));
        // Every cached form of the balance page goes, the one with a query included, while a page
        // at another path stays. Left in place, these pages could go on showing a balance from
        // before the send.
        EXPECT_EQ(client.pages().cached_page("account/balance"), nullptr);
        EXPECT_EQ(client.pages().cached_page("account/balance?tab=2"), nullptr);
        EXPECT_NE(client.pages().cached_page("lots/12/"), nullptr);
        h.expect_nothing_recorded();
    }
}

// The notice and the journal write the marketplace's figures as the interface writes money.
TEST(WithdrawExecute, TheRecordWritesItsAmountsInRussian) {
    // Thousands are parted by a no-break space, the decimals follow a comma, and they are written
    // only when there are any: 1150.5 gives 1 150,50 and 97.00 gives 97. Without a set figure the
    // desk takes 3 percent itself, so 100 leaves 97.
    const struct {
        double amount;
        std::optional<std::string> receive;
        const char* text;
    } cases[] = {
        {1150.5, "1116.99",
         "Выведено вручную 1\u00A0150,50\u00A0₽, к получению после комиссии "
         "1\u00A0116,99\u00A0₽, на 2200****1234"},
        {100, std::nullopt,
         "Выведено вручную 100\u00A0₽, к получению после комиссии 97\u00A0₽, на 2200****1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        WithdrawHarness h;
        const auto details = WithdrawHarness::details("card_rub", card);
        h.save_details(details);
        h.desk().set_receive_text(c.receive);
        const auto answer = h.call("withdraw_execute", request_of(details, c.amount));
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        const auto notices = h.notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].body, c.text);
        ASSERT_EQ(h.journal().size(), 1u);
        // The notice and the journal carry the same text, so the wording has to be kept the same
        // in both places.
        EXPECT_EQ(h.journal()[0].message, c.text);
    }
}

TEST(WithdrawExecute, ASentWithdrawalIsRecordedOnce) {
    WithdrawHarness h;
    const auto details = WithdrawHarness::details("fps", "+79990000000", "b1");
    h.save_details(details);
    const auto answer = h.call("withdraw_execute", request_of(details, 1000));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The answer keeps the figures as text in the marketplace's form, so "970.00" has its zeros
    // here while the notice below shows 970. It is 1000 less 3 percent.
    EXPECT_EQ(answer->dump(), R"({"wallet":"+79990000000","amount":"1000","receive":"970.00",)"
                              R"("bank":"Банк 1","twofactor":false})");
    EXPECT_EQ(
        h.desk().sent(),
        (std::vector<fakes::WithdrawDesk::Sent>{{"rub", "fps", "+79990000000", "b1", "1000"}}));

    // The spaces inside the numbers and before the currency sign are no-break ones. An ordinary
    // space would look the same in a failed comparison and still not match.
    const std::string text =
        "Выведено вручную 1\u00A0000\u00A0₽, к получению после комиссии 970\u00A0₽, на "
        "+79990000000 (Банк 1)";
    const auto notices = h.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, NoticeKind::Withdraw);
    EXPECT_EQ(notices[0].title, "Вывод отправлен");
    EXPECT_EQ(notices[0].body, text);
    EXPECT_EQ(notices[0].link, "account/balance");
    const auto journal = h.journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].area, JournalArea::Withdraw);
    EXPECT_EQ(journal[0].level, JournalLevel::Success);
    EXPECT_EQ(journal[0].message, text);

    // Lowered by the amount from what the lot showed (1200 of 1500.5).
    JsonValue status = h.local_status();
    // The time comes from the virtual clock and can be compared exactly. It is then erased, so
    // that the rest of the status can be matched as one fixed text.
    EXPECT_EQ(status["checkedAt"], journal_now(h.clock()));
    status.erase("checkedAt");
    EXPECT_EQ(
        status.dump(),
        R"({"available":200.0,"total":500.5,"unit":"₽","note":"Вывод отправлен"})");
    // One change of status raises one event, and its null payload leaves the reading of the status
    // to the interface.
    EXPECT_EQ(h.count_events("automation-status"), 1u);
    for (const auto& event : h.base.main_window->received()) {
        if (event.name == "automation-status") {
            EXPECT_EQ(event.payload, "null");
        }
    }
    EXPECT_EQ(h.count_events("notice-added"), 1u);
    EXPECT_EQ(h.count_events("automation-entry"), 1u);

    // The marketplace shows the lowered balance on the next read.
    const auto options = h.call("withdraw_options");
    ASSERT_TRUE(options.ok());
    // The balance page had been read before the send, so 200 also shows that the cached copy was
    // not used again: it would still have given 1200.
    EXPECT_EQ((*options)["accounts"][0]["available"], 200.0);
}

}  // namespace
}  // namespace zl::app::testing
