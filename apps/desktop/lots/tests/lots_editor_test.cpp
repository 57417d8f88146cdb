// The lot editor: the form as the interface receives it, the choice of page, the waits the
// marketplace asks for, refused sections, and image uploads.
#include <chrono>
#include <string>

#include "desktop/lots/lots_editor.hpp"
#include "desktop/lots/tests/lots_fixture.hpp"
#include "zuvelo/editor.hpp"

namespace zl::app {
namespace {

using namespace std::chrono_literals;
using core::AppError;
using core::ErrorKind;
using testing::LotsHarness;

constexpr std::string_view base = "https://zuvelo.example";

// Takes a page through the same two steps as the command, parsing and conversion to the answer,
// without any network. A parse error comes back as text starting with "error: ", so a failed
// comparison shows the reason instead of crashing on a missing value.
std::string editor_json(std::string_view page) {
    auto editor = market::parse_lot_editor(page, base);
    if (!editor.ok()) return "error: " + editor.error().text;
    return core::record_to_ordered(editor_answer(std::move(editor).value())).dump();
}

// Every member and every kind of control, in one form.
constexpr std::string_view full_form =
    R"(<html><body data-app-data='{"uploadOptions":{"fileSizeMax":20971520}}'>
<form class="form-offer-editor" data-offer='{"amount":-3}'>
<input type="hidden" name="csrf_token" value="t">
<input type="hidden" name="offer_id" value="+17">
<input type="hidden" name="node_id" value="210">
<div class="lot-fields" data-fields='[{"id":"side","type":1,"conditions":[{"id":"fields[kind]","list":["a","b"]}]}]'>
 <div class="lot-field" data-id="kind"><div class="form-group"><label class="control-label">Тип</label>
  <select name="fields[kind]"><option value="">Выберите</option><option value="a" selected>Аккаунт</option><option value="b">Предмет</option></select></div></div>
 <div class="lot-field" data-id="side"><div class="form-group"><label class="control-label">Сторона</label>
  <div class="lot-field-radio-box"><button value="1">Альянс</button><button value="2">Орда</button></div>
  <input type="hidden" name="fields[side]" value="2"></div></div>
 <div class="lot-field" data-id="summary" data-locale="ru"><div class="form-group"><label class="control-label">Краткое описание</label>
  <input type="text" name="fields[summary][ru]" value="Первое" placeholder="Коротко"><p class="help-block">До 100 знаков</p></div></div>
 <div class="lot-field" data-id="images"><input type="hidden" name="fields[images]" value="501"></div>
 <div class="lot-field" data-id="level"><input type="hidden" class="range-value" name="fields[level]" value="10-20"></div>
</div>
<input type="hidden" name="fields[summary][ru]" value="Второе">
<div class="form-group"><label class="control-label">Цена</label><input type="text" name="price" inputmode="decimal" value="150"><span class="form-control-feedback">₽</span></div>
<div class="form-group"><label class="control-label">Описание</label><textarea name="fields[desc][ru]">Строка 1
  Строка 2</textarea></div>
<div class="checkbox"><label><input type="checkbox" name="active" value="yes" checked> Активное</label></div>
<div class="checkbox"><label><input type="checkbox" name="deactivate" value="1"> Снять после продажи</label></div>
<input type="radio" name="mode" value="x">
<input type="text" name="note" value="n" disabled>
</form>
<ul class="attachments-list"><li class="attachments-item" data-file-id="501"><a href="/img/501.jpg"><img src="//cdn.example/501s.jpg"></a></li><li class="attachments-item" data-file-id="502"></li></ul>
</body></html>)";

// Values keep the order of the page, and a repeated name keeps its first place but takes its last
// value: the summary stays before the images yet reads "Второе". A ticked checkbox becomes "on"
// whatever its own value is, and an unticked one is sent empty. The radio button that is not
// chosen has a control but no value, and the disabled "note" appears in neither list.
TEST(LotsEditorJson, TheWholeFormInTheInterfacesOrder) {
    // offerId is read as the number 17 while the form's own value stays "+17", since the values
    // are what gets posted back. The hidden inputs outside the field blocks get no control. Hidden
    // inputs inside them take their kind from what surrounds them: the buttons make a radio with
    // two options, the range-value class makes a range, and fields[images] becomes the image list.
    // An attachment without links keeps its id and gets null for both addresses.
    EXPECT_EQ(
        editor_json(full_form),
        R"({"offerId":17,"nodeId":210,"currency":"₽","stock":-3,)"
        R"("values":[["csrf_token","t"],["offer_id","+17"],["node_id","210"],["fields[kind]","a"],)"
        R"(["fields[side]","2"],["fields[summary][ru]","Второе"],["fields[images]","501"],)"
        R"(["fields[level]","10-20"],["price","150"],["fields[desc][ru]","Строка 1\n  Строка 2"],)"
        R"(["active","on"],["deactivate",""]],)"
        R"("rules":[{"id":"side","type":1,"conditions":[{"id":"fields[kind]","list":["a","b"]}]}],)"
        R"("controls":[)"
        R"({"name":"fields[kind]","field":"kind","locale":null,"label":"Тип","help":null,"unit":null,)"
        R"("placeholder":null,"kind":{"type":"select","options":[{"value":"","label":"Выберите"},)"
        R"({"value":"a","label":"Аккаунт"},)"
        R"({"value":"b","label":"Предмет"}]}},)"
        R"({"name":"fields[side]","field":"side","locale":null,"label":"Сторона","help":null,)"
        R"("unit":null,"placeholder":null,"kind":{"type":"radio","options":[{"value":"1",)"
        R"("label":"Альянс"},{"value":"2","label":"Орда"}]}},)"
        R"({"name":"fields[summary][ru]","field":"summary","locale":"ru","label":"Краткое описание",)"
        R"("help":"До 100 знаков","unit":null,"placeholder":"Коротко","kind":{"type":"text"}},)"
        R"({"name":"fields[images]","field":"images","locale":null,"label":"","help":null,)"
        R"("unit":null,"placeholder":null,"kind":{"type":"images"}},)"
        R"({"name":"fields[level]","field":"level","locale":null,"label":"","help":null,)"
        R"("unit":null,"placeholder":null,"kind":{"type":"range"}},)"
        R"({"name":"price","field":null,"locale":null,"label":"Цена","help":null,"unit":"₽",)"
        R"("placeholder":null,"kind":{"type":"number"}},)"
        R"({"name":"fields[desc][ru]","field":null,"locale":null,"label":"Описание","help":null,)"
        R"("unit":null,"placeholder":null,"kind":{"type":"textarea"}},)"
        R"({"name":"active","field":null,"locale":null,"label":"Активное","help":null,"unit":null,)"
        R"("placeholder":null,"kind":{"type":"checkbox"}},)"
        R"({"name":"deactivate","field":null,"locale":null,"label":"Снять после продажи",)"
        R"("help":null,"unit":null,"placeholder":null,"kind":{"type":"checkbox"}},)"
        R"({"name":"mode","field":null,"locale":null,"label":"","help":null,"unit":null,)"
        R"("placeholder":null,"kind":{"type":"text"}}],)"
        R"("images":[{"id":"501","thumb":"https://cdn.example/501s.jpg",)"
        R"("full":"https://zuvelo.example/img/501.jpg"},{"id":"502","thumb":null,"full":null}],)"
        R"("uploadLimit":20971520})");
}

// A form with one offer number, one price unit and one "data-offer".
std::string small_form(std::string_view offer_id, std::string_view unit,
                       std::string_view data_offer) {
    // data-offer is wrapped in single quotes, so the JSON inside needs no escaping for its double
    // quotes. A test value must not contain an apostrophe, which would end the attribute early.
    std::string out = "<form class=\"form-offer-editor\" data-offer='" + std::string(data_offer) +
                      "'><input type=\"hidden\" name=\"offer_id\" value=\"" +
                      std::string(offer_id) +
                      "\"><div class=\"form-group\"><input name=\"price\" value=\"1\">";
    // An empty unit leaves out the whole element, so the last case tests a price without any unit,
    // not one with an empty text.
    if (!unit.empty()) {
        out += "<span class=\"form-control-feedback\">" + std::string(unit) + "</span>";
    }
    return out + "</div></form>";
}

TEST(LotsEditorJson, NumbersCurrencyAndStockReadStrictly) {
    // Offer numbers: a plus sign and surrounding spaces are accepted, while a minus sign, letters
    // and an empty text give 0, which means no offer. The last number is 2^64, one more than 64
    // bits can hold, and must also give 0 and not wrap round or stop at the maximum.
    const struct {
        std::string_view offer_id, unit, data_offer;
        // The sign "¤" is read as "₽", and a unit that is no currency, such as "шт.", gives null.
        // Stock is taken from whole JSON numbers only: "3" in quotes, 2.5, a missing member and
        // broken JSON all give null, while a real 0 stays 0 and -3 stays negative.
        nlohmann::ordered_json offer, currency, stock;
    } cases[] = {
        {"+17", "₽", R"({"amount":-3})", 17, "₽", -3},
        {"-1", "¤", R"({"amount":"3"})", 0, "₽", nullptr},
        {"abc", "$", R"({"amount":2.5})", 0, "$", nullptr},
        {"", "€", R"({})", 0, "€", nullptr},
        {" 42 ", "шт.", "{broken", 42, nullptr, nullptr},
        {"18446744073709551616", "", R"({"amount":0})", 0, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.offer_id) + " " + std::string(c.unit));
        const auto json = nlohmann::ordered_json::parse(
            editor_json(small_form(c.offer_id, c.unit, c.data_offer)));
        EXPECT_EQ(json["offerId"], c.offer);
        EXPECT_EQ(json["currency"], c.currency);
        EXPECT_EQ(json["stock"], c.stock);
    }
}

