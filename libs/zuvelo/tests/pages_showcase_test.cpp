/*
 * Checks how showcase pages, filter forms, field descriptions and the seller's own offers are
 * turned into records, and how filter values then select offers. Small helpers wrap a fragment in
 * the markup its reader expects, so most cases are tables of a fragment and its expected result.
 * Field visibility read from a page is joined to the filters by name, and matching uses it to
 * decide whether a filter applies at all. The SectionLoad tests run the same readers on pages of
 * the fake market and also count requests, with the fixture's clock controlling when a page is
 * fetched again.
 */
#include <gtest/gtest.h>

#include "html/selector.hpp"
#include "market_fixture.hpp"
#include "tools/fakes/market/pages_catalog.hpp"
#include "zuvelo/lot_fields.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/showcase.hpp"

namespace zl::market {
namespace {

// The element is taken from doc, so each caller keeps the document in a local variable until the
// element has been read.
html::Element showcase_first(const html::Document& doc, const char* selector) {
    return html::select_first(doc, html::compile_selector(selector));
}

// An empty result means the row was refused as an offer. The document ends with this function, so
// the returned offer must hold its own copies of the text.
std::optional<ShowcaseOffer> offer_of(const std::string& row_html) {
    const auto doc = html::Document::parse("<div class=\"showcase\">" + row_html + "</div>");
    return parse_showcase_offer(showcase_first(doc, "a.tc-item"));
}

// Builds a row that is valid apart from its price: offer id 5, a seller link and two more data
// attributes. Price and extra are inserted as raw markup, in that order, after the seller block. A
// seller of "/users/" gives a link without an id.
std::string showcase_row(const std::string& price, const std::string& seller = "/users/123/",
                         const std::string& extra = "") {
    return "<a class=\"tc-item\" data-offer=\"5\" data-f-12=\" Да \" data-server=\"2\">"
           "<div class=\"tc-user\"><div class=\"media-user-name\" data-href=\"" +
           seller + "\"> Bob </div></div>" + price + extra + "</a>";
}

TEST(Showcase, RowPricesAndSellers) {
    struct Case {
        std::string row;
        // Empty when the row must be refused; the currency is then not compared.
        std::optional<double> price;
        const char* currency;
    };
    // A data-s of 150.5 wins over the text 200, while a data-s of 0 lets the text decide: "1
    // 200,5" becomes 1200.5, with the space as a thousands separator and the comma as the decimal
    // mark. The third row has an amount but no unit element, and the last a seller link without an
    // id; neither gives an offer.
    const Case cases[] = {
        {showcase_row(
             R"(<div class="tc-price" data-s="150.5">200 <span class="unit">₽</span></div>)"),
         150.5, "₽"},
        {showcase_row(
             R"(<div class="tc-price" data-s="0">1 200,5 <span class="unit">$</span></div>)"),
         1200.5, "$"},
        {showcase_row(R"(<div class="tc-price" data-s="10">10 ₽</div>)"), std::nullopt, ""},
        {showcase_row(R"(<div class="tc-price"><span class="unit">₽</span>5</div>)", "/users/"),
         std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto offer = offer_of(c.row);
        ASSERT_EQ(offer.has_value(), c.price.has_value()) << c.row;
        // The assertion above has already settled that a missing offer was expected, and the
        // checks below dereference it.
        if (!offer) continue;
        EXPECT_DOUBLE_EQ(offer->price, *c.price);
        EXPECT_EQ(offer->currency, c.currency);
        EXPECT_EQ(offer->sellerId, 123u);
        EXPECT_EQ(offer->sellerName, "Bob");
        // Keys lose their "data-" prefix and values are trimmed, so " Да " becomes "Да".
        // Attributes of inner elements, such as data-href and data-s, are not collected.
        EXPECT_EQ(offer->attributes, (std::map<std::string, std::string>{
                                         {"f-12", "Да"}, {"offer", "5"}, {"server", "2"}}));
    }
}

TEST(Showcase, StarsReviewsAndFlags) {
    const std::string price =
        R"(<div class="tc-price" data-s="1"><span class="unit">₽</span></div>)";
    // The values are awkward on purpose of the checks below: seven filled stars, a review text
    // with several numbers, a blank server and an amount without digits.
    auto offer = offer_of(showcase_row(
        price, "/users/123/",
        R"(<div class="rating-stars"><i class="fas"></i><i class="fas"></i><i class="fas"></i><i class="fas"></i><i class="fas"></i><i class="fas"></i><i class="fas"></i></div><div class="media-user-reviews">4.8 (15)</div><div class="tc-server"> </div><div class="tc-amount">x</div>)"));
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->rated);
    // Seven icons are capped at five stars.
    EXPECT_EQ(offer->stars, 5);
    // The digits of "4.8 (15)" are joined into one number; the dot, space and brackets are
    // dropped.
    EXPECT_EQ(offer->reviews, 4815u);
    EXPECT_EQ(offer->server, std::nullopt);
    EXPECT_EQ(offer->amount, std::nullopt);
    EXPECT_EQ(offer->sellerDays, std::nullopt);
    EXPECT_FALSE(offer->online);

    // A row without a rating block: rated tells "no rating" apart from a count of zero stars.
    offer = offer_of(showcase_row(price));
    ASSERT_TRUE(offer);
    EXPECT_FALSE(offer->rated);
    EXPECT_EQ(offer->stars, 0);
    EXPECT_EQ(offer->reviews, 0u);
}

TEST(Showcase, SellerDays) {
    // A year counts as 365 days, a month as 30 and a week as 7, so 11 months give 330. A number
    // without a known unit gives 0, and so does «на сайте» without a number; text with neither
    // gives no value. 99999999 years would be about 36.5 billion days, so the result stops at the
    // largest 32-bit value.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"На сайте 3 года", 1095},
        {"2 years", 730},
        {"11 месяцев на сайте", 330},
        {"5 дней", 5},
        {"3 мес.", 0},
        {"недавно на сайте", 0},
        {"зарегистрирован", std::nullopt},
        {"5", 0},
        {"- 2 недели", 14},
        {"99999999 лет", 4294967295u},
    };
    for (const auto& [text, days] : cases) EXPECT_EQ(seller_days(text), days) << text;
}

TEST(LotFields, SectionAndEditorReadings) {
    // The same JSON is read in two ways. The section reading prefixes ids with "f-", lower-cases
    // the listed values and does without a type. The editor reading keeps ids and values as
    // written and refuses the document because the type is missing.
    const char* doc = R"([{"id":"5","conditions":[{"id":"3","list":["Да","PC"]}]}])";
    const auto fields = parse_field_visibility(doc);
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields, (std::vector<FieldVisibility>{{"f-5", {{"f-3", {"да", "pc"}}}}}));
    EXPECT_FALSE(parse_field_rules(doc));
    const auto rules =
        parse_field_rules(R"([{"id":"5","type":2,"conditions":[{"id":"3","list":["Да"]}]}])");
    ASSERT_TRUE(rules);
    EXPECT_EQ(*rules, (std::vector<FieldRule>{{"5", 2, {{"3", {"Да"}}}}}));

