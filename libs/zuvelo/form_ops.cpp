/*
 * Reads and edits posted lot forms, which are ordered name/value pairs. Lookups go through
 * find_form_field, so the first pair of a name is the one that counts, and set_form_field
 * overwrites that same pair. copy_form_value works differently: it clears the name completely and
 * appends one fresh pair.
 */
#include "zuvelo/form_ops.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "zuvelo/money.hpp"

namespace zl::market {

void set_form_field(FormFields& fields, std::string_view name, std::string value) {
    for (auto& [key, held] : fields) {
        // Stopping at the first match leaves later pairs of the same name as they were.
        if (key == name) {
            held = std::move(value);
            return;
        }
    }
    fields.emplace_back(std::string(name), std::move(value));
}

bool form_has_control(const std::vector<EditorControl>& controls, std::string_view name) {
    return std::any_of(controls.begin(), controls.end(),
                       [&](const EditorControl& control) { return control.name == name; });
}

bool copy_form_value(BorrowedFields& form, const std::vector<EditorControl>& controls,
                     std::string_view name, std::string_view value, std::string_view label) {
    const std::string_view trimmed = core::trim(value);
    if (trimmed.empty() || !form_has_control(controls, name)) return false;
    std::erase_if(form.fields, [&](const auto& pair) { return pair.first == name; });
    form.fields.emplace_back(std::string(name), std::string(trimmed));
    if (!label.empty()) form.matched.emplace_back(label);
    return true;
}

std::string lots_title_from_form(const FormFields& fields) {
    // A pair that is present but blank does not end the search: a summary of spaces still lets the
    // name below it supply the title.
    for (const std::string_view name :
         {"fields[summary][ru]", "fields[name][ru]", "fields[summary][en]", "fields[name][en]"}) {
        if (const auto value = find_form_field(fields, name)) {
            const std::string_view title = core::trim(*value);
            if (!title.empty()) return std::string(title);
        }
    }
    return "без названия";
}

std::optional<std::uint64_t> form_number(const FormFields& fields, std::string_view name) {
    const auto value = find_form_field(fields, name);
    if (!value) return std::nullopt;
    return parse_u64(*value);
}

std::string save_failure_message(const SaveAnswer& answer) {
    // Field errors come before the general one, and just the first one's text is shown, without
    // its field.
    if (!answer.errors.empty()) return answer.errors.front().second;
    if (answer.error) return *answer.error;
    return "Zuvelo не подтвердил сохранение";
}

}  // namespace zl::market
