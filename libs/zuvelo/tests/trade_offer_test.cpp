/*
 * Checks what can be taken from another seller's offer page: its payment methods, section, texts,
 * pictures, parameters and price, and how those parameters are then fitted to the controls of an
 * offer editor. Pages are assembled from string literals, with a helper for the payment options,
 * whose title and price live in HTML inside an attribute. The last test skips HTML and hands
 * controls and parameters directly to the matching step, so it can set up duplicates and conflicts
 * that are awkward to express as a page.
 */
#include <gtest/gtest.h>

#include <string>

#include "html/selector.hpp"
#include "zuvelo/offer_page.hpp"

namespace zl::market {
namespace {

// data-content is wrapped in single quotes, so the title and value passed in must not contain one.
// attrs goes in unescaped and may carry several attributes.
std::string option(const std::string& attrs, const std::string& title, const std::string& value) {
    return "<option " + attrs + " data-content='<span class=\"payment-title\">" + title +
           "</span><span class=\"payment-value\">" + value + "</span>'>x</option>";
}

TEST(OfferPayments, MethodsFromTheSelect) {
    const auto doc =
        html::Document::parse("<select name=\"method\">" +
                              option("data-factors=\"1.05, 0, abc,1.1\"", "Карта", "1 234,56 ₽") +
                              option("", "Digits", "100") + option("", "From", "от 105,3 ₽") +
                              option("class=\"form-control hidden\"", "Hidden", "5 ₽") +
                              option("", "", "7 ₽") + option("", "Nbsp", "2\u00A0000 $") +
                              "<option data-content='<b>none</b>'>x</option></select>");
    // Two of seven options remain. "100" has no currency, "от 105,3 ₽" is a starting price rather
    // than an exact one, and the others are hidden, untitled or lack both spans. Among the factors
    // "0" and "abc" are dropped, and a no-break space is accepted inside "2 000".
    EXPECT_EQ(parse_offer_payment_methods(doc),
              (std::vector<PaymentMethod>{{"Карта", 1234.56, "₽", {1.05, 1.1}},
                                          {"Nbsp", 2000, "$", {}}}));

    const auto prices = html::Document::parse(
        "<select name=\"method\">" + option("id=\"a\"", "A", "от 105,3 ₽") +
        option("id=\"b\"", "B", "300 ₽") + option("id=\"c\" class=\"hidden\"", "C", "250 ₽") +
        option("id=\"d\"", "D", "250 ₽") + "</select>");
    const auto a = html::select_first(prices, html::compile_selector("#a"));
    // The single-option reader is more lenient than the method list: it takes the number out of
    // "от 105,3 ₽", which the list above refuses.
    EXPECT_EQ(read_option_price(a), (Money{105.3, "₽"}));
}

TEST(OfferBorrow, FailuresAndSectionLink) {
    auto none = parse_offer_for_borrow("<p>x</p>");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), MarketError::other("лот не найден или уже снят с продажи"));
    // The section number is the path part after /lots/ or /chips/, with a trailing slash, query
    // and fragment cut off. A lone "+" has no digits and is no number.
    const struct {
        const char* href;
        std::optional<std::uint64_t> node;
        bool chips;
    } links[] = {
        {"https://x/chips/123/", 123u, true}, {"/lots/456", 456u, false},
        {"/lots/456?x=1#y", 456u, false},     {"/lots/", std::nullopt, false},
        {"/lots/+", std::nullopt, false},     {"", std::nullopt, false},
    };
    for (const auto& l : links) {
        auto read = parse_offer_for_borrow(std::string("<div class=\"back-link\"><a href=\"") +
                                           l.href + "\">b</a></div>");
        // A page whose section cannot be found is a parse error, unlike a page without offer
        // content, which is reported as a missing offer.
        if (!l.node) {
            ASSERT_FALSE(read) << l.href;
            EXPECT_EQ(read.error(), MarketError::parse("не нашёл раздел лота"));
            continue;
        }
        ASSERT_TRUE(read) << l.href;
        EXPECT_EQ(read->node_id, *l.node);
        EXPECT_EQ(read->chips, l.chips);
    }
}