    struct Case {
        const char* json;
        bool section;
        bool editor;
    };
    // One bad entry refuses the whole document. The editor also needs an integer type in range:
    // 256, -1, 2.0 and "2" all fail, while the section reading ignores the type. Leaving out
    // "conditions" is accepted by both, but null in its place is not. A repeated key, a numeric
    // id, a top level that is no array and text after the array fail in both.
    const Case cases[] = {
        {R"([{"id":"5","type":1,"conditions":[{"id":"3"}]}])", true, false},
        {R"([{"id":"5","type":1}])", true, true},
        {R"([{"id":5,"type":1}])", false, false},
        {R"([{"id":"5","type":256}])", true, false},
        {R"([{"id":"5","type":-1}])", true, false},
        {R"([{"id":"5","type":1.5}])", true, false},
        {R"([{"id":"5","type":2.0}])", true, false},
        {R"([{"id":"5","type":"2"}])", true, false},
        {R"([{"id":"5","id":"6","type":1}])", false, false},
        {R"([{"id":"5","type":1,"conditions":null}])", false, false},
        {R"([{"id":"5","type":1,"conditions":[{"id":"3","list":[null]}]}])", false, false},
        {"", false, false},
        {"null", false, false},
        {"{}", false, false},
        {" [] ", true, true},
        {"[] x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_field_visibility(c.json).has_value(), c.section) << c.json;
        EXPECT_EQ(parse_field_rules(c.json).has_value(), c.editor) << c.json;
    }
    // An empty id is still a string, so it is accepted and leaves the bare prefix.
    EXPECT_EQ(parse_field_visibility(R"([{"id":""}])")->front().name, "f-");
}

TEST(LotFields, ElementsOfAPage) {
    const auto doc = html::Document::parse(R"(<form>
      <div class="lot-fields" data-fields='[{"id":1}]'></div>
      <div class="lot-fields" data-fields='[{"id":"2"},{"id":"3"}]'></div>
      <div class="lot-fields" data-fields='[{"id":"4"}]'></div></form>)");
    const auto fields = read_field_visibility(doc.root());
    // The first element is skipped for its numeric id, and the other two are joined in page order:
    // f-2 and f-3, then f-4.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "f-2");
    EXPECT_EQ(fields[2].name, "f-4");
    // The editor reads only the first element, which is invalid.
    EXPECT_TRUE(read_field_rules(showcase_first(doc, "form")).empty());
}

// Puts the controls into a filter form and passes the visibility entries along, as
// read_filter_form needs both. Without entries, no filter gets a condition.
std::vector<ShowcaseFilter> filters_of(const std::string& form_html,
                                       std::vector<FieldVisibility> fields = {}) {
    const auto doc = html::Document::parse("<div class=\"showcase-filters\"><form>" + form_html +
                                           "</form></div>");
    return read_filter_form(showcase_first(doc, "form"), std::move(fields));
}

TEST(Filters, ReadsTheControls) {
    // Ten controls give six filters. The "empty" select has no option with a value, the first f-9
    // input stands outside a radio box, the second f-3 repeats a name, and "Range-value" fails on
    // letter case.
    const auto filters = filters_of(R"(
      <select name="server"><option value="">Любой</option><option value="1"> EU </option></select>
      <select name="empty"><option>Все</option><option value="">Любой</option></select>
      <input type="hidden" class="radio-box-value" name="f-9">
      <div class="form-group"><label class="control-label">Гарантия</label>
        <div class="lot-field-radio-box"><button value="">Все</button><button value="Да">Да</button>
        <input type="hidden" class="radio-box-value" name="f-3"></div></div>
      <div class="lot-field-radio-box"><button value="X">X</button><input class="radio-box-value" name="f-3"></div>
      <div class="form-group"><input class="range-value" name="f-7"><label class="form-control-box"><span>no</span></label></div>
      <div class="form-group"><label class="form-control-box"><input type="checkbox" name="auto"><span>Автовыдача</span></label></div>
      <input type="text" class="showcase-filter-text" name="desc" placeholder="Поиск">
      <input type="text" class="Range-value" name="odd">
      <select name="f-9"><option value="a">A</option></select>)",
                                    {{"f-3", {{"f-1", {"pc"}}}}, {"f-3", {{"f-2", {"x"}}}}});
    ASSERT_EQ(filters.size(), 6u);
    // The option with an empty value supplies the title and is not offered as a choice.
    EXPECT_EQ(filters[0],
              (ShowcaseFilter{"server", "Любой", {}, FilterKind::Choice, {{"1", "EU"}}}));
    EXPECT_EQ(
        filters[1],
        (ShowcaseFilter{"f-3", "Гарантия", {{"f-2", {"x"}}}, FilterKind::Choice, {{"Да", "Да"}}}));
    // The label text "no" is not taken as a title here, although the same markup names the
    // checkbox below.
    EXPECT_EQ(filters[2], (ShowcaseFilter{"f-7", "", {}, FilterKind::Range, {}}));
    EXPECT_EQ(filters[3], (ShowcaseFilter{"auto", "Автовыдача", {}, FilterKind::Flag, {}}));
    EXPECT_EQ(filters[4], (ShowcaseFilter{"desc", "Поиск", {}, FilterKind::Text, {}}));
    // The skipped hidden input did not reserve its name, so this later select is still read.
    EXPECT_EQ(filters[5].name, "f-9");
}