TEST(LotsEditorJson, APageWithoutTheFormSaysWhy) {
    LotsHarness h;
    h.sign_in();
    // This store has no offers, so the marketplace answers with a page that has no form. Its own
    // words become the message, with the kind Rejected.
    const auto missing = h.call("lots_editor", {{"offerId", 404}});
    EXPECT_EQ(missing, CommandResult(AppError{ErrorKind::Rejected, "Лот не найден."}));
}

TEST(LotsEditor, ChoosesTheOffersOrTheSectionsForm) {
    LotsHarness h;
    h.store.put_section({12, "Аккаунты", 101, testing::offers(100, 1)});
    h.sign_in();
    // Offer 0 counts as no offer, but section 0 is asked for like any other section, so a zero
    // must not be treated alike in the two arguments. A null is the same as a missing member. When
    // both are given the offer decides, even beside a section it does not belong to.
    const struct {
        const char* name;
        JsonValue args;
        std::optional<std::string> target;  // none: refused
    } cases[] = {
        {"offer 0 with a section", {{"offerId", 0}, {"nodeId", 12}}, "/lots/offerEdit?node=12"},
        {"section 0 is a section", {{"nodeId", 0}}, "/lots/offerEdit?node=0"},
        {"the offer wins", {{"offerId", 100}, {"nodeId", 34}}, "/lots/offerEdit?offer=100"},
        {"offer 0 alone", {{"offerId", 0}}, std::nullopt},
        {"both null", {{"offerId", nullptr}, {"nodeId", nullptr}}, std::nullopt},
        {"neither", JsonValue::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the list compared below holds that case's request alone and
        // also shows that the form was loaded once.
        h.market.clear_log();
        const auto loaded = h.call("lots_editor", c.args);
        if (!c.target) {
            EXPECT_EQ(loaded,
                      CommandResult(AppError{ErrorKind::Invalid, "Не указан лот или раздел"}));
            // A refusal has to come before the request, not after a useless load.
            EXPECT_TRUE(h.targets("/lots/offerEdit").empty());
            continue;
        }
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        EXPECT_EQ(h.targets("/lots/offerEdit"), std::vector<std::string>{*c.target});
    }
    const auto existing = h.call("lots_editor", {{"offerId", 100}});
    ASSERT_TRUE(existing.ok());
    EXPECT_EQ((*existing)["offerId"], 100);
    // Only the offer was passed in the call; the section is read from the form that came back.
    EXPECT_EQ((*existing)["nodeId"], 12);
    EXPECT_EQ((*existing)["currency"], "₽");
    // Index 6 is the summary's place in the fake's form. Adding a field before it there shifts
    // this index.
    EXPECT_EQ((*existing)["values"][6], JsonValue::array({"fields[summary][ru]", "Лот 100"}));
}

TEST(LotsEditor, NeedsASessionBeforeItLooksAtTheArguments) {
    LotsHarness h;
    // Not signed in and without arguments, the call breaks two rules. It must get the session's
    // error and not "Не указан лот или раздел", which shows the order of the checks.
    EXPECT_EQ(h.call("lots_editor"),
              CommandResult(AppError{ErrorKind::Unauthorized, "Сессия не найдена"}));
}

// The marketplace asks to wait `refusals` times before the form.
struct WaitCase {
    // 3 uses up the three waits and the fourth load succeeds; 4 makes that last load fail too.
    std::size_t refusals;
    bool loaded;
};

TEST(LotsEditor, WaitsTwentyFortyAndSixtySecondsThenGivesUp) {
    for (const WaitCase c : {WaitCase{3, true}, WaitCase{4, false}}) {
        SCOPED_TRACE(c.refusals);
        // A new harness for each case, so that the waits and the slower pace after the first do
        // not carry over into the second.
        LotsHarness h;
        h.sign_in();
        h.market.fail_next(fakes::MarketFault::RateLimit, c.refusals, "/lots/offerEdit");
        std::vector<core::Clock::SteadyTime> slots;
        const auto loaded = h.call_noting_slots("lots_editor", {{"nodeId", 12}}, slots,
                                                {.step = std::chrono::milliseconds(500)});
        // Four loads either way: three refused and one served, or four refused. There is no fifth
        // try.
        EXPECT_EQ(h.targets("/lots/offerEdit").size(), 4u);
        std::vector<JsonValue> waits = h.payloads("lots-wait");
        EXPECT_EQ(waits, (std::vector<JsonValue>{20, 40, 60}));
        // After the fourth refusal the catalogue is read for the message: one slot more.
        ASSERT_EQ(slots.size(), c.loaded ? 4u : 5u);
        // Lower bounds, because the clock moves in half-second steps and the pacer may add its own
        // gap on top of the wait.
        EXPECT_GE(slots[1] - slots[0], 20s);
        EXPECT_GE(slots[2] - slots[1], 40s);
        EXPECT_GE(slots[3] - slots[2], 60s);
        if (c.loaded) {
            ASSERT_TRUE(loaded.ok()) << loaded.error().message;
            EXPECT_EQ((*loaded)["nodeId"], 12);
        } else {
            EXPECT_EQ(loaded,
                      CommandResult(AppError{ErrorKind::Network,
                                             "Zuvelo просит подождать: слишком много запросов"}));
        }
    }
}

TEST(LotsEditor, ASectionThatRefusesNewLotsIsNamed) {
    const std::string prefix = "Zuvelo не даёт этому аккаунту создавать лоты в разделе «";
    const std::string suffix =
        "» и отвечает «Доступ запрещён». Проверить можно на сайте Zuvelo: откройте там создание "
        "лота в этом разделе.";
    // Section 12 is in the fake catalogue and is named by game and section. Section 900 is not, so
    // the message falls back to "этот раздел" and still reads as a sentence.
    const struct {
        std::uint64_t node;
        const char* label;
    } cases[] = {
        {12, "Mythic Quest · Аккаунты"},
        {900, "этот раздел"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        LotsHarness h;
        h.sign_in();
        h.store.deny_new_offers(c.node);
        // The bare refusal would be Rejected with the marketplace's words. For a denied section it
        // is turned into an Invalid error that names the section and tells the user where to
        // check.
        EXPECT_EQ(h.call("lots_editor", {{"nodeId", c.node}}),
                  CommandResult(AppError{ErrorKind::Invalid, prefix + c.label + suffix}));
    }
}

TEST(LotsEditor, SectionLabelsAndAccessErrors) {
    const market::CatalogSection section{12, 101, "Mythic Quest", "Европа", "Аккаунты"};
    // A section found in the catalogue wins over the text passed beside it, and its label leaves
    // out "Европа".
    EXPECT_EQ(section_label(&section, "ignored"), "Mythic Quest · Аккаунты");
    EXPECT_EQ(section_label(nullptr, "  Золото \n"), "Золото");
    // Text made of spaces and tabs is trimmed to nothing and then counts as no name at all.
    EXPECT_EQ(section_label(nullptr, " \t"), "этот раздел");
    // Any letter case; only the marketplace's own refusal text counts.
    EXPECT_EQ(section_access_error(market::MarketError::other("ДОСТУП ЗАПРЕЩЁН"), "x").kind,
              ErrorKind::Invalid);
    // Other refusals keep their text and become Rejected, with the first letter made a capital.
    // That letter is Cyrillic, so neither this nor the comparison in any letter case can work byte
    // by byte on ASCII.
    EXPECT_EQ(section_access_error(market::MarketError::other("лот не найден"), "x"),
              (AppError{ErrorKind::Rejected, "Лот не найден"}));
    // The same words inside a parse error are not a refusal by the marketplace, so the kind stays
    // Parse: the sort of error is looked at as well as its text.
    EXPECT_EQ(section_access_error(market::MarketError::parse("доступ запрещён"), "x").kind,
              ErrorKind::Parse);
}

TEST(LotsUploadImage, AnswersTheMarketplacesFileId) {
    LotsHarness h;
    h.sign_in();
    // The bytes start like a PNG while the header says WebP. The file name and the content type
    // checked below follow the header, not the bytes.
    const auto uploaded = h.call_bytes("lots_upload_image", std::string("\x89PNG\r\n", 6),
                                       {{"x-file-type", "image/webp"}});
    // The file number is a JSON string, as in the form's fields[images] value, not a number.
    EXPECT_EQ(uploaded, CommandResult(JsonValue("12345")));
    const auto posts = h.market.log();
    // Fatal, because back() on an empty log is undefined. The upload is the last request made, so
    // its body is the one to search.
    ASSERT_FALSE(posts.empty());
    EXPECT_NE(posts.back().body.find("filename=\"image.webp\""), std::string::npos);
    EXPECT_NE(posts.back().body.find("Content-Type: image/webp"), std::string::npos);

    // A proper image type in the header does not help when the content is no image; the refusal
    // reaches the caller as Rejected.
    const auto refused =
        h.call_bytes("lots_upload_image", "NOT AN IMAGE", {{"x-file-type", "image/png"}});
    EXPECT_EQ(refused, CommandResult(AppError{ErrorKind::Rejected, "Файл не является картинкой"}));
}

}  // namespace
}  // namespace zl::app
