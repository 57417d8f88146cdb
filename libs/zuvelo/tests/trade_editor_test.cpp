/*
 * Follows the offer editor from the page to the saved form. Handwritten HTML goes through
 * parse_lot_editor and parse_offer_form, whose values, controls, attachments and limits are
 * compared one by one. The helpers that read or change the collected fields are then tried on
 * their own, with fill_offer_form removing the fields that a rule switches off. The last test
 * joins these steps against the fake market: load the editor, fill the form, set a price, save,
 * and look at the body that was sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "zuvelo/editor.hpp"
#include "zuvelo/page_main.hpp"
#include "zuvelo/save.hpp"
#include "zuvelo/tests/market_fixture.hpp"

namespace zl::market {
namespace {

// Relative links on a page are resolved against this address; a link that starts with two slashes
// ends up with https in front.
constexpr std::string_view base = "https://zuvelo.test";

// The extra markup lands after the form, where the attachment list is expected to be found as
// well. The body attributes are pasted right behind the tag name, so they must begin with a space.
std::string page_with(const std::string& form, const std::string& extra = "",
                      const std::string& body_attrs = "") {
    return "<html><body" + body_attrs + "><form class=\"form-offer-editor\">" + form + "</form>" +
           extra + "</body></html>";
}

// Throws on failure because the ASSERT macros return without a value and cannot be used in a
// function that returns one. The test framework reports the exception as a failure of the calling
// test and shows the error text.
OfferEditor editor_of(const std::string& page) {
    auto editor = parse_lot_editor(page, base);
    if (!editor) throw std::runtime_error(editor.error().text);
    return std::move(editor).value();
}

// The first lead paragraph becomes the error, with its runs of blanks collapsed and its ends
// trimmed; later ones are ignored. With no lead on the page a fixed text is used instead.
TEST(LotEditor, MissingFormGivesTheLeadOrTheDefault) {
    auto lead =
        parse_lot_editor("<p class=\"lead\">  Лот  недоступен. </p><p class=\"lead\">b</p>", base);
    ASSERT_FALSE(lead);
    EXPECT_EQ(lead.error(), MarketError::other("Лот недоступен."));
    auto none = parse_offer_form("<p>x</p>");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), MarketError::other("форма лота не найдена"));
}

TEST(LotEditor, ValuesAsABrowserSubmitsThem) {
    // A ticked box gives "on" whatever its value attribute says, and an unticked one stays in the
    // list as an empty string. The two inputs named active share one entry, at the place of the
    // hidden one, with the ticked box winning. A select without a selected option gives an empty
    // value, not its first option. A radio group with nothing checked and a disabled input leave
    // no entry, and the textarea keeps its blanks and line break.
    const auto editor = editor_of(page_with(
        R"(<input type="hidden" name="csrf_token" value="t">
        <input type="hidden" name="active" value="">
        <input type="checkbox" name="tick" value="1" checked>
        <input type="checkbox" name="untick" value="1">
        <input type="radio" name="r" value="a"><input type="RADIO" name="r" value="b" checked>
        <input type="radio" name="none" value="a">
        <input type="checkbox" name="active" checked>
        <select name="s"><option value="1">a</option><option value="2">b</option></select>
        <select name="s2"><option value="1">a</option><option value="2" selected>b</option></select>
        <textarea name="t">  line 1
  line 2 </textarea>
        <input name="plain"><input name="off" value="x" disabled>
        <input type="hidden" name="offer_id" value=" +15 ">
        <input type="hidden" name="node_id" value="15a">)"));
    EXPECT_EQ(editor.values, (FormFields{{"csrf_token", "t"},
                                         {"active", "on"},
                                         {"tick", "on"},
                                         {"untick", ""},
                                         {"r", "b"},
                                         {"s", ""},
                                         {"s2", "2"},
                                         {"t", "  line 1\n  line 2 "},
                                         {"plain", ""},
                                         {"offer_id", " +15 "},
                                         {"node_id", "15a"}}));
    // The ids are parsed from the raw strings, which stay untouched in the values. " +15 " is read
    // as 15 despite the blanks and the sign, while "15a" is refused as a whole and leaves 0.
    EXPECT_EQ(editor.offer_id, 15u);
    EXPECT_EQ(editor.node_id, 0u);
    EXPECT_TRUE(form_is_active(editor.values));
    EXPECT_EQ(form_offer_id(editor.values), 15u);
}

TEST(LotEditor, ControlsAttachmentsStockAndLimit) {
    // Hidden inputs are not shown as controls unless their lot-field block gives them a kind, as
    // the images id and the range class do here. That is why csrf_token, outside and nothing are
    // missing from the seven. The class "Lot-Field" matches in spite of its capitals.
    const auto editor =
        editor_of(page_with(R"(<input type="hidden" name="csrf_token" value="t">
        <input type="hidden" name="outside" value="1">
        <div class="lot-fields" data-fields='[{"id":"b","type":0,"conditions":[{"id":"a","list":["yes"]}]}]'></div>
        <div class="Lot-Field" data-id="server"><div class="form-group">
          <label class="control-label">Сервер:</label><p class="help-block"> </p>
          <select name="fields[server]"><option value="">-</option><option value="1">EU  West</option></select>
        </div></div>
        <div class="lot-field" data-id="side"><div class="lot-field-radio-box">
          <button value="">Любая</button><button value="2">Орда</button><button>x</button></div>
          <input type="hidden" name="fields[side]" value="2"></div>
        <div class="lot-field" data-id="images"><input type="hidden" name="fields[images]" value="1,2"></div>
        <div class="lot-field" data-id="lvl"><input type="hidden" class="range-value" name="fields[lvl]"></div>
        <div class="lot-field" data-id="nothing"><input type="hidden" name="fields[nothing]"></div>
        <div class="lot-field" data-id="summary" data-locale="en"><div class="form-group">
          <label class="control-label">Summary</label>
          <input name="fields[summary][en]" placeholder="Short"></div></div>
        <div class="form-group"><label class="control-label">Цена</label>
          <input name="price" inputmode="decimal" value="100"><span class="form-control-feedback">₽</span>
          <p class="help-block">за штуку</p></div>
        <label> Активное <input type="checkbox" name="active"></label>)",
                            R"(<ul class="attachments-list">
          <li class="attachments-item" data-file-id="0"><img src="/x.jpg"></li>
          <li class="attachments-item" data-file-id=" 7 "><a href="#"><img src="//cdn/7.jpg"></a></li>
          <li class="attachments-item" data-file-id="8"><a href="/img/x.jpg">x</a></li>
          <li class="attachments-item" data-file-id="9"><a href="javascript:void 0"><img
            src="https://cdn/9.jpg"></a></li></ul>)",
                            R"( data-app-data='{"uploadOptions":{"fileSizeMax":5242880}}')"));
    ASSERT_EQ(editor.controls.size(), 7u);
    const auto& server = editor.controls[0];
    EXPECT_EQ(server.kind, ControlKind::Select);
    EXPECT_EQ(server.label, "Сервер:");
    // Every option in page order, the empty "-" included.
    EXPECT_EQ(server.options, (std::vector<EditorOption>{{"", "-"}, {"1", "EU West"}}));
    EXPECT_EQ(server.field_id, "server");
    // A help paragraph holding just a blank counts as no help, not as an empty text.
    EXPECT_FALSE(server.help);
    EXPECT_EQ(editor.controls[1].kind, ControlKind::RadioBox);
    // Buttons become options even without a value attribute: the last one gets an empty value, the
    // same as the first, so option values need not be unique.
    EXPECT_EQ(editor.controls[1].options,
              (std::vector<EditorOption>{{"", "Любая"}, {"2", "Орда"}, {"", "x"}}));
    EXPECT_EQ(editor.controls[2].kind, ControlKind::Images);
    EXPECT_EQ(editor.controls[3].kind, ControlKind::Range);
    EXPECT_EQ(editor.controls[4].field_locale, "en");
    EXPECT_EQ(editor.controls[4].placeholder, "Short");
    EXPECT_EQ(editor.controls[4].kind, ControlKind::Text);
    EXPECT_EQ(editor.controls[5].kind, ControlKind::Decimal);
    EXPECT_EQ(editor.controls[5].unit, "₽");
    EXPECT_EQ(editor.controls[5].help, "за штуку");
    EXPECT_EQ(editor.controls[6].kind, ControlKind::Checkbox);
    EXPECT_EQ(editor.controls[6].label, "Активное");
    // The sign shown beside the price is used both as the unit of that control and as the currency
    // sign of the whole editor.
    EXPECT_EQ(editor.currency_sign, "₽");
    ASSERT_EQ(editor.fields.size(), 1u);
    // Four items give three attachments, since file id 0 is skipped. The id " 7 " is trimmed, and
    // targets that lead nowhere, "#" and "javascript:", leave the link empty. Item 8 has no
    // picture, so it keeps just its link, made absolute.
    EXPECT_EQ(editor.attachments,
              (std::vector<OfferAttachment>{{"7", "https://cdn/7.jpg", std::nullopt},
                                            {"8", std::nullopt, "https://zuvelo.test/img/x.jpg"},
                                            {"9", "https://cdn/9.jpg", std::nullopt}}));
    EXPECT_EQ(editor.upload_limit, 5242880u);
}

TEST(LotEditor, StockAndLimitEdgeCases) {
    // Both numbers must be JSON integers: the string "3" and 3.5 give no amount, and 1.5 gives no
    // limit. A negative amount is kept but a negative limit is dropped. A limit of 0 is a value of
    // its own and differs from having none. Broken JSON in either attribute does not make the
    // parse fail.
    const struct {
        const char* offer;
        const char* app;
        std::optional<std::int64_t> amount;
        std::optional<std::uint64_t> limit;
    } cases[] = {
        {R"({"amount":3})", R"({"uploadOptions":{"fileSizeMax":0}})", 3, 0u},
        {R"({"amount":"3"})", R"({"uploadOptions":{"fileSizeMax":-1}})", std::nullopt,
         std::nullopt},
        {R"({"amount":3.5})", R"({"uploadOptions":{}})", std::nullopt, std::nullopt},
        {R"(not json)", R"(nope)", std::nullopt, std::nullopt},
        {R"({"amount":-2})", R"({"uploadOptions":{"fileSizeMax":1.5}})", -2, std::nullopt},
    };
    for (const auto& c : cases) {
        // The attributes are wrapped in single quotes so that the double quotes of the JSON can
        // stand unescaped.
        const std::string page = std::string("<html><body data-app-data='") + c.app +
                                 "'><form class=\"form-offer-editor\" data-offer='" + c.offer +
                                 "'></form></body></html>";
        const auto editor = editor_of(page);
        EXPECT_EQ(editor.amount, c.amount) << c.offer;
        EXPECT_EQ(editor.upload_limit, c.limit) << c.app;
    }
}

TEST(LotEditor, FieldHelpers) {
    // A comma works as the decimal point, and blanks around the number and an exponent are
    // accepted, so " 2e2 " is 200. A space inside the number makes it unreadable, so "1 500,5"
    // gives nothing, not 1.
    const struct {
        const char* price;
        std::optional<double> read;
    } prices[] = {
        {"1500,5", 1500.5}, {"1 500,5", std::nullopt}, {" 2e2 ", 200.0}, {"", std::nullopt}};
    for (const auto& p : prices) EXPECT_EQ(form_price({{"price", p.price}}), p.read) << p.price;
    EXPECT_FALSE(form_price({}));
    // Zero is refused along with text that is no number, so a caller that gets an id can count on
    // it being positive.
    for (const char* id : {"0", "-1", "", "15a"})
        EXPECT_FALSE(form_offer_id({{"offer_id", id}})) << id;
    // The match is case-sensitive: "on", the value the parser stores for a ticked box, means
    // active, and "On" does not.
    EXPECT_FALSE(form_is_active({{"active", "On"}}));
    EXPECT_FALSE(form_is_active({}));

    // With a repeated name the first entry alone is changed and the order stays as it was. If
    // there is no price yet, one is added.
    FormFields values{{"a", "1"}, {"price", "1"}, {"price", "2"}};
    set_price_field(values, "9");
    EXPECT_EQ(values, (FormFields{{"a", "1"}, {"price", "9"}, {"price", "2"}}));
    FormFields empty;
    set_price_field(empty, "5");
    EXPECT_EQ(empty, (FormFields{{"price", "5"}}));
}

TEST(LotEditor, OfferFormReadsValuesAndSign) {
    // The sign is trimmed of its blanks, and a price without the element beside it leaves the sign
    // empty instead of failing the parse.
    auto form = parse_offer_form(page_with(
        R"(<select name="s"><option value="1">a</option><option value="2" selected>b</option></select>
        <div class="x"><input name="price" value="10"><span class="form-control-feedback"> $ </span></div>)"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->values, (FormFields{{"s", "2"}, {"price", "10"}}));
    EXPECT_EQ(form->currency_sign, "$");
    auto unsigned_form = parse_offer_form(page_with(R"(<input name="price" value="10">)"));
    ASSERT_TRUE(unsigned_form);
    EXPECT_FALSE(unsigned_form->currency_sign);
}

// Field b depends on field a; c names a field listed after it.
OfferEditor dependent_editor(std::vector<std::string> list) {
    // The list holds the values of a that keep b in the form. The two controls of b differ in
    // language but share one field id, so a single rule has to cover both.
    OfferEditor editor;
    editor.fields = {
        {"a", 0, {}}, {"b", 0, {{"a", std::move(list)}}}, {"c", 0, {{"d", {"x"}}}}, {"d", 0, {}}};
    auto control = [](std::string name, std::string id, std::optional<std::string> locale) {
        EditorControl c;
        c.name = std::move(name);
        c.field_id = std::move(id);
        c.field_locale = std::move(locale);
        return c;
    };
    editor.controls = {
        control("fields[a]", "a", std::nullopt), control("fields[b][ru]", "b", "ru"),
        control("fields[b][en]", "b", "en"),     control("fields[c]", "c", std::nullopt),
        control("fields[d]", "d", std::nullopt), control("price", "", std::nullopt)};
    // The price belongs to no field, which is shown by an absent id and not by an empty one, so no
    // rule can switch it off.
    editor.controls.back().field_id.reset();
    return editor;
}

// With a set to "Yes" both spellings of the rule match and b stays. Field c goes in each case,
// even though d holds the "x" its rule asks for, because d comes later in the field list.
TEST(LotEditor, FillOfferFormDropsSwitchedOffFields) {
    const FormFields base_values{{"fields[a]", "Yes"},   {"fields[b][ru]", "б"},
                                 {"fields[b][en]", "b"}, {"fields[c]", "c"},
                                 {"fields[d]", "x"},     {"price", "5"}};
    const FormFields without_b_c{{"fields[a]", "Yes"}, {"fields[d]", "x"}, {"price", "5"}};
    const FormFields without_c{{"fields[a]", "Yes"},
                               {"fields[b][ru]", "б"},
                               {"fields[b][en]", "b"},
                               {"fields[d]", "x"},
                               {"price", "5"}};
    EXPECT_EQ(fill_offer_form(dependent_editor({"yes"}), base_values), without_c);
    // The rule list is compared lower-cased too, so «Да»-style lists still match.
    EXPECT_EQ(fill_offer_form(dependent_editor({"Yes"}), base_values), without_c);
    // Changing a to "no" removes both languages of b at once; the remaining fields keep their
    // order and values.
    FormFields no = base_values;
    no[0].second = "no";
    FormFields no_expected = without_b_c;
    no_expected[0].second = "no";
    EXPECT_EQ(fill_offer_form(dependent_editor({"yes"}), no), no_expected);
}

class EditorFake : public testing::MarketFixture {};

TEST_F(EditorFake, LoadChangePriceAndSave) {
    auto client = session_client();
    auto editor = run(load_offer_editor(client, 15));
    ASSERT_TRUE(editor) << format_market_error(editor.error());
    EXPECT_EQ(editor->offer_id, 15u);
    EXPECT_EQ(editor->node_id, 210u);
    EXPECT_EQ(editor->amount, 5);
    // save_offer is called below without the test having set a currency sign, so the sign must be
    // known to the client by now.
    EXPECT_EQ(account_currency_sign(client), "₽");
    ASSERT_EQ(editor->attachments.size(), 1u);
    EXPECT_EQ(editor->attachments[0].link, market.base_url() + "img/501.jpg");

    auto values = fill_offer_form(*editor, editor->values);
    // The form takes the price as written. The change from 0.3 to 1 happens inside save_offer,
    // which is why the sent body is inspected and not the values.
    set_price_field(values, "0.3");
    auto saved = run(save_offer(client, values));
    ASSERT_TRUE(saved) << format_market_error(saved.error());
    EXPECT_TRUE(saved->done);
    // Copied right after the save, because later requests add to the log and would move its last
    // entry.
    const auto body = market.log().back().body;
    // The ampersands on both sides pin the whole value; without the closing one, price=15 would
    // match too.
    EXPECT_NE(body.find("&price=1&"), std::string::npos) << body;

    // Here 210 is a node and not an offer. An offer id of 0 marks an offer that has not been
    // stored yet.
    auto fresh = run(load_new_offer_editor(client, 210));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->offer_id, 0u);
    EXPECT_EQ(fresh->node_id, 210u);

    // 404 is the id of the offer asked for, not a status passed in. The caller gets a readable
    // error, not an editor without fields.
    auto gone = run(load_offer_editor(client, 404));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), MarketError::other("Лот не найден или удалён."));
}

}  // namespace
}  // namespace zl::market