TEST(Filters, OfferMatching) {
    const std::vector<ShowcaseFilter> filters{
        {"region", "", {}, FilterKind::Choice, {{"x", "x"}}},
        {"f-7", "", {}, FilterKind::Range, {}},
        {"auto", "", {}, FilterKind::Flag, {}},
        {"desc", "", {}, FilterKind::Text, {}},
        {"f-3", "", {{"f-1", {"pc"}}}, FilterKind::Choice, {{"Да", "Да"}}},
    };
    // The description is the same for each case, so the outcome depends on the values and
    // attributes in the table.
    auto offer = [](std::map<std::string, std::string> attributes) {
        ShowcaseOffer o;
        o.description = "Аккаунт без гарантии";
        o.attributes = std::move(attributes);
        return o;
    };
    struct Case {
        FilterValues values;
        std::map<std::string, std::string> attributes;
        bool matches;
    };
    // Blank values, bounds that are not numbers and "0" for a flag set no limit. A range is
    // "min:max" with either side optional, and "100" alone is a minimum. The lower bound is
    // inclusive and may use a comma: "1,5:2" takes 1.5 but not 1.4. An offer without the attribute
    // fails "100:" yet passes ":500". An attribute of "*" matches the chosen region. Text is
    // compared after folding, so «Без гарантии!» is found in the description and "?!" folds to
    // nothing.
    const Case cases[] = {
        {{}, {}, true},
        {{{"region", " Europe "}}, {{"region", "europe"}}, true},
        {{{"region", "Europe"}}, {{"region", "Europe"}}, true},
        {{{"region", "Europe"}}, {{"region", "*"}}, true},
        {{{"region", "Europe"}}, {{"region", "Asia"}}, false},
        {{{"region", "Europe"}}, {}, false},
        {{{"region", "  "}}, {}, true},
        {{{"f-7", "100:500"}}, {{"f-7", "250"}}, true},
        {{{"f-7", "100:500"}}, {{"f-7", "600"}}, false},
        {{{"f-7", ":500"}}, {{"f-7", "1"}}, true},
        {{{"f-7", "0:500"}}, {{"f-7", "1"}}, true},
        {{{"f-7", "100"}}, {{"f-7", "1000"}}, true},
        {{{"f-7", "1,5:2"}}, {{"f-7", "1.4"}}, false},
        {{{"f-7", "1,5:2"}}, {{"f-7", "1.5"}}, true},
        {{{"f-7", "100:"}}, {}, false},
        {{{"f-7", ":500"}}, {}, true},
        {{{"f-7", "a:b"}}, {{"f-7", "x"}}, true},
        {{{"auto", "1"}}, {{"auto", "1"}}, true},
        {{{"auto", "1"}}, {{"auto", "0"}}, false},
        {{{"auto", "1"}}, {}, false},
        {{{"auto", "0"}}, {}, true},
        {{{"desc", "Без гарантии!"}}, {}, true},
        {{{"desc", "с гарантией"}}, {}, false},
        {{{"desc", "?!"}}, {}, true},
        // The condition on f-1 decides whether f-3 applies; «Да» on the page matches.
        {{{"f-3", "да"}, {"f-1", "PC"}}, {{"f-3", "Да"}}, true},
        {{{"f-3", "нет"}, {"f-1", "PC"}}, {{"f-3", "Да"}}, false},
        {{{"f-3", "нет"}}, {{"f-3", "Да"}}, true},
        {{{"f-3", "нет"}, {"f-1", "Mac"}}, {{"f-3", "Да"}}, true},
    };
    for (const auto& c : cases) {
        // The table rows have no names, so a failure prints the filter values instead.
        std::string described;
        for (const auto& [k, v] : c.values) described += k + "=" + v + " ";
        EXPECT_EQ(offer_matches_filters(filters, c.values, offer(c.attributes)), c.matches)
            << described;
    }
}

