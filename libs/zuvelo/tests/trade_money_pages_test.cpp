/*
 * Pins how untrusted text from the market's money pages becomes typed values: raw currency data,
 * balances, the checkout form and the transaction list. Inputs are small HTML or JSON literals
 * handed straight to the parsers, so nothing here needs a network or shared state. Most checks are
 * tables of input and expected result, with rows chosen to sit on either side of a parsing rule.
 * Helpers at namespace scope cut one element out of a document or wrap a transaction row, and the
 * transaction tests end by writing a record to JSON and reading it back.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/json_value.hpp"
#include "html/selector.hpp"
#include "zuvelo/balances.hpp"
#include "zuvelo/checkout.hpp"
#include "zuvelo/finance.hpp"
#include "zuvelo/finance_cache.hpp"

namespace zl::market {
namespace {

// Parses the selector on every call, which is fine for tests. The returned element belongs to a
// parsed document, so callers keep that document in a named local while they use it.
html::Element money_first(const html::Document& doc, std::string_view selector) {
    return html::select_first(doc, html::compile_selector(selector));
}

TEST(RawDataJson, AcceptsAndRefuses) {
    // Absent sections and unknown keys both read as default data. The third text has nothing but
    // an unknown key holding null and a nested array, and still gives an empty RawData.
    for (const char* empty : {R"({"currencies":{}})", "{}", R"({"x":null,"y":[{"z":1}]})"}) {
        auto read = read_raw_data(empty);
        ASSERT_TRUE(read) << empty << ": " << (read ? std::string() : read.error());
        EXPECT_EQ(*read, RawData{});
    }
    // The key "rub" appears twice, and the later object replaces the earlier one whole: channel c1
    // is gone instead of being merged with c2. The unknown "other" value is skipped together with
    // its nesting.
    auto channel = read_raw_data(R"({"currencies":{"rub":{"channels":[{"extCurrency":"c1"}]},
        "rub":{"name":"Рубли","channels":[{"extCurrency":"c2","other":{"deep":[1]}}]}},
        "extCurrencies":{"c2":{"walletName":"Карта","wallets":["a","b"]}}})");
    ASSERT_TRUE(channel) << channel.error();
    ASSERT_EQ(channel->currencies.size(), 1u);
    EXPECT_EQ(channel->currencies.at("rub").name, "Рубли");
    // The middle member is extCurrency. The two empty strings show that the other channel texts
    // may be missing, while the refusals below show that extCurrency may not.
    EXPECT_EQ(channel->currencies.at("rub").channels, (std::vector<RawChannel>{{"", "c2", ""}}));
    EXPECT_EQ(channel->ext_currencies.at("c2").wallets, (std::vector<std::string>{"a", "b"}));

    // An absent field and a null one are treated differently: feeInfo may be left out, but an
    // explicit null is refused. A repeated field inside one currency is also refused, unlike a
    // repeated currency key, which is accepted above.
    const struct {
        const char* text;
        const char* starts;
    } refusals[] = {
        {"", "EOF"},
        {R"({"currencies":{"rub":{"channels":[{"name":"x"}]}}})", "missing field `extCurrency`"},
        {R"({"currencies":{"rub":{"channels":null}}})", "invalid type: null, expected a sequence"},
        {R"({"currencies":{"rub":{"channels":[{"extCurrency":"c","feeInfo":null}]}}})",
         "invalid type: null, expected a string"},
        {R"({"currencies":{"rub":{"name":"a","name":"b"}}})", "duplicate field `name`"},
        {R"({"extCurrencies":{"c":{"wallets":[1]}}})",
         "invalid type: integer `1`, expected a string"},
    };
    for (const auto& r : refusals) {
        auto read = read_raw_data(r.text);
        ASSERT_FALSE(read) << r.text;
        // Comparing just the start leaves the rest of the message free to change without breaking
        // the test.
        EXPECT_TRUE(read.error().starts_with(r.starts)) << read.error();
    }
}

TEST(WithdrawCurrencies, RankOrder) {
    RawData data;
    // "RUB" is here beside "rub" to show that ranking is case-sensitive: the upper-case key gets
    // no priority and lands among the unranked ones.
    for (const char* key : {"usd", "eur", "kzt", "rub", "btc", "RUB"}) data.currencies[key] = {};
    // After the three preferred codes the rest follow in byte order, so upper-case "RUB" comes
    // before "btc" and "kzt".
    EXPECT_EQ(ordered_withdraw_currencies(data),
              (std::vector<std::string>{"rub", "usd", "eur", "RUB", "btc", "kzt"}));
    EXPECT_EQ(withdraw_currency_rank("RUB"), 9);
}

// The currency code is whatever follows "data-balance-" in the attribute name. Names going on with
// "total-" or "unit-" are refused, but "totals" has no dash after "total" and so passes as a code.
TEST(BalanceAttributes, EntriesAndPricedOptions) {
    const struct {
        const char* name;
        const char* value;
        std::optional<BalanceEntry> entry;
    } cases[] = {
        {"data-balance-rub", "1500.5", BalanceEntry{"rub", 1500.5}},
        {"data-balance-total-rub", "1", std::nullopt},
        {"data-balance-unit-rub", "₽", std::nullopt},
        {"data-balance-usd", "1,5", BalanceEntry{"usd", 0}},
        {"data-balance-", "2", BalanceEntry{"", 2}},
        {"data-balance-eur", " 2e3 ", BalanceEntry{"eur", 2000}},
        {"data-balance-totals", "1", BalanceEntry{"totals", 1}},
        {"data-balances", "1", std::nullopt},
    };
    // An unreadable number does not drop the entry: "1,5" gives usd with 0, because a comma is not
    // accepted as the decimal mark here. Surrounding spaces and exponents are, so " 2e3 " gives
    // 2000. A name that ends at the dash gives an empty code.
    for (const auto& c : cases) EXPECT_EQ(read_balance_entry(c.name, c.value), c.entry) << c.name;

    // The price sits in HTML stored inside the data-content attribute, not in the option's own
    // text. Unlike the balance attributes, it is written for people: "1 234,56 ₽" has a space
    // between thousands and a decimal comma, and reads as 1234.56.
    const auto doc = html::Document::parse(R"(<select>
        <option id="a" value="rub" data-content='<span class="payment-value">1 234,56 ₽</span>'>x</option>
        <option id="b" value="">no content</option>
        <option id="c" value="x" data-content='<span>1 ₽</span>'>x</option>
        <option id="d" value="x" data-content='<span class="payment-value">—</span>'>x</option>
        </select>)");
    EXPECT_EQ(parse_priced_option(money_first(doc, "#a")), (PricedOption{"rub", 1234.56}));
    // Three ways to have no price: no data-content, content without a payment-value element, and a
    // payment-value that holds no number.
    for (const char* id : {"#b", "#c", "#d"})
        EXPECT_FALSE(parse_priced_option(money_first(doc, id))) << id;
}

// Follows the order in which a page is judged. Without an order form the page's own message
// becomes the error, with a fixed text when it has none. With a form, offer_id is checked first,
// then csrf_token, then payment methods.
TEST(CheckoutForm, PageErrors) {
    const struct {
        const char* page;
        MarketError error;
    } cases[] = {
        {"<p class='lead'> Лот  продан </p>", MarketError::other("Лот продан")},
        {"<p>x</p>", MarketError::other("лот больше не продаётся")},
        {"<div class='alert-danger'> </div><div class='page-content'><h1>Нет</h1></div>",
         MarketError::other("Нет")},
        {"<form action='/orders/new'><input type='hidden' name='offer_id' value='12a'></form>",
         MarketError::parse("в форме заказа нет offer_id")},
        {"<form action='/orders/new'><input type='hidden' name='offer_id' value='12'>"
         "<input type='hidden' name='csrf_token' value=''></form>",
         MarketError::parse("в форме заказа нет csrf_token")},
        {"<form action='/orders/new'><input type='hidden' name='offer_id' value='+12'>"
         "<input type='hidden' name='csrf_token' value='t'></form>",
         MarketError::parse("в форме заказа нет способов оплаты")},
    };
    // The blank alert is passed over in favour of the heading, and an empty csrf_token counts as
    // missing. The "+12" row gets as far as the payment method error, which shows that a leading
    // plus is accepted in offer_id while "12a" is not.
    for (const auto& c : cases) {
        auto form = parse_checkout_form(c.page);
        ASSERT_FALSE(form) << c.page;
        EXPECT_EQ(form.error(), c.error) << c.page;
    }
}

TEST(CheckoutForm, FieldsControlsMethodsBalances) {
    // One form packed with near misses. The action is an absolute address with a trailing slash
    // and must still be recognised as the order form.
    auto form = parse_checkout_form(R"(<form action="https://x/orders/new/">
        <input type="hidden" name="csrf_token" value="t"><input type="hidden" name="offer_id" value=" 7 ">
        <textarea type="hidden" name="note">n</textarea>
        <div class="form-group"><label class="control-label">Ник</label><input name="fields[nick]"></div>
        <input name="bare"><input name="amount" value="1"><input type="submit" name="go">
        <input type="checkbox" name="agree"><select type="hidden" name="server"><option>a</option></select>
        <select name="method" data-balance-rub="120.5" data-balance-usd="3" data-balance-total-rub="200">
          <option value="0" data-cy="rub" data-factors="1">zero</option>
          <option value="1" data-factors="1">no cy</option>
          <option value="2" data-cy="rub">no factors</option>
          <option value="3" class="hidden" data-cy="rub" data-factors="1">hidden</option>
          <option value=" 4 " data-cy=" RUB " data-factors="1,abc,1.05"
            data-content='<b>Карта <span class="payment-title">Visa</span></b>'>opt</option>
          <option value="5" data-cy="usd" data-factors="" data-content='<b>нет</b>'> Своё  имя </option>
        </select></form>)");
    ASSERT_TRUE(form) << form.error().text;
    EXPECT_EQ(form->offer_id, 7u);
    EXPECT_EQ(form->price_guard, "");
    // Hidden values are sent back exactly as found, so offer_id keeps its spaces here although the
    // parsed number above is 7. A textarea marked hidden counts as a hidden field.
    EXPECT_EQ(form->fields,
              (std::vector<FormEntry>{{"csrf_token", "t"}, {"offer_id", " 7 "}, {"note", "n"}}));
    // Inputs the buyer fills in. The label falls back to the name when there is none, amount,
    // method, submit and checkbox are left out, and a select remains a control even with
    // type="hidden".
    EXPECT_EQ(form->controls,
              (std::vector<FormControl>{
                  {"fields[nick]", "Ник"}, {"bare", "bare"}, {"server", "server"}}));
    // Of six options two survive: value 0, a missing data-cy, a missing data-factors and the
    // hidden class each rule one out. An empty data-factors is allowed and gives no factors, and
    // "1,abc,1.05" loses just its bad item. The title comes from payment-title, else from the
    // option's text with spaces collapsed.
    EXPECT_EQ(form->methods, (std::vector<CheckoutMethod>{{"4", "rub", "Visa", {1, 1.05}},
                                                          {"5", "usd", "Своё имя", {}}}));
    EXPECT_EQ(form->balances, (std::vector<CurrencyAmount>{{"rub", 120.5}, {"usd", 3}}));
    EXPECT_EQ(find_code_entry(form->balances, "usd"), 3);
    // A code that is not in the list reads as 0, so a caller cannot tell it from a zero balance.
    EXPECT_EQ(find_code_entry(form->balances, "eur"), 0);
    EXPECT_EQ(currency_from_sign(" ₽ "), "rub");
    EXPECT_EQ(currency_from_sign("руб."), "rub");
    EXPECT_EQ(currency_from_sign("USD"), "usd");
    EXPECT_EQ(currency_from_sign("€"), "eur");
    // Codes are matched by exact spelling: "USD" is known, mixed-case "Rub" is not.
    EXPECT_FALSE(currency_from_sign("Rub"));

    const auto doc = html::Document::parse(R"(<select>
        <option id="a" value=" b1 " class="DEFAULT" data-content="<i>Банк</i> <b>1</b>">x</option>
        <option id="b" value="b2" data-content="<i></i>"> Банк 2 </option>
        <option id="c" value=" ">x</option></select>)");
    // The label is the text of data-content with tags removed. When that text is empty, as in the
    // second option, the option's own text is used. A blank value leaves nothing to submit, so the
    // third option is refused.
    EXPECT_EQ(parse_method_option(money_first(doc, "#a")), (MethodOption{"b1", "Банк 1", true}));
    EXPECT_EQ(parse_method_option(money_first(doc, "#b")), (MethodOption{"b2", "Банк 2", false}));
    EXPECT_FALSE(parse_method_option(money_first(doc, "#c")));
}

// Builds one transaction row. The default class is added only when attrs brings none, because an
// HTML parser keeps the first of two class attributes and would drop the one under test.
std::string row(const std::string& attrs, const std::string& inner) {
    const std::string classes =
        attrs.find("class=") == std::string::npos ? "class=\"tc-item\" " : "";
    return "<div " + classes + attrs + ">" + inner + "</div>";
}

TEST(Transactions, RowsAndCursor) {
    // Fixed clock passed to the parser, so results do not depend on when the test runs.
    const std::int64_t now = 1767225600;  // 2026-01-01 00:00 UTC
    const std::string price = "<div class=\"tc-price\">10 ₽</div>";
    const struct {
        std::string html;
        std::optional<std::uint64_t> id;
    } ids[] = {
        {row("data-transaction=\" 123 \"", price), 123u},
        {row("data-transaction=\"+7\"", price), 7u},
        {row("data-transaction=\"12a\"", price), std::nullopt},
        {row("data-transaction=\"-5\"", price), std::nullopt},
        {row("data-transaction=\"\"", price), std::nullopt},
        {row("data-transaction=\"18446744073709551616\"", price), std::nullopt},
        {row("data-transaction=\"1\"", ""), std::nullopt},
        {row("data-transaction=\"1\"", "<div class=\"tc-price\">бесплатно</div>"), std::nullopt},
    };
    // A row needs a whole unsigned 64-bit id and a readable price, otherwise it is dropped without
    // failing the page. 18446744073709551616 is 2^64, one past the largest id that fits.
    for (const auto& c : ids) {
        const auto page = read_transactions_answer(c.html, TransactionKind::Payment, now);
        if (c.id) {
            ASSERT_EQ(page.rows.size(), 1u) << c.html;
            EXPECT_EQ(page.rows[0].id, *c.id);
        } else {
            EXPECT_TRUE(page.rows.empty()) << c.html;
        }
    }

    // Three rows and a cursor in one answer. The first carries two status classes, a Unicode minus
    // sign in the price and several payment-method classes, of which just the last ends in a
    // number.
    const auto page = read_transactions_answer(
        row("class=\"tc-item transaction-status-waiting transaction-status-complete\" "
            "data-transaction=\"1\"",
            "<span class=\"tc-date-time\">непонятно</span><div class=\"tc-price\">−1 500 "
            "₽</div>"
            "<span class=\"tc-title\"> Заказ </span><span class=\"tc-payment-number\"> </span>"
            "<span class=\"payment-logo payment-method- payment-method-x1 "
            "payment-method-21\"></span>") +
            row("class=\"tc-item transaction-status-cancelled\" data-transaction=\"2\"",
                price + "<span class=\"payment-logo payment-method-4294967296\"></span>"
                        "<span class=\"tc-payment-number\">4276</span>") +
            row("data-transaction=\"3\"", price) +
            "<input type=\"hidden\" name=\"continue\" value=\" 977 \">",
        TransactionKind::Order, now);
    ASSERT_EQ(page.rows.size(), 3u);
    EXPECT_EQ(page.rows[0].amount, -1500);
    EXPECT_EQ(page.rows[0].currency, "₽");
    EXPECT_EQ(page.rows[0].date_text, "непонятно");
    // A date that cannot be parsed falls back to the supplied clock, while the original text is
    // kept in date_text.
    EXPECT_EQ(page.rows[0].timestamp, now);
    EXPECT_EQ(page.rows[0].title, "Заказ");
    EXPECT_EQ(page.rows[0].status, TransactionStatus::Completed);
    EXPECT_EQ(page.rows[0].method, 21u);
    EXPECT_FALSE(page.rows[0].details);
    EXPECT_EQ(page.rows[1].status, TransactionStatus::Cancelled);
    // 4294967296 is 2^32 and does not fit a 32-bit method number, so the method is left empty and
    // the row is kept.
    EXPECT_FALSE(page.rows[1].method);
    EXPECT_EQ(page.rows[1].details, "4276");
    EXPECT_EQ(page.rows[2].status, TransactionStatus::Unknown);
    EXPECT_EQ(page.rows[2].date_text, "");
    EXPECT_EQ(page.next, 977u);

    // parse_transactions reads a single element and does not itself ask for the tc-item class. The
    // status is then Unknown, and the kind is the one the caller passed.
    const auto bare =
        html::Document::parse_fragment("<div data-transaction=\"4\">" + price + "</div>");
    const auto unclassed =
        parse_transactions(money_first(bare, "div"), TransactionKind::Other, now);
    ASSERT_TRUE(unclassed);
    EXPECT_EQ(unclassed->status, TransactionStatus::Unknown);
    EXPECT_EQ(unclassed->kind, TransactionKind::Other);

    // Zero, blank and non-numeric cursors all mean that there is no next page. Reading 0 as a
    // cursor would make a caller go on paging.
    for (const char* value : {"0", "", " ", "abc"}) {
        const auto none = read_transactions_answer(
            std::string("<input type=\"hidden\" name=\"continue\" value=\"") + value + "\">",
            TransactionKind::Order, now);
        EXPECT_FALSE(none.next) << value;
    }
}

TEST(Transactions, JsonRoundTrip) {
    // Initialised by position, so reordering the members of Transaction breaks this line or
    // silently changes its meaning.
    Transaction t{
        5,    100, "вчера",      "Заказ",     TransactionKind::Withdraw, TransactionStatus::Waiting,
        -2.5, "$", std::nullopt, std::nullopt};
    const auto written = core::dump_json_compact(core::record_to_ordered(t));
    // Pins key names and their order as well as the values. Empty optionals are written as null,
    // not left out.
    EXPECT_EQ(written,
              R"({"id":5,"timestamp":100,"dateText":"вчера","title":"Заказ","kind":"withdraw",)"
              R"("status":"waiting","amount":-2.5,"currency":"$","details":null,"method":null})");
    auto back = read_transaction_json(nlohmann::json::parse(written));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, t);

    // The two optional keys may be absent when read back, but a required one such as title may
    // not.
    auto value = nlohmann::json::parse(written);
    value.erase("details");
    value.erase("method");
    EXPECT_TRUE(read_transaction_json(value));
    value.erase("title");
    EXPECT_EQ(read_transaction_json(value).error(), "missing field `title`");
    auto odd = nlohmann::json::parse(written);
    odd["kind"] = "orders";
    EXPECT_TRUE(read_transaction_json(odd).error().starts_with("unknown variant `orders`"));
}

}  // namespace
}  // namespace zl::market
