/*
 * Runs the trading calls of the client against the fake market: saving offers, fees and images,
 * chats, orders, withdrawals, exports, offer pages and the balance. A test usually drives a call
 * to its end with run, compares the parsed result and then looks in the market's log for what was
 * really sent. The log, the client's page cache and the hand-moved clock keep their state through
 * a test, so request counts and last bodies depend on the calls made before them. Each test starts
 * with a fixture of its own.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "html/document.hpp"
#include "tools/fakes/market/pages_trade.hpp"
#include "zuvelo/balances.hpp"
#include "zuvelo/chats.hpp"
#include "zuvelo/checkout.hpp"
#include "zuvelo/export_zip.hpp"
#include "zuvelo/finance.hpp"
#include "zuvelo/offer_page.hpp"
#include "zuvelo/orders.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/save.hpp"
#include "zuvelo/tests/market_fixture.hpp"
#include "zuvelo/withdraw.hpp"

namespace zl::market {
namespace {

class TradeFake : public testing::MarketFixture {
  protected:
    // Member initialisers run after the base fixture is constructed, so session_client can use
    // what the base holds. They also run before SetUp, so nothing prepared there would be ready
    // yet.
    MarketClient client = session_client();

    // Walks the whole log and lets later matches overwrite earlier ones, so the latest request to
    // the path wins. A path that was not requested gives an empty string, in which a search for
    // unwanted text succeeds trivially; pair such a check with one for text that must be there.
    std::string last_body(std::string_view path) {
        std::string body;
        for (const auto& request : market.log()) {
            if (request.path == path) body = request.body;
        }
        return body;
    }

    // The price is taken as text, so a test can also send an empty one or one that the save will
    // alter.
    FormFields editor_values(const std::string& price) {
        return {{"csrf_token", market.account().csrf_token},
                {"offer_id", "15"},
                {"node_id", "210"},
                {"price", price}};
    }
};

TEST_F(TradeFake, SaveAppliesTheRuleAndDropsCachedPages) {
    // Set by hand because this test saves without loading an editor page first.
    client.currency_sign().set("₽");
    auto stored = std::make_shared<const std::string>("x");
    const auto now = clock.steady_now();
    // The pages are stored for an hour and the clock stands still in this test, so one that
    // disappears was dropped by the save and did not run out. Their content does not matter, hence
    // one shared string for all.
    client.pages().store_page("users/1000001/", std::chrono::hours(1), now, stored);
    client.pages().store_page("lots/210/", std::chrono::hours(1), now, stored);
    client.pages().store_page("chat:game-1", std::chrono::hours(1), now, stored);

    auto saved = run(save_offer(client, editor_values("0.5")));
    ASSERT_TRUE(saved) << format_market_error(saved.error());
    EXPECT_TRUE(saved->done);
    EXPECT_NE(last_body("/lots/offerSave").find("price=1"), std::string::npos);
    // Together with the line above, this shows that 0.5 was replaced by 1 and not sent next to it.
    EXPECT_EQ(last_body("/lots/offerSave").find("price=0.5"), std::string::npos);
    // An offer shows up on its owner's page and in its section, so both copies would be out of
    // date after a save. The chat entry has nothing to do with offers and must survive.
    EXPECT_FALSE(client.pages().cached_page("users/1000001/"));
    EXPECT_FALSE(client.pages().cached_page("lots/210/"));
    EXPECT_TRUE(client.pages().cached_page("chat:game-1"));

    // A refusal by the form is a result and not an error: the call succeeds, done is false, and
    // each message is paired with the name of its field. Callers have to check both levels.
    auto refused = run(save_offer(client, editor_values("")));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->done);
    EXPECT_EQ(refused->errors,
              (std::vector<std::pair<std::string, std::string>>{{"price", "Укажите цену"}}));

    // A failed request drops the pages all the same.
    client.pages().store_page("lots/211/", std::chrono::hours(1), clock.steady_now(), stored);
    // The fault is limited to one request on the save path, so it hits the next save and nothing
    // else.
    market.fail_next(fakes::MarketFault::ServerError, 1, "/lots/offerSave");
    auto failed = run(save_offer(client, editor_values("5")));
    ASSERT_FALSE(failed);
    EXPECT_FALSE(client.pages().cached_page("lots/211/"));
}

TEST_F(TradeFake, CalcAndUpload) {
    auto quote = run(calc_offer_price(client, 210, 99.5));
    ASSERT_TRUE(quote) << format_market_error(quote.error());
    // The whole body is compared, which also fixes how the number is written: 99.5, with no
    // padding zeros.
    EXPECT_EQ(last_body("/lots/calc"), "nodeId=210&price=99.5");
    ASSERT_EQ(quote->methods.size(), 2u);
    EXPECT_EQ(quote->methods[0].name, "СБП");
    EXPECT_EQ(quote->methods[1].price, 105.3);
    EXPECT_EQ(quote->min_price, 1);

    auto refused = run(calc_offer_price(client, 0, 100));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), MarketError::other("Zuvelo не посчитал комиссию"));

    // The hex escape ends at 89 because P is no hex digit; a letter from A to F in its place would
    // be swallowed into the escape.
    auto id = run(upload_offer_image(client, "\x89PNG image", "image/png"));
    ASSERT_TRUE(id) << format_market_error(id.error());
    EXPECT_EQ(*id, "12345");
    // Copied before the next upload adds its own entry to the log.
    const auto logged = market.log().back();
    EXPECT_EQ(logged.header("X-Requested-With"), "XMLHttpRequest");
    // No file name is passed to the call, so the client has to supply one. The blank line before
    // the bytes ends the headers of the part, and the match shows that the data follows it
    // unchanged.
    EXPECT_NE(logged.body.find("filename=\"image.png\"\r\nContent-Type: image/png\r\n\r\n\x89PNG"),
              std::string::npos);

    auto bad = run(upload_offer_image(client, "NOT AN IMAGE", "text/plain"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), MarketError::other("Файл не является картинкой"));
}

TEST_F(TradeFake, ChatHistoryIsCachedForTwentySeconds) {
    auto first = run(get_chat_history(client, "users-2002-1000001"));
    ASSERT_TRUE(first) << format_market_error(first.error());
    EXPECT_EQ(market.count("/chat/history"), 1u);
    const auto query = market.log().back().query;
    EXPECT_EQ(query, "node=users-2002-1000001&last_message=999999999999999999");

    auto messages = parse_chat(*first);
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), 3u);
    EXPECT_EQ((*messages)[0], (ChatMessage{11, 2002, std::string("buyer"), "Привет & всё", false}));
    EXPECT_EQ((*messages)[1].text, "Спасибо<br>\nза покупку");
    EXPECT_TRUE((*messages)[2].blocked);

    // At 19 seconds the stored answer is still used and the count stays at 1. One more second
    // makes exactly 20, and the entry already counts as expired, so a second request goes out.
    clock.advance(std::chrono::seconds(19));
    ASSERT_TRUE(run(get_chat_history(client, "users-2002-1000001")));
    EXPECT_EQ(market.count("/chat/history"), 1u);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(run(get_chat_history(client, "users-2002-1000001")));
    EXPECT_EQ(market.count("/chat/history"), 2u);

    // Two calls for the broken chat raise the count from 2 to 3, not to 4, so the failed answer is
    // remembered as well and the second call repeats the same error without asking again.
    for (int i = 0; i < 2; ++i) {
        auto broken = run(get_chat_history(client, "broken"));
        ASSERT_FALSE(broken);
        EXPECT_EQ(broken.error(), MarketError::parse("chat/history ответил не JSON"));
    }
    EXPECT_EQ(market.count("/chat/history"), 3u);
}

TEST_F(TradeFake, OrderStatusesAndPage) {
    auto statuses = run(fetch_order_statuses(client, {"ABC", "DEF", "GHI"}));
    ASSERT_TRUE(statuses) << format_market_error(statuses.error());
    // The body is compared as text, so the key order and the missing blanks are part of the check.
    EXPECT_EQ(last_body("/api/orders/get"), R"({"include":[],"order_uids":["ABC","DEF","GHI"]})");
    EXPECT_EQ(market.log().back().header("Content-Type"), "application/json");
    ASSERT_EQ(statuses->size(), 3u);
    EXPECT_EQ(statuses->at("ABC"), (OrderInfo{OrderApiStatus::Closed, OrderRole::Seller, 1500}));
    // An order without details comes back as a default OrderInfo and is not left out, so looking
    // up an id that was asked for does not throw here.
    EXPECT_EQ(statuses->at("GHI"), OrderInfo{});

    // Asking for no orders is a success with an empty map, not an error.
    auto none = run(fetch_order_statuses(client, {}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    auto text = page(client, "orders/ABC/");
    ASSERT_TRUE(text);
    const auto order = parse_order_page(*text);
    EXPECT_EQ(order.lot_id, 777u);
    EXPECT_EQ(order.section_id, 210u);
    EXPECT_EQ(order.short_description, "Золото 100к");
    EXPECT_EQ(order.goods, (std::vector<std::string>{"code-1", "code-2"}));
    EXPECT_EQ(order.users, (std::vector<OrderUser>{{2002, "buyer"}}));
}

TEST_F(TradeFake, WithdrawCalcPreviewAndSend) {
    const std::string csrf = market.account().csrf_token;
    // The amount is a double, and 19.99 has no exact binary form. The checks on the preview and on
    // the sent body therefore also show that it is written with two decimals and no stray digits.
    WithdrawFields fields{"rub", "fps", "+79990000000", std::string("b1"), 19.99};
    auto calc = run(calc_withdraw(client, fields, csrf));
    ASSERT_TRUE(calc) << format_market_error(calc.error());
    EXPECT_EQ(*calc, "19.39");

    auto preview = run(preview_withdraw(client, fields, csrf));
    ASSERT_TRUE(preview) << format_market_error(preview.error());
    EXPECT_EQ(preview->amount_int, "19.99");
    EXPECT_EQ(preview->wallet, "+79990000000");
    EXPECT_EQ(preview->fps_bank_name, "Банк 1");

    // The answer has two levels. The outer result tells whether the exchange worked; the inner
    // optional is empty when the withdrawal was accepted and holds the refusal text otherwise, as
    // with the amount of 5000 below.
    auto sent = run(send_withdraw(client, fields, csrf));
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, std::nullopt);
    EXPECT_NE(last_body("/withdraw/withdraw").find("amount_int=19.99&"), std::string::npos);

    fields.amount = 5000;
    auto refused = run(send_withdraw(client, fields, csrf));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "Недостаточно средств");

    // A stale token fails the outer result, unlike the refusal above, which arrives as a value.
    auto stale = run(preview_withdraw(client, fields, "old"));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), MarketError::other("Обновите страницу"));
}

TEST_F(TradeFake, ExportCreateAndDownload) {
    auto created = run(post_form(client, "exports/create", {{"csrf_token", "x"}}));
    ASSERT_TRUE(created) << format_market_error(created.error());
    // The id must be a JSON string; a number would make get throw and fail the test. The download
    // below needs this id, so the export has to be created first.
    const std::string id = (*created)["id"].get<std::string>();
    auto file = run(download_sales_export(client, id));
    ASSERT_TRUE(file) << format_market_error(file.error());
    EXPECT_EQ(file->name, "zuvelo_sales.csv");
    EXPECT_EQ(file->data, fakes::fake_export_csv());

    // No export was created under this id, and the call must report that as an error, not as an
    // empty file.
    auto missing = run(download_sales_export(client, "78"));
    ASSERT_FALSE(missing);
}

// Fetches a page while asking for English, going through the client's own steps: build the
// address, start the request, send it, check the answer. Each step that fails ends the coroutine
// with its error. The parameters are taken by value so that they live in the coroutine's frame
// across the wait, whatever happens to the caller's copies.
core::Task<core::Result<std::string, MarketError>> english_page(MarketClient client,
                                                                std::string path) {
    auto address = build_market_url(client, path);
    if (!address) co_return std::move(address).error();
    auto request = start_get_request(client, *address);
    if (!request) co_return std::move(request).error();
    // Has to be set here, between starting the request and sending it, because the request is
    // moved away on the next line.
    request->header("Accept-Language", "en-US,en;q=0.9");
    auto sending = send_request(client, std::move(*request));
    auto answer = co_await std::move(sending);
    // A transport failure has its own error type and is converted first; the response check below
    // needs a real answer to work on.
    if (!answer) co_return network_error(answer.error());
    auto checked = check_market_response(client, std::move(answer).value());
    if (!checked) co_return std::move(checked).error();
    co_return checked->text();
}

TEST_F(TradeFake, OfferPageInTwoLanguages) {
    auto russian = page(client, "lots/offer?id=777");
    ASSERT_TRUE(russian);
    auto english = run(english_page(client, "lots/offer?id=777"));
    ASSERT_TRUE(english) << format_market_error(english.error());
    // Both languages must give the same node, images and price, so the parser cannot lean on the
    // wording of labels. The descriptions do differ, so the loop checks their shape and the lines
    // after it their text.
    for (const auto* text : {&*russian, &*english}) {
        auto borrowed = parse_offer_for_borrow(*text);
        ASSERT_TRUE(borrowed) << format_market_error(borrowed.error());
        EXPECT_EQ(borrowed->node_id, 210u);
        EXPECT_FALSE(borrowed->chips);
        EXPECT_FALSE(borrowed->short_description.empty());
        EXPECT_NE(borrowed->detailed_description.find('\n'), std::string::npos);
        EXPECT_EQ(borrowed->images, (std::vector<std::string>{"https://cdn.example/a.jpg"}));
        EXPECT_EQ(borrowed->price, (Money{13.5, "$"}));
    }
    EXPECT_EQ(parse_offer_for_borrow(*english)->short_description, "Gold 100k");
    EXPECT_EQ(parse_offer_for_borrow(*russian)->detailed_description, "Быстро\nНадёжно");

    const auto doc = html::Document::parse(*russian);
    EXPECT_EQ(parse_offer_payment_methods(doc),
              (std::vector<PaymentMethod>{{"Карта", 1234.56, "₽", {1.05, 1.1}}}));

    auto balances = run(load_offer_balances(client, 777));
    ASSERT_TRUE(balances) << format_market_error(balances.error());
    EXPECT_EQ(*balances, (std::vector<OfferBalance>{{"rub", 1500.5, 1200}, {"usd", 3, 3}}));

    // Works on the page text fetched at the start and needs no client, so it sends nothing.
    auto checkout = parse_checkout_form(*russian);
    ASSERT_TRUE(checkout) << format_market_error(checkout.error());
    EXPECT_EQ(checkout->offer_id, 777u);
    EXPECT_EQ(checkout->price_guard, "g1");
    EXPECT_EQ(checkout->controls, (std::vector<FormControl>{{"fields[nick]", "Имя персонажа"}}));
    ASSERT_EQ(checkout->methods.size(), 1u);
    EXPECT_EQ(checkout->methods[0].currency, "rub");
    // The same 1200 appears as the second rub amount from load_offer_balances above, not the
    // 1500.5 next to it.
    EXPECT_EQ(find_code_entry(checkout->balances, "rub"), 1200);
}

TEST_F(TradeFake, BalancePageAndTransactions) {
    auto text = page(client, "account/balance");
    ASSERT_TRUE(text);
    auto balance = parse_balance_page(*text);
    ASSERT_TRUE(balance) << format_market_error(balance.error());
    EXPECT_EQ(balance->csrf_token, market.account().csrf_token);
    // These stay as the text shown on the page, sign and grouping included, while the currency
    // options further down carry plain numbers.
    EXPECT_EQ(balance->balances, (std::vector<std::string>{"1 234,56 ₽", "3 $"}));
    // The currencies come out as rub, usd, eur, although the option list checked below runs the
    // other way round, from eur to rub.
    EXPECT_EQ(ordered_withdraw_currencies(balance->data),
              (std::vector<std::string>{"rub", "usd", "eur"}));
    ASSERT_EQ(balance->data.currencies.at("rub").channels.size(), 2u);
    EXPECT_EQ(balance->data.ext_currencies.at("card_rub").wallets,
              (std::vector<std::string>{"2200****1234"}));
    EXPECT_EQ(balance->currency_options,
              (std::vector<PricedOption>{{"eur", 25.5}, {"usd", 3}, {"rub", 1500.5}}));
    EXPECT_EQ(balance->banks,
              (std::vector<MethodOption>{{"b1", "Банк 1", false}, {"b2", "Т-Банк СБП", true}}));

    auto missing = parse_balance_page("<p>x</p>");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), MarketError::parse("на странице баланса нет формы вывода"));

    const auto user = market.account().user_id;
    const auto csrf = market.account().csrf_token;
    std::vector<Transaction> rows;
    // Empty for the first portion, then set to whatever each answer names as next. The rows pile
    // up in the order they arrive.
    std::optional<std::uint64_t> cursor;
    int portions = 0;
    do {
        auto portion = run(fetch_transactions(client, TransactionKind::Order, cursor, user, csrf));
        ASSERT_TRUE(portion) << format_market_error(portion.error());
        rows.insert(rows.end(), portion->rows.begin(), portion->rows.end());
        cursor = portion->next;
        ++portions;
    } while (cursor && portions < 5);
    EXPECT_EQ(portions, 2);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, 301u);
    EXPECT_EQ(rows[0].method, 21u);
    EXPECT_EQ(rows[1].amount, -200);
    EXPECT_EQ(rows[2].currency, "$");
    EXPECT_EQ(rows[2].status, TransactionStatus::Cancelled);
    // The log also holds the request for the balance page, so the bodies are picked out by path
    // before they are counted.
    std::vector<std::string> bodies;
    for (const auto& request : market.log()) {
        if (request.path == "/users/transactions") bodies.push_back(request.body);
    }
    ASSERT_EQ(bodies.size(), 2u);
    // The first request still sends continue, with an empty value; the second carries 300, the
    // cursor taken from the first answer.
    EXPECT_EQ(bodies[0],
              "filter=order&continue=&user_id=" + std::to_string(user) + "&csrf_token=" + csrf);
    EXPECT_NE(bodies[1].find("continue=300&"), std::string::npos);
}

}  // namespace
}  // namespace zl::market