TEST(Filters, FoldingAndSectionLinks) {
    // Spaces and punctuation go, which lets a search match across word breaks.
    EXPECT_EQ(normalize_for_search("Без гарантии!"), "безгарантии");
    // Letters are lower-cased and ё stays distinct from е, but the Ukrainian і and ї are dropped.
    // Digits and Latin letters remain.
    EXPECT_EQ(normalize_for_search("Ёлка і ЇЖак 2 X"), "ёлкажак2x");
    // Section 12 is linked twice and listed once. The final slash is optional and an absolute link
    // works too, while the offer link and the /chips/ link are ignored.
    EXPECT_EQ(parse_section_links(R"(<a href="/lots/12/">a</a><a href="/lots/12/?page=2">b</a>
        <a href="/lots/34">c</a><a href="/lots/offer?id=5">d</a><a href="/chips/7/">e</a>
        <a href="https://z/x/lots/56/">f</a>)"),
              (std::vector<std::uint64_t>{12, 34, 56}));
}

TEST(OwnOffers, RowsOfTheTradePage) {
    struct Case {
        const char* amount_html;
        std::optional<std::uint32_t> amount;
    };
    // A data-s attribute wins over the text even when it is empty: the second row gives no amount
    // instead of 10. The text is read only if the attribute is absent, and its space is a
    // thousands separator.
    const Case cases[] = {
        {R"(<div class="tc-amount" data-s="5">10 шт.</div>)", 5},
        {R"(<div class="tc-amount" data-s="">10 шт.</div>)", std::nullopt},
        {R"(<div class="tc-amount">1 000</div>)", 1000},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto doc = html::Document::parse(
            std::string(R"(<a class="tc-item warning x" data-offer="7" data-auto="1">)") +
            c.amount_html +
            R"(<div class="tc-server"></div><div class="tc-price">5 <span class="unit">€</span></div></a>)");
        const auto lot = parse_own_offer(42, showcase_first(doc, "a.tc-item"));
        ASSERT_TRUE(lot);
        EXPECT_EQ(lot->amount, c.amount) << c.amount_html;
        // The last two fields are the automatic delivery flag and the active flag. The warning
        // class makes the lot inactive, and data-auto="1" does not turn delivery on.
        EXPECT_EQ(*lot,
                  (LotItem{7, 42, "", std::nullopt, std::nullopt, 5, "€", c.amount, false, false}));
    }
    // Compares the exact text, so renaming or reordering the fields of LotItem breaks this check.
    // Missing optionals are written as null, and the price keeps its ".0" because it is a
    // floating-point number.
    EXPECT_EQ(core::write_record_compact(
                  LotItem{7, 42, "T", "EU", std::nullopt, 150, "₽", 3, true, true}),
              R"({"id":7,"nodeId":42,"title":"T","server":"EU","side":null,"price":150.0,)"
              R"("currency":"₽","amount":3,"auto":true,"active":true})");
}

