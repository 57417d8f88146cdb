/*
 * Covers reading of chats and orders: chat history from JSON with HTML inside, order statuses from
 * JSON, and the order page from HTML. The shared theme is tolerance: one malformed message, status
 * or page block is skipped or read as a default, so that the rest of the answer survives. A
 * missing chat object is the exception and fails the call. The label test at the end pins the
 * normalisation that makes differently written headings comparable.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/json_value.hpp"
#include "zuvelo/chats.hpp"
#include "zuvelo/finance_cache.hpp"
#include "zuvelo/label_key.hpp"
#include "zuvelo/orders.hpp"

namespace zl::market {
namespace {

using nlohmann::json;

// One well-formed history entry. Entries with a wrong type or an extra author are written out in
// the tests themselves.
json message(std::uint64_t id, const std::string& html) {
    return json{{"id", id}, {"html", html}};
}

TEST(ParseChat, RefusesAnswerWithoutChat) {
    // An absent chat, a null one, an array in its place and a non-object answer all give the same
    // error.
    for (const char* text : {R"({})", R"({"chat":null})", R"({"chat":[]})", R"([])"}) {
        auto read = parse_chat(json::parse(text));
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error(), MarketError::parse("chat/history ответил без chat"));
    }
    // Once chat is an object, messages of the wrong type mean an empty history, not a failure.
    auto none = parse_chat(json::parse(R"({"chat":{"messages":{}}})"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(ParseChat, OrderSkipsAndFields) {
    // Entries are added out of order, with id 5 used twice, to show that the result is sorted by
    // id and that equal ids keep their order of arrival: "b" stays before "c".
    json messages = json::array();
    messages.push_back(message(5,
                               "<div class=\"chat-msg-item\"><div class=\"chat-msg-text\">b"
                               "</div></div>"));
    messages.push_back(message(3,
                               "<div class=\"chat-msg-item\"><a class=\"chat-msg-author-link\">"
                               "  Иван   Петров </a><div class=\"chat-msg-text\">a</div></div>"));
    messages.push_back(message(5,
                               "<div class=\"chat-msg-item\"><div class=\"chat-msg-text\">c"
                               "</div></div>"));
    // This entry and the next four are dropped one by one: a negative id, html that is not a
    // string, an id stored as a float, an id stored as text, and html without a chat-msg-item.
    messages.push_back(json{{"id", -1}, {"html", "<div class=\"chat-msg-item\"></div>"}});
    messages.push_back(json{{"id", 9}, {"html", 7}});
    messages.push_back(json{{"id", 4.0}, {"html", "<div class=\"chat-msg-item\"></div>"}});
    messages.push_back(json{{"id", "10"}, {"html", "<div class=\"chat-msg-item\"></div>"}});
    messages.push_back(message(8, "<p>no item</p>"));
    messages.push_back(json{{"id", 1},
                            {"author", 77},
                            {"html",
                             "<div class=\"chat-msg-item\"><a class=\"chat-msg-author-link"
                             "\"></a><div class=\"chat-message blocked\"></div></div>"}});
    messages.back()["author"] = 77;
    // The author is a string here, which is not converted: the message is kept with author 0.
    messages.push_back(json{{"id", 2},
                            {"author", "77"},
                            {"html",
                             "<div class=\"chat-msg-item\">"
                             "</div>"}});
    auto read = parse_chat(json{{"chat", {{"messages", messages}}}});
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 5u);
    // An author link with no text gives an empty name, while a message without the link gives no
    // name at all. Both must stay distinct, hence std::string() here and nullopt in the next
    // check.
    EXPECT_EQ((*read)[0], (ChatMessage{1, 77, std::string(), "", true}));
    EXPECT_EQ((*read)[1], (ChatMessage{2, 0, std::nullopt, "", false}));
    EXPECT_EQ((*read)[2], (ChatMessage{3, 0, std::string("Иван Петров"), "a", false}));
    EXPECT_EQ((*read)[3].text, "b");
    EXPECT_EQ((*read)[4].text, "c");
}

TEST(ParseChat, TextLinesAndEscapes) {
    const struct {
        const char* inner;
        const char* text;
    } cases[] = {
        {"a<br>b<br/>c<br />d", "a\nb\nc\nd"},
        {"  x \u00A0 y <br><br>  z  ", "x y\n\nz"},
        {"<b>жирный</b> &amp;lt;br&amp;gt; текст", "жирный &lt;br&gt; текст"},
        {"typed &lt;br&gt; stays", "typed <br> stays"},
        {"line\r\nnext", "line\nnext"},
        {"<br><br>a<br><br>", "a"},
    };
    // Entities are decoded once, and line breaks come from real br tags: a typed "&lt;br&gt;"
    // stays visible as text. Spaces, including no-break ones, are trimmed and collapsed within a
    // line, blank lines in the middle survive, and those at either end go.
    for (const auto& c : cases) {
        const std::string html = std::string(
                                     "<div class=\"chat-msg-item\"><div class=\"chat-msg-"
                                     "text\">") +
                                 c.inner + "</div></div>";
        auto read = parse_chat(json{{"chat", {{"messages", json::array({message(1, html)})}}}});
        ASSERT_TRUE(read);
        ASSERT_EQ(read->size(), 1u);
        EXPECT_EQ(read->front().text, c.text) << c.inner;
    }
}

TEST(OrderStatuses, ReadsEveryEntry) {
    // The amount may be a number or a numeric string, with spaces around it allowed but no decimal
    // comma. Status names are case-sensitive, so "Paid" reads as Unknown.
    const auto answer = json::parse(R"({"status":"SUCCESS","data":{
        "A":{"status":"partially_refunded","role":"buyer","amount":"12.50"},
        "B":{"status":"Paid","role":"seller","amount":" 7 "},
        "C":{"status":"closed","amount":"1,5"},
        "D":{"amount":100},
        "E":{"amount":-2.5},
        "F":"nonsense",
        "G":{"status":7,"role":null,"amount":true}}})");
    const auto read = read_order_statuses(answer);
    // Entries of the wrong shape stay in the map with default values, so "F" and "G" still count
    // and a caller finds each uid that was in the answer.
    ASSERT_EQ(read.size(), 7u);
    EXPECT_EQ(read.at("A"), (OrderInfo{OrderApiStatus::PartiallyRefunded, OrderRole::Buyer, 12.5}));
    EXPECT_EQ(read.at("B"), (OrderInfo{OrderApiStatus::Unknown, OrderRole::Seller, 7}));
    // An unreadable amount is empty rather than 0, so it cannot be mistaken for a free order.
    EXPECT_EQ(read.at("C"), (OrderInfo{OrderApiStatus::Closed, OrderRole::Unknown, std::nullopt}));
    EXPECT_EQ(read.at("D").amount, 100);
    EXPECT_EQ(read.at("E").amount, -2.5);
    EXPECT_EQ(read.at("F"), OrderInfo{});
    EXPECT_EQ(read.at("G"), OrderInfo{});
    EXPECT_TRUE(read_order_statuses(json::parse(R"({"status":"SUCCESS"})")).empty());

    EXPECT_EQ(order_statuses_body({}), R"({"include":[],"order_uids":[]})");
    // The uids keep the caller's order and are not sorted.
    EXPECT_EQ(order_statuses_body({"B", "A"}), R"({"include":[],"order_uids":["B","A"]})");
    EXPECT_EQ(core::dump_json_compact(core::record_to_ordered(read.at("C"))),
              R"({"status":"closed","role":"unknown","amount":null})");
}

TEST(OrderPage, ReadsBlocksGoodsAndUsers) {
    // A page of competing candidates: unusable lot links before the good one, two section
    // headings, three spellings of the short description, goods in two kinds of places, and seller
    // links both valid and broken.
    const std::string page = R"(<html><body>
        <a href="/lots/offer?id=0">x</a><a href="/lots/offer?id=abc">y</a>
        <a href="/lots/offer?id=42">z</a>
        <div class="param-item"><h5>Игра</h5><div><a href="/lots/offer?id=42">лот</a></div></div>
        <div class="param-item"><h5>Раздел</h5><div><a href="https://x/chips/77/">Серебро   монеты</a></div></div>
        <div class="param-item"><h5>Другой раздел</h5><div><a href="/lots/5/">Иное</a></div></div>
        <div class="param-item"><h5>Краткое описание</h5><div>первое</div></div>
        <div class="param-item"><h5>Short description</h5><div>второе</div></div>
        <div class="param-item"><h5> КОРОТКИЙ   опис: </h5><div>третье</div></div>
        <div class="param-item"><h5>Подробное описание</h5><div>строка 1<br>строка 2</div></div>
        <div class="param-item"><h5>Оплачённый товар</h5><div>a<br><br>  b  </div></div>
        <div class="param-item"><h5>Paid product</h5><div><span class="secret-placeholder">скрыто
          </span></div></div>
        <div class="param-item"><h5>Пустой</h5>текст вне элемента</div>
        <div class="param-item"><h5>Уровень</h5><div>80</div><div></div><p>эпик</p></div>
        <div class="secret-placeholder">скрыто</div><div class="secret-placeholder">a</div>
        <div class="secret-placeholder">новое</div>
        <div class="media-user-name"><a href="/users/12345/?x=1">Продавец</a></div>
        <div class="media-user-name"><span data-href="https://x/users/12345">Дубль</span></div>
        <div class="media-user-name"><a href="/users/abc/">плохой</a></div>
        <div class="media-user-name"><a href="/users/+0">ноль</a></div>
        </body></html>)";
    const auto read = parse_order_page(page);
    // The links with id 0 and "abc" are passed over, and the first usable id is taken.
    EXPECT_EQ(read.lot_id, 42u);
    EXPECT_EQ(read.section_id, 77u);
    EXPECT_TRUE(read.chips);
    EXPECT_EQ(read.section_name, "Серебро монеты");
    // Three headings count as the short description after normalisation, and the value of the last
    // one is returned.
    EXPECT_EQ(read.short_description, "третье");
    EXPECT_EQ(read.description, "строка 1\nстрока 2");
    // Paid goods are split into lines with blank ones dropped, then the loose placeholders are
    // added. "скрыто" and "a" are already present by then, so "новое" is the one new item.
    EXPECT_EQ(read.goods, (std::vector<std::string>{"a", "b", "скрыто", "новое"}));
    // The description blocks and "Оплачённый товар" are left out, as is "Пустой", whose text is
    // not inside an element. "Paid product" stays a parameter although its text is also listed in
    // goods.
    ASSERT_EQ(read.params.size(), 5u);
    EXPECT_EQ(read.params[0], (OrderParam{"Игра", "лот"}));
    EXPECT_EQ(read.params[3], (OrderParam{"Paid product", "скрыто"}));
    // Several elements after a heading are joined with a line break, and the empty div adds no
    // blank line.
    EXPECT_EQ(read.params[4], (OrderParam{"Уровень", "80\nэпик"}));
    // Users are unique by id, so the second 12345, found through data-href, is dropped with its
    // name. "+0" parses as 0 and is kept, while "abc" is not a number and is skipped.
    EXPECT_EQ(read.users, (std::vector<OrderUser>{{12345, "Продавец"}, {0, "ноль"}}));

    const auto empty = parse_order_page("<p>nothing</p>");
    EXPECT_FALSE(empty.lot_id);
    EXPECT_FALSE(empty.section_id);
    EXPECT_TRUE(empty.params.empty());
}

TEST(LabelKey, LettersAndDigitsOfAnyScript) {
    // Keys keep letters and digits alone, in lower case, with ё folded into е. "EU-West" and "EU
    // West" therefore share the key "euwest".
    EXPECT_EQ(normalize_label(" Сервер: "), "сервер");
    EXPECT_EQ(normalize_label("EU-West"), "euwest");
    EXPECT_EQ(normalize_label("ЁЛКА №5"), "елка5");
}

}  // namespace
}  // namespace zl::market