TEST(OfferBorrow, DescriptionsPicturesParamsAndPrice) {
    // Headings repeat on purpose: the first short description is blank, the second is the one
    // wanted, and a third sits inside js-order-prices, whose items must not be read as parameters.
    const std::string page =
        "<div class=\"back-link\"><a href=\"/lots/9/\"><span class=\"inside\"> Золото "
        "</span></a></div>"
        "<div class=\"param-list\">"
        "<div class=\"param-item\"><h5>Краткое описание</h5><div> </div></div>"
        "<div class=\"param-item\"><h5>Краткое описание</h5><div>второе</div></div>"
        "<div class=\"param-item\"><h5>Detailed description</h5><div>a<br>b  "
        "<br><br>c\r\nd</div></div>"
        "<div class=\"param-item\"><h5>Сервер</h5><span>x</span><div></div><div>EU</div></div>"
        "<div class=\"js-order-prices\"><div class=\"param-item\"><h5>Краткое описание</h5>"
        "<div>поздно</div></div><div class=\"param-item\"><h5>Цена</h5><div>1</div></div></div>"
        "</div>"
        "<ul class=\"attachments-list\"><a class=\"attachments-thumb\" href=\" https://c/1.jpg "
        "\"></a>"
        "<a class=\"attachments-thumb\" href=\"https://c/1.jpg\"></a>"
        "<a class=\"attachments-thumb\" href=\"//c/2.jpg\"></a>"
        "<a class=\"attachments-thumb\" href=\"http://c/3.jpg\"></a></ul>"
        "<select name=\"method\">" +
        option("", "A", "300 ₽") + option("class=\"hidden\"", "B", "250 ₽") +
        option("", "C", "250 ₽") + option("", "D", "0 ₽") + "</select>";
    auto read = parse_offer_for_borrow(page);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->section_name, "Золото");
    EXPECT_EQ(read->short_description, "второе");
    // The description keeps br tags as line breaks, while the raw CR LF between c and d
    // disappears. The same block read as a parameter below gives "ab c d": there a br adds nothing
    // and runs of whitespace become one space.
    EXPECT_EQ(read->detailed_description, "a\nb\n\ncd");
    // Addresses are trimmed before duplicates are removed, so the first two count as one.
    // Protocol-relative and plain http links are dropped.
    EXPECT_EQ(read->images, (std::vector<std::string>{"https://c/1.jpg"}));
    // For "Сервер" the span and the empty div are passed over and the value is taken from the div
    // with text.
    EXPECT_EQ(read->params, (std::vector<OfferParam>{{"Краткое описание", "второе"},
                                                     {"Detailed description", "ab c d"},
                                                     {"Сервер", "EU"}}));
    // The lowest usable price wins: 300 and 250 compete, while the hidden option and the zero
    // price are out.
    EXPECT_EQ(read->price, (Money{250, "₽"}));
}

EditorControl control(ControlKind kind, std::string name, std::string label,
                      std::vector<EditorOption> options = {}) {
    EditorControl c;
    c.kind = kind;
    c.name = std::move(name);
    c.label = std::move(label);
    c.options = std::move(options);
    return c;
}

TEST(OfferBorrow, BuildBorrowedFields) {
    // Labels and option texts are compared loosely, so "Сервер:" meets "сервер" and "EU-West"
    // meets "EU West". The first option has the same text but an empty value, and is skipped in
    // favour of "7".
    const std::vector<EditorControl> controls{
        control(ControlKind::Text, "fields[summary][ru]", "Краткое описание"),
        control(ControlKind::Select, "fields[server]",
                "Сервер:", {{"", "EU-West"}, {"7", "EU-West"}}),
        control(ControlKind::Decimal, "fields[count]", "Количество"),
        control(ControlKind::Decimal, "fields[count2]", "Количество"),
        control(ControlKind::Text, "fields[images]", "Картинки"),
        control(ControlKind::RadioBox, "side_id", "Сторона", {{"2", "Орда"}}),
        control(ControlKind::Select, "fields[server]", "Сервер", {{"8", "x"}}),
    };
    // The second «Количество» control finds only the digitless value left and passes.
    const std::vector<OfferParam> params{{"Количество", "1 500 шт."}, {"сервер", "EU West"},
                                         {"Количество", "много"},     {"Наличие", "5"},
                                         {"Уровень", "80"},           {"Краткое описание", "x"},
                                         {"Сторона", "Альянс"}};
    const auto built = build_borrowed_fields(controls, params);
    // Fields follow the order of the controls. "1 500 шт." loses its space and letters but keeps
    // the dot, giving "1500.". The summary and images controls get nothing here.
    EXPECT_EQ(built.fields, (std::vector<std::pair<std::string, std::string>>{
                                {"fields[server]", "7"}, {"fields[count]", "1500."}}));
    // Names are reported as the parameters spell them, not as the control labels do.
    EXPECT_EQ(built.matched, (std::vector<std::string>{"сервер", "Количество"}));
    // "Сторона" has a control, but no option reads "Альянс", so it counts as unmatched. "Наличие"
    // and the short description appear in neither list.
    EXPECT_EQ(built.unmatched, (std::vector<std::string>{"Количество", "Уровень", "Сторона"}));
}

}  // namespace
}  // namespace zl::market
