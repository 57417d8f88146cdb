#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zuvelo/editor.hpp"
#include "zuvelo/form_fields.hpp"
#include "zuvelo/offer_page.hpp"
#include "zuvelo/save.hpp"

// The small operations every lot-writing command does on a posted form.
namespace zl::market {

// The first pair named `name` takes the value in its place; without one the pair goes last.
void set_form_field(FormFields& fields, std::string_view name, std::string value);

// One of the editor's controls edits exactly that field.
bool form_has_control(const std::vector<EditorControl>& controls, std::string_view name);

// Puts the trimmed value into the borrowed form when the target editor (its `controls`)
// has that field: every earlier pair of the name goes, the new one is appended, and a
// non-empty label joins the matched ones. False, changing nothing, for a blank value or a
// field the editor lacks.
bool copy_form_value(BorrowedFields& form, const std::vector<EditorControl>& controls,
                     std::string_view name, std::string_view value, std::string_view label);

// The lot's title for messages: the first non-blank of the Russian and then the English
// summary and name, trimmed; "без названия" without one.
std::string lots_title_from_form(const FormFields& fields);

// A section or offer number of the form: "+" and digits only, nothing when the pair is
// missing or holds anything else.
std::optional<std::uint64_t> form_number(const FormFields& fields, std::string_view name);

// What to show for a save the marketplace did not confirm.
std::string save_failure_message(const SaveAnswer& answer);

}  // namespace zl::market
