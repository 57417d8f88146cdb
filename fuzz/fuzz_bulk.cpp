// What the interface sends to edit lots: bulk actions in their object and positional
// forms, the item lists, an action applied to a loaded editor form, and the values of a
// saved lot through the editor's field rules. The input is the action's JSON, "@@", the
// items' JSON, "@@", then the form as "name=value" lines.
#include <algorithm>
#include <string>

#include "core/json_value.hpp"
#include "core/text.hpp"
#include "desktop/lots/lots_answers.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/lots_bulk.hpp"

namespace {

using namespace zl;

// Splits at newlines, then each line at its first '=', so "a=b=c" gives the name "a" and the value
// "b=c". A line with no '=' becomes a name with an empty value, and a blank line between others
// becomes a pair with an empty name. Repeated names are kept, in input order. A final newline adds
// no pair, because the loop stops once the text is empty.
market::FormFields form_of(std::string_view text) {
    market::FormFields form;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const auto equals = line.find('=');
        form.emplace_back(std::string(line.substr(0, equals)),
                          equals == std::string_view::npos ? std::string()
                                                           : std::string(line.substr(equals + 1)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return form;
}

// An editor with a type choice that switches a second field on for one of its values.
const market::OfferEditor& editor() {
    // Built on the first call and shared by every later input, so it has to stay const: no run may
    // leave a change for the next one.
    static const market::OfferEditor editor = [] {
        market::OfferEditor e;
        e.offer_id = 1;
        e.node_id = 7;
        market::EditorControl type;
        type.kind = market::ControlKind::Select;
        type.options = {{"", ""}, {"Аренда", "Аренда"}, {"Продажа", "Продажа"}};
        type.name = "fields[type]";
        type.field_id = "type";
        market::EditorControl rank;
        rank.name = "fields[rank]";
        rank.field_id = "rank";
        e.controls = {type, rank};
        // The rules refer to fields by field_id ("type"), while form pairs carry the control's
        // name ("fields[type]"). An input therefore addresses the choice with a line such as
        // "fields[type]=Аренда".
        e.fields = {{"type", 1, {}}, {"rank", 0, {{"type", {"Аренда"}}}}};
        return e;
    }();
    return editor;
}

bool has_name(const market::FormFields& form, std::string_view name) {
    return std::any_of(form.begin(), form.end(),
                       [&](const auto& pair) { return pair.first == name; });
}

// Text that is not JSON, or JSON that is not an action, ends the run quietly: a refusal here is a
// normal result. The action works on a copy, so the loaded form is still there for the "before"
// values.
void action(std::string_view text, const market::FormFields& loaded) {
    auto parsed = core::parse_json_strict(text);
    if (!parsed.ok()) return;
    const auto read = market::read_bulk_action(parsed.value());
    if (!read.ok()) return;
    market::FormFields form = loaded;
    // Form lines come from raw input bytes and may not be UTF-8. The two output checks below hold
    // only if both the action and the loaded form were valid to begin with.
    const bool utf8 =
        core::is_valid_utf8(text) && std::all_of(loaded.begin(), loaded.end(), [](const auto& p) {
            return core::is_valid_utf8(p.first) && core::is_valid_utf8(p.second);
        });
    const market::BulkEdit edit = market::apply_bulk_action(read.value(), form);
    if (edit.message) {
        ZL_FUZZ_CHECK(!edit.message->empty(), "a refused lot says why");
        return;
    }
    // Names are looked up in the edited form, not the loaded one, so a field that the action
    // itself added also passes.
    for (const auto& name : edit.changed) {
        ZL_FUZZ_CHECK(has_name(form, name), "a changed field is in the form");
    }
    if (utf8) {
        for (const auto& [name, value] : form) {
            ZL_FUZZ_CHECK(core::is_valid_utf8(value), "an edited form stays whole UTF-8");
        }
    }
    market::BulkRow row;
    row.id = 1;
    row.ok = true;
    // Both sides are picked with the same list of changed names, from the form before and after
    // the action, so the row describes one set of fields.
    row.before = market::pick_form_values(loaded, edit.changed);
    row.after = market::pick_form_values(form, edit.changed);
    if (utf8) {
        ZL_FUZZ_CHECK(core::parse_json_strict(core::write_record_compact(row)).ok(),
                      "a row is written as JSON");
    }
}

void items(std::string_view text) {
    auto parsed = core::parse_json_strict(text);
    if (!parsed.ok()) return;
    (void)market::read_bulk_items(parsed.value());
}

void save(const market::FormFields& values) {
    const market::FormFields filled = market::fill_offer_form(editor(), values);
    // The size bounds how many pairs remain, and the search below compares name and value
    // together. A rewritten value fails even when its name was posted.
    ZL_FUZZ_CHECK(filled.size() <= values.size(), "the rules only take pairs away");
    for (const auto& pair : filled) {
        ZL_FUZZ_CHECK(std::find(values.begin(), values.end(), pair) != values.end(),
                      "a kept pair was posted");
    }
    (void)market::form_price(filled);
    (void)market::form_offer_id(filled);
    (void)market::form_is_active(filled);
}

}  // namespace

// split_parts returns exactly three views, with empty ones for missing parts, so the indexing is
// valid for any input. Without a separator the whole input is the action's JSON and the form is
// empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 3);
    const market::FormFields form = form_of(parts[2]);
    action(parts[0], form);
    items(parts[1]);
    save(form);
    return 0;
}