using SectionLoad = testing::MarketFixture;

TEST_F(SectionLoad, ShowcaseWithFiltersFromTheFake) {
    const auto client = session_client();
    const auto page = run(load_section_page(client, fakes::fake_node_accounts));
    ASSERT_TRUE(page) << format_market_error(page.error());
    EXPECT_EQ(page.value().gameId, 101u);
    ASSERT_EQ(page.value().offers.size(), 2u);
    const auto& offer = page.value().offers[0];
    EXPECT_EQ(offer.id, 5001u);
    EXPECT_EQ(offer.sellerId, fakes::fake_other_seller);
    EXPECT_DOUBLE_EQ(offer.price, 150.5);
    EXPECT_TRUE(offer.online);
    EXPECT_TRUE(offer.autoDelivery);
    EXPECT_EQ(offer.stars, 4);
    EXPECT_EQ(offer.reviews, 1234u);
    EXPECT_EQ(offer.sellerDays, 1095u);
    EXPECT_EQ(offer.amount, 1000u);
    ASSERT_EQ(page.value().filters.size(), 5u);
    EXPECT_EQ(page.value().filters[2].name, "f-7");
    // The condition holds the lower-cased value, so matching has to fold the «Да» given in the
    // filter values below.
    EXPECT_EQ(page.value().filters[2].when, (std::vector<VisibilityCondition>{{"f-3", {"да"}}}));

    // The page's own attribute «Да» passes a filter value «Да»; the level range then applies.
    const FilterValues values{{"f-3", "Да"}, {"f-7", "10:"}};
    EXPECT_TRUE(offer_matches_filters(page.value().filters, values, page.value().offers[0]));
    EXPECT_FALSE(offer_matches_filters(page.value().filters, values, page.value().offers[1]));

    // Reused within 3 s, fetched again after.
    const auto path = "/lots/" + std::to_string(fakes::fake_node_accounts) + "/";
    ASSERT_TRUE(run(load_section_page(client, fakes::fake_node_accounts)));
    EXPECT_EQ(market.count(path), 1u);
    // Exactly 3 seconds is already too old: the count goes from 1 to 2 without any further wait.
    clock.advance(std::chrono::seconds(3));
    ASSERT_TRUE(run(load_section_page(client, fakes::fake_node_accounts)));
    EXPECT_EQ(market.count(path), 2u);
}

