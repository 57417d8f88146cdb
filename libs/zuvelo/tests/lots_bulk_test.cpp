// Bulk edits: what the readers accept, and what each action makes of one form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zuvelo/lots_bulk.hpp"

namespace zl::market {
namespace {

using Json = nlohmann::json;
using Kind = BulkAction::Kind;

// An action is read from an object tagged by "type" or from an array whose first element is the
// tag. Tags are case-sensitive, and extra keys such as "x" are ignored. A mode may be given by
// name or by number. For a mark, "ru" may be null, but when given it needs its "desc". The array
// form must have the exact length, down to the pairs inside a restore.
TEST(BulkReaders, ActionsAcceptedAndRefused) {
    struct Case {
        const char* json;
        bool ok;
        const char* error_part;  // for a refusal
    };
    const std::vector<Case> cases = {
        {R"({"type":"activate","x":1})", true, ""},
        {R"({"type":"Price","mode":"set","value":1})", false, "unknown variant `Price`"},
        {R"({"mode":"set","value":1})", false, "missing field `type`"},
        {R"({"type":"price","mode":"set"})", false, "missing field `value`"},
        {R"({"type":"price","mode":"add","value":1})", false, "unknown variant `add`"},
        {R"({"type":"price","mode":"set","value":"10"})", false, "invalid type"},
        {R"({"type":"price","mode":2,"value":-10})", true, ""},
        {R"({"type":"replace","find":"","replace":"x"})", true, ""},
        {R"({"type":"mark","strip":[]})", true, ""},
        {R"({"type":"mark","ru":null})", false, "missing field `strip`"},
        {R"({"type":"mark","strip":[],"ru":{"title":"a"}})", false, "missing field `desc`"},
        {R"(["price","percent",5])", true, ""},
        {R"(["price","percent"])", false, "invalid length"},
        {R"(["restore",[["price","1","x"]]])", false, "invalid length"},
        {R"({"type":"restore","fields":[["price",10]]})", false, "invalid type"},
        {R"("activate")", false, "invalid type"},
    };
    for (const auto& c : cases) {
        const auto read = read_bulk_action(Json::parse(c.json));
        EXPECT_EQ(read.ok(), c.ok) << c.json;
        // The error is asked for only when there is one. A row accepted by mistake has already
        // been reported by the expectation above, which does not stop the loop.
        if (!c.ok && !read.ok()) {
            EXPECT_NE(read.error().message().find(c.error_part), std::string::npos)
                << c.json << " -> " << read.error().message();
        }
    }
    // Mode 2 is Delta; the table above shows only that a number is accepted, not which mode it
    // selects.
    const auto price = read_bulk_action(Json::parse(R"({"type":"price","mode":2,"value":5})"));
    ASSERT_TRUE(price.ok());
    EXPECT_EQ(price.value().mode, BulkPriceMode::Delta);
    EXPECT_EQ(price.value().value, 5.0);
    const auto mark = read_bulk_action(
        Json::parse(R"({"type":"mark","strip":["a"],"en":{"title":"t","desc":"d"}})"));
    ASSERT_TRUE(mark.ok());
    EXPECT_FALSE(mark.value().ru);
    // The middle text of a mark may be left out and then reads as empty, unlike the title and the
    // description.
    EXPECT_EQ(mark.value().en, (MarkText{"t", "", "d"}));
}

// An item is an object or an array of one or two elements, and a missing restore list reads as an
// empty one, as for ids 5 and 7.
TEST(BulkReaders, ItemsAcceptedAndRefused) {
    const auto items = read_bulk_items(Json::parse(R"([{"id":5},[6,[["price","1"]]],[7]])"));
    ASSERT_TRUE(items.ok()) << items.error().message();
    EXPECT_EQ(items.value(), (std::vector<BulkItem>{{5, {}}, {6, {{"price", "1"}}}, {7, {}}}));
    EXPECT_TRUE(read_bulk_items(Json::array()).ok());
    // Ids must be written as unsigned integers: 5.0 is a floating-point number to the JSON parser
    // and is refused just like 5.5. An array without an id, one with three elements, and a lone
    // object in place of the list fail too.
    for (const char* bad :
         {R"([{"id":-1}])", R"([{"id":5.5}])", R"([{"id":5.0}])", R"([{"id":"5"}])", R"([{}])",
          R"([[]])", R"([[1,[],3]])", R"([{"id":1,"restore":[["a"]]}])", R"({"id":1})"}) {
        EXPECT_FALSE(read_bulk_items(Json::parse(bad)).ok()) << bad;
    }
}

// Sets only what a price action needs; the other members keep their defaults.
BulkAction price(BulkPriceMode mode, double value) {
    BulkAction a;
    a.kind = Kind::Price;
    a.mode = mode;
    a.value = value;
    return a;
}

// The new amount is worked out, rounded to cents, and only then checked. 99.99 plus 10 percent is
// 109.989, written as 109.99. Setting 0.005 rounds up to 0.01 and passes, while 0.004 rounds to
// nothing and is refused. An amount equal to the old one is no change and brings no message, so
// 100 against "100,00" leaves the field as it was. Written prices carry no trailing zeros, and a
// price with a space inside, such as "1 200", counts as no price.
TEST(BulkRules, Prices) {
    struct Case {
        BulkPriceMode mode;
        double value;
        const char* price;
        const char* written;  // "" when nothing changes
        const char* message;  // "" when none
    };
    const std::vector<Case> cases = {
        {BulkPriceMode::Set, 100, "100,00", "", ""},
        {BulkPriceMode::Percent, 10, "99.99", "109.99", ""},
        {BulkPriceMode::Delta, -100, "50", "", "Цена получилась нулевой или отрицательной"},
        {BulkPriceMode::Set, 12.5, "10", "12.5", ""},
        {BulkPriceMode::Set, 19.99, "10", "19.99", ""},
        {BulkPriceMode::Set, 10, "1 200", "", "У лота нет цены"},
        {BulkPriceMode::Set, 10, "inf", "", "У лота нет цены"},
        {BulkPriceMode::Delta, 0.004, "10", "", ""},
        // Half cents on the decimal digits, away from zero.
        {BulkPriceMode::Percent, 10, "2.15", "2.37", ""},
        {BulkPriceMode::Percent, 10, "0.15", "0.17", ""},
        {BulkPriceMode::Percent, 15, "1.1", "1.27", ""},
        {BulkPriceMode::Percent, -10, "2.05", "1.85", ""},
        {BulkPriceMode::Percent, 0.125, "100", "100.13", ""},
        {BulkPriceMode::Percent, 0.124, "100", "100.12", ""},
        {BulkPriceMode::Delta, 0.005, "10", "10.01", ""},
        {BulkPriceMode::Delta, -0.005, "10", "", ""},  // 9.995 comes back up to 10
        {BulkPriceMode::Delta, -0.006, "10", "9.99", ""},
        {BulkPriceMode::Set, 0.005, "10", "0.01", ""},
        {BulkPriceMode::Percent, 10, "+3e2", "330", ""},
        {BulkPriceMode::Percent, 10, "2,15", "2.37", ""},
        // Exactly nothing left, and one cent either side of it.
        {BulkPriceMode::Percent, -100, "2.15", "", "Цена получилась нулевой или отрицательной"},
        {BulkPriceMode::Delta, -2.15, "2.15", "", "Цена получилась нулевой или отрицательной"},
        {BulkPriceMode::Delta, -2.14, "2.15", "0.01", ""},
        {BulkPriceMode::Delta, -2.16, "2.15", "", "Цена получилась нулевой или отрицательной"},
        {BulkPriceMode::Set, 0, "10", "", "Цена получилась нулевой или отрицательной"},
        {BulkPriceMode::Set, 0.004, "10", "", "Цена получилась нулевой или отрицательной"},
        // A price needs a digit before its point.
        {BulkPriceMode::Set, 10, ".5", "", "У лота нет цены"},
        {BulkPriceMode::Set, 10, "0.5", "10", ""},
        // Large prices stay exact to the cent.
        {BulkPriceMode::Percent, 10, "1e30", "1100000000000000000000000000000", ""},
    };
    for (const auto& c : cases) {
        // The action edits the form in place, so each row gets a form of its own.
        FormFields form{{"offer_id", "1"}, {"price", c.price}};
        const BulkEdit edit = apply_bulk_action(price(c.mode, c.value), form);
        EXPECT_EQ(edit.message.value_or(""), c.message) << c.price;
        // Looks at the first character: an empty text selects the branch where nothing may change.
        if (*c.written) {
            EXPECT_EQ(edit.changed, std::vector<std::string>{"price"});
            EXPECT_EQ(find_form_field(form, "price"), std::string_view(c.written)) << c.price;
        } else {
            EXPECT_TRUE(edit.changed.empty()) << c.price;
        }
    }
    // A form without a price field gets the same message as one whose price cannot be read.
    FormFields none{{"offer_id", "1"}};
    EXPECT_EQ(apply_bulk_action(price(BulkPriceMode::Set, 1), none).message, "У лота нет цены");
}

// The original form is never edited: each action works on the copy in edited, so the original
// keeps the values from before for comparison.
TEST(BulkRules, ReplaceRestoreAndSwitches) {
    FormFields form{
        {"fields[summary][ru]", "Gold"}, {"fields[desc][en]", "fast fast"}, {"active", "on"}};
    BulkAction replace;
    replace.kind = Kind::Replace;
    replace.find = "fast";
    replace.replace = "quick";
    FormFields edited = form;
    auto edit = apply_bulk_action(replace, edited);
    // Only the field that holds the search text is listed, and both of its occurrences are
    // replaced. The summary does not contain "fast" and stays out.
    EXPECT_EQ(edit.changed, std::vector<std::string>{"fields[desc][en]"});
    EXPECT_EQ(pick_form_values(edited, edit.changed),
              (FieldPairs{{"fields[desc][en]", "quick quick"}}));
    // The same names picked from the untouched form give the old values, as name and value pairs
    // like those a restore action is filled with below.
    EXPECT_EQ(pick_form_values(form, edit.changed),
              (FieldPairs{{"fields[desc][en]", "fast fast"}}));

    replace.replace = "fast";  // the same text still counts as a change
    edited = form;
    EXPECT_EQ(apply_bulk_action(replace, edited).changed.size(), 1U);
    replace.find = "";
    // The reader accepts an empty search text, as the first table shows; it is refused here, when
    // the action is applied.
    EXPECT_EQ(apply_bulk_action(replace, edited).message, "Пустой текст для поиска");

    BulkAction restore;
    restore.kind = Kind::Restore;
    // The summary already holds "Gold", so only the price counts as a change.
    restore.fields = {{"fields[summary][ru]", "Gold"}, {"price", "5"}};
    edited = form;
    edit = apply_bulk_action(restore, edited);
    EXPECT_EQ(edit.changed, std::vector<std::string>{"price"});  // missing field appended
    // The original form has no price, so picking that name yields no pair at all rather than one
    // with an empty value.
    EXPECT_EQ(pick_form_values(form, edit.changed), FieldPairs{});
    restore.fields.clear();
    EXPECT_TRUE(apply_bulk_action(restore, edited).changed.empty());

    BulkAction off;
    off.kind = Kind::Deactivate;
    edited = form;
    // Switching off empties the value but keeps the field in the form, as the next line checks.
    // Running it again on the same copy finds the value already empty and changes nothing.
    EXPECT_EQ(apply_bulk_action(off, edited).changed, std::vector<std::string>{"active"});
    EXPECT_EQ(find_form_field(edited, "active"), std::string_view(""));
    EXPECT_TRUE(apply_bulk_action(off, edited).changed.empty());
}

// Old marks are stripped first, then the new one is appended. Appending drops spaces at the end of
// the title, so "Gold 100k " becomes "Gold 100k★ Бонус"; with nothing to append the space stays,
// as in "Gold ". When the full mark would make the title too long, the short one is tried, and
// when that is too long as well, the title is left stripped and unmarked.
TEST(BulkRules, Marks) {
    // The length sits just under the title limit: 95 letters leave room for the single "★" but not
    // for the seven characters of "★ Бонус".
    const std::string long_title(95, 'a');
    struct Case {
        const char* name;
        std::string title;
        std::vector<std::string> strip;
        std::optional<MarkText> ru;
        std::string want_title;
    };
    const std::vector<Case> cases = {
        {"trailing space", "Gold 100k ", {}, MarkText{"★ Бонус", "", ""}, "Gold 100k★ Бонус"},
        {"short when long", long_title, {}, MarkText{"★ Бонус!", "★", ""}, long_title + "★"},
        {"neither fits",
         long_title + " ★ old",
         {" ★ old"},
         MarkText{"★ Бонус!", "★ Бонус", ""},
         long_title},
        {"strip only", "Gold ★ old", {"★ old"}, std::nullopt, "Gold "},
        {"own marks stripped", "Gold★", {"★"}, MarkText{"★", "", ""}, "Gold★"},
    };
    for (const auto& c : cases) {
        FormFields form{{"fields[summary][ru]", c.title}, {"fields[desc][ru]", "Text ★ old"}};
        BulkAction mark;
        mark.kind = Kind::Mark;
        mark.strip = c.strip;
        mark.ru = c.ru;
        // The returned edit is not needed here, since the title in the form shows the result.
        apply_bulk_action(mark, form);
        EXPECT_EQ(find_form_field(form, "fields[summary][ru]"), std::string_view(c.want_title))
            << c.name;
    }
    // Marks of its own stripped and appended again give the same texts: nothing changes.
    FormFields same{{"fields[summary][ru]", "Gold★"}, {"fields[desc][ru]", "Text\nБонус"}};
    BulkAction mark;
    mark.kind = Kind::Mark;
    mark.strip = {"★", "\nБонус"};
    mark.ru = MarkText{"★", "", "\nБонус"};
    EXPECT_TRUE(apply_bulk_action(mark, same).changed.empty());
    // With nothing stripped, the same marks are added a second time, so both fields change and the
    // description ends with two copies.
    mark.strip.clear();
    EXPECT_EQ(apply_bulk_action(mark, same).changed.size(), 2U);
    EXPECT_EQ(find_form_field(same, "fields[desc][ru]"), std::string_view("Text\nБонус\nБонус"));
}

}  // namespace
}  // namespace zl::market
