// The operations the lot-writing commands do on a posted form.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zuvelo/form_ops.hpp"

namespace zl::market {
namespace {

// Replacing in place keeps the order in which the form is posted. Later fields of the same name
// are left alone, and a name differing in case or by a trailing space counts as another field.
TEST(FormOps, SetFormFieldReplacesTheFirstInPlaceOrAppends) {
    const struct {
        const char* name;
        FormFields before;
        FormFields after;
    } cases[] = {
        {"missing: appended last",
         {{"offer_id", "5"}, {"price", "10"}},
         {{"offer_id", "5"}, {"price", "10"}, {"deleted", "1"}}},
        {"present: replaced in place",
         {{"deleted", "0"}, {"price", "10"}},
         {{"deleted", "1"}, {"price", "10"}}},
        {"repeated: only the first changes",
         {{"deleted", ""}, {"x", "y"}, {"deleted", "0"}},
         {{"deleted", "1"}, {"x", "y"}, {"deleted", "0"}}},
        {"names compare exactly",
         {{"Deleted", "0"}, {"deleted ", "0"}},
         {{"Deleted", "0"}, {"deleted ", "0"}, {"deleted", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row works on its own copy, since the call edits the list it is given.
        FormFields fields = c.before;
        set_form_field(fields, "deleted", "1");
        EXPECT_EQ(fields, c.after);
    }
}

// A copy removes every earlier pair of that name and appends one trimmed value, so
// "fields[server]" with 1 and 2 ends as a single 3 placed last. The label joins the matched list
// even when it is already there.
TEST(FormOps, CopyFormValueOnlyIntoFieldsTheEditorHas) {
    // Only the names are filled in, because the lookup goes by name.
    std::vector<EditorControl> controls(2);
    controls[0].name = "fields[server]";
    controls[1].name = "price";
    const BorrowedFields start{{{"fields[server]", "1"}, {"node_id", "7"}, {"fields[server]", "2"}},
                               {"Сервер"},
                               {"Уровень"}};
    const struct {
        const char* name;
        const char* field;
        const char* value;
        const char* label;
        bool copied;
        BorrowedFields after;
    } cases[] = {
        {"blank value", "price", "   ", "Цена", false, start},
        {"field the editor lacks", "fields[level]", "5", "Уровень", false, start},
        {"every earlier pair goes, the trimmed one is appended",
         "fields[server]",
         " 3 ",
         "Сервер",
         true,
         {{{"node_id", "7"}, {"fields[server]", "3"}}, {"Сервер", "Сервер"}, {"Уровень"}}},
        {"an empty label is not listed",
         "price",
         "12.5",
         "",
         true,
         {{{"fields[server]", "1"}, {"node_id", "7"}, {"fields[server]", "2"}, {"price", "12.5"}},
          {"Сервер"},
          {"Уровень"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused copy must leave pairs and both label lists exactly as they were, which the
        // comparisons with start check.
        BorrowedFields form = start;
        EXPECT_EQ(copy_form_value(form, controls, c.field, c.value, c.label), c.copied);
        EXPECT_EQ(form.fields, c.after.fields);
        EXPECT_EQ(form.matched, c.after.matched);
        EXPECT_EQ(form.unmatched, c.after.unmatched);
    }
    EXPECT_TRUE(form_has_control(controls, "price"));
    // Control names are case-sensitive, like form fields.
    EXPECT_FALSE(form_has_control(controls, "Price"));
}

// Any non-blank summary wins over a name, even when the name comes earlier in the form, as the
// first row shows. Blank includes tabs and spaces, the result is trimmed of no-break spaces too,
// and a description is never used as a title.
TEST(FormOps, TitleComesFromTheFirstNonBlankSummaryOrName) {
    const struct {
        FormFields fields;
        const char* title;
    } cases[] = {
        {{{"fields[name][ru]", "Имя"}, {"fields[summary][ru]", " Кратко "}}, "Кратко"},
        {{{"fields[summary][ru]", "  "}, {"fields[name][ru]", "Имя"}}, "Имя"},
        {{{"fields[summary][ru]", ""}, {"fields[summary][en]", "Short"}}, "Short"},
        {{{"fields[name][en]", "\u00A0Name\u00A0"}}, "Name"},
        {{{"fields[summary][ru]", " \t"}, {"fields[desc][ru]", "Описание"}}, "без названия"},
        {{}, "без названия"},
    };
    for (const auto& c : cases) EXPECT_EQ(lots_title_from_form(c.fields), c.title);
}

// One leading plus sign is accepted, while spaces, a minus and trailing letters are not.
// 18446744073709551616 is 2^64, one past the largest 64-bit value, and gives no number instead of
// wrapping to 0.
TEST(FormOps, FormNumbersAreDigitsOnly) {
    const struct {
        const char* value;
        std::optional<std::uint64_t> number;
    } cases[] = {
        {"12", 12},
        {"+12", 12},
        {" 12", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"0", 0},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(form_number({{"node_id", c.value}}, "node_id"), c.number);
    }
    // An absent field gives the same empty result as an unreadable one, so callers cannot tell the
    // two apart.
    EXPECT_EQ(form_number({{"offer_id", "5"}}, "node_id"), std::nullopt);
}

// The order of preference is the first field error, then the general message, then a fixed text.
// The default-constructed answer has neither of the first two, so the user still gets a reason.
TEST(FormOps, SaveFailureMessagePrefersTheFirstFieldError) {
    EXPECT_EQ(
        save_failure_message({{{"price", "Укажите цену"}, {"amount", "Мало"}}, "Ошибка", false}),
        "Укажите цену");
    EXPECT_EQ(save_failure_message({{}, "Слишком часто", false}), "Слишком часто");
    EXPECT_EQ(save_failure_message({}), "Zuvelo не подтвердил сохранение");
}

}  // namespace
}  // namespace zl::market