TEST_F(SectionLoad, EmptyShowcaseAndMissingShowcase) {
    const auto client = session_client();
    const auto empty = run(load_section_page(client, fakes::fake_node_empty));
    ASSERT_TRUE(empty);
    // A showcase without rows is a valid result and keeps its filters; a page with no showcase at
    // all is a parse error, as the next load shows.
    EXPECT_TRUE(empty.value().offers.empty());
    EXPECT_FALSE(empty.value().filters.empty());
    const auto none = run(load_section_page(client, 1));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), MarketError::parse("на странице раздела нет витрины лотов"));
}

TEST_F(SectionLoad, OwnOffersFromTheFake) {
    const auto client = session_client();
    const auto offers = run(load_section_offers(client, fakes::fake_node_items));
    ASSERT_TRUE(offers) << format_market_error(offers.error());
    EXPECT_EQ(offers.value().gameId, 101u);
    EXPECT_EQ(offers.value().name, "Mythic Quest, Аккаунты");
    ASSERT_EQ(offers.value().lots.size(), 2u);
    EXPECT_EQ(offers.value().lots[0], (LotItem{9001, fakes::fake_node_items, "Мой аккаунт",
                                               "Европа", std::nullopt, 250, "₽", 5, true, true}));
    // A lot without a title or server is still listed, with an empty title and no server value.
    EXPECT_EQ(offers.value().lots[1],
              (LotItem{9002, fakes::fake_node_items, "", std::nullopt, std::nullopt, 12.5, "$",
                       std::nullopt, false, false}));
    ASSERT_TRUE(run(load_section_offers(client, fakes::fake_node_items)));
    // The trade page has its own path, and the second load above reuses the first result.
    EXPECT_EQ(market.count("/lots/" + std::to_string(fakes::fake_node_items) + "/trade"), 1u);
}

}  // namespace
}  // namespace zl::market
