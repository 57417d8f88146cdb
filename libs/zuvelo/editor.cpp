/*
 * Turns the offer edit page into data that can be shown, edited and sent back. The loaders fetch
 * the page through the client and hand it to the parser, which walks the form's controls once,
 * gathering values and editable controls side by side, then adds the field rules, attachments and
 * limits. The fill step takes edited values and drops those of fields the rules switch off,
 * working through the rules in their stored order. The remaining form helpers read or change
 * single entries of the name and value list.
 */
#include "zuvelo/editor.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/json_value.hpp"
#include "core/text.hpp"
#include "html/document.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/form_ops.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/page_main.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::market {

namespace {

constexpr auto ci = html::CaseSensitivity::AsciiInsensitive;

const html::StaticSelector kEditorForm{"form.form-offer-editor"};
const html::StaticSelector kLead{"p.lead"};
// Disabled controls are left out because a browser does not submit them.
const html::StaticSelector kFormControls{
    "input[name]:not([disabled]), textarea[name]:not([disabled]), select[name]:not([disabled])"};
const html::StaticSelector kOption{"option"};
const html::StaticSelector kSelectedOption{"option[selected]"};
const html::StaticSelector kRadioButtons{".lot-field-radio-box button"};
const html::StaticSelector kControlLabel{"label.control-label"};
const html::StaticSelector kHelp{"p.help-block"};
const html::StaticSelector kFeedback{"span.form-control-feedback"};
const html::StaticSelector kAttachment{"ul.attachments-list li.attachments-item[data-file-id]"};
const html::StaticSelector kImage{"img[src]"};
const html::StaticSelector kLink{"a[href]"};
const html::StaticSelector kAppData{"body[data-app-data]"};
const html::StaticSelector kPriceInput{"input[name=price]"};

// Values under these names are kept, but no control is made for them, so they can go back with the
// form without being offered for editing.
constexpr std::string_view bookkeeping[] = {"csrf_token", "form_created_at", "offer_id",
                                            "node_id",    "location",        "deleted"};

std::string attr_text(html::Element element, std::string_view name) {
    return std::string(element.attr(name).value_or(""));
}

std::optional<std::string> non_empty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Keeps each name once. A repeat overwrites the value but stays at the first position, so the last
// control on the page wins: putting a=3 into "a=1, b=2" gives "a=3, b=2".
void put_value(FormFields& values, std::string name, std::string value) {
    for (auto& pair : values) {
        if (pair.first == name) {
            pair.second = std::move(value);
            return;
        }
    }
    values.emplace_back(std::move(name), std::move(value));
}

// The value a browser would submit for the control, or nothing (an unchecked radio).
std::optional<std::string> control_value(html::Element element) {
    if (element.is("select")) {
        // Only an explicit selected attribute counts; without one the result is an empty string,
        // so the name still gets an entry.
        const auto option = html::select_first(element, kSelectedOption);
        return option ? attr_text(option, "value") : std::string();
    }
    if (element.is("textarea")) return html::element_raw_text(element);
    const std::string type = core::to_lower(element.attr("type").value_or(""));
    if (type == "radio") {
        // Radios of one group share a name, and put_value lets the last value win. With values 1,
        // 2, 3 and the second checked, returning "" for the third would wipe out the 2.
        if (!element.has_attr("checked")) return std::nullopt;
        return attr_text(element, "value");
    }
    // An unchecked box gives "" and not nothing, so its name stays in the list. The value
    // attribute is not consulted: a checked box is "on", the string form_is_active compares with.
    if (type == "checkbox") return std::string(element.has_attr("checked") ? "on" : "");
    return attr_text(element, "value");
}

FormFields form_values(html::Element form) {
    FormFields values;
    for (const auto element : html::select(form, kFormControls)) {
        auto value = control_value(element);
        if (value) put_value(values, attr_text(element, "name"), std::move(*value));
    }
    return values;
}

// When the page has no editor form, its lead paragraph becomes the error text, so the caller sees
// what the site itself said; the fixed message is the fallback.
MarketError missing_form(const html::Document& doc) {
    if (const auto lead = html::select_first(doc, kLead)) {
        return MarketError::other(html::element_text(lead));
    }
    return MarketError::other("форма лота не найдена");
}

// Zero stands for a missing field as well as for text that is not a number. form_offer_id relies
// on this to turn both into nothing.
std::uint64_t id_value(const FormFields& values, std::string_view name) {
    const auto text = find_form_field(values, name);
    if (!text) return 0;
    return parse_u64(core::trim(*text)).value_or(0);
}

// Describes one form control for display. Nothing is returned for hidden inputs that offer no
// choice to the user; the caller has already stored their value by then.
std::optional<EditorControl> read_control(html::Element element) {
    const std::string name = attr_text(element, "name");
    const auto lot_field = element.ancestor_with_class("lot-field", ci);
    const auto group = element.ancestor_with_class("form-group", ci);
    EditorControl control;
    control.name = name;
    if (element.is("textarea")) {
        control.kind = ControlKind::Textarea;
    } else if (element.is("select")) {
        control.kind = ControlKind::Select;
        // Every option, the empty "choose…" one too: a form still holding "" must show it.
        for (const auto option : html::select(element, kOption)) {
            control.options.push_back(
                {std::string(option.attr("value").value_or("")), html::element_text(option)});
        }
    } else {
        const std::string type = core::to_lower(element.attr("type").value_or(""));
        if (type == "hidden") {
            // This check also guards the lookups below, which read attributes and buttons of the
            // enclosing box.
            if (!lot_field) return std::nullopt;
            if (lot_field.attr("data-id") == "images") {
                control.kind = ControlKind::Images;
            } else if (element.has_class("range-value", ci)) {
                control.kind = ControlKind::Range;
            } else {
                // The hidden input only carries the chosen value; the choices are the buttons in
                // the same box, so the options are read from there.
                for (const auto button : html::select(lot_field, kRadioButtons)) {
                    control.options.push_back({std::string(button.attr("value").value_or("")),
                                               html::element_text(button)});
                }
                // A hidden input in a box without buttons has nothing to pick from, so it yields
                // no control.
                if (control.options.empty()) return std::nullopt;
                control.kind = ControlKind::RadioBox;
            }
        } else if (type == "checkbox") {
            control.kind = ControlKind::Checkbox;
        } else {
            // Catches every remaining input type, an absent type attribute included.
            control.kind =
                element.attr("inputmode") == "decimal" ? ControlKind::Decimal : ControlKind::Text;
        }
    }
    // A checkbox takes its caption from the label element around it, the other kinds from the
    // control label of their form group. If none is found the label stays empty.
    if (control.kind == ControlKind::Checkbox) {
        if (const auto label = element.ancestor("label")) control.label = html::element_text(label);
    } else if (group) {
        if (const auto label = html::select_first(group, kControlLabel)) {
            control.label = html::element_text(label);
        }
    }
    if (group) {
        if (const auto help = html::select_first(group, kHelp)) {
            control.help = non_empty(html::element_text(help));
        }
        if (const auto unit = html::select_first(group, kFeedback)) {
            control.unit = non_empty(html::element_text(unit));
        }
    }
    if (lot_field) {
        if (const auto id = lot_field.attr("data-id")) control.field_id = std::string(*id);
        if (const auto locale = lot_field.attr("data-locale")) {
            control.field_locale = std::string(*locale);
        }
    }
    if (const auto placeholder = element.attr("placeholder");
        placeholder && !placeholder->empty()) {
        control.placeholder = std::string(*placeholder);
    }
    return control;
}

// Makes an image or link address absolute, or returns nothing. With "/img/a.png" the base is put
// in front, so the base must not end in a slash or the result would have two.
std::optional<std::string> normalise_address(std::optional<std::string_view> raw,
                                             std::string_view base) {
    if (!raw) return std::nullopt;
    std::string address(core::trim(*raw));
    // Has to come before the single slash test: "//host/a.png" also starts with "/" and would
    // otherwise get the base in front instead of "https:".
    if (address.starts_with("//")) return "https:" + address;
    if (address.starts_with("/")) return std::string(base) + address;
    // Anything else ("javascript:", "data:", relative paths) never reaches the interface.
    if (address.starts_with("https://")) return address;
    return std::nullopt;
}

// Lets the money parser recognise the currency by giving it a dummy amount: the unit "₽" is parsed
// as "0 ₽" and only the currency is kept.
std::optional<std::string> sign_of_unit(std::string_view unit) {
    auto money = parse_money("0 " + std::string(unit));
    if (!money) return std::nullopt;
    return money->currency;
}

}  // namespace

core::Result<OfferEditor, MarketError> parse_lot_editor(std::string_view page,
                                                        std::string_view base) {
    const auto doc = html::Document::parse(page);
    const auto form = html::select_first(doc, kEditorForm);
    if (!form) return missing_form(doc);

    OfferEditor editor;
    for (const auto element : html::select(form, kFormControls)) {
        std::string name = attr_text(element, "name");
        // Stored before the bookkeeping test below, because offer_id and node_id are read back
        // from these values at the end.
        if (auto value = control_value(element)) put_value(editor.values, name, *value);
        if (std::find(std::begin(bookkeeping), std::end(bookkeeping), name) !=
            std::end(bookkeeping)) {
            continue;
        }
        auto control = read_control(element);
        if (!control) continue;
        // Same policy as put_value: a later control with a known name replaces the earlier one in
        // place, so controls and values agree on which one counts.
        const auto same = std::find_if(editor.controls.begin(), editor.controls.end(),
                                       [&](const auto& c) { return c.name == control->name; });
        if (same != editor.controls.end()) {
            *same = std::move(*control);
        } else {
            editor.controls.push_back(std::move(*control));
        }
    }

    editor.fields = read_field_rules(form);

    if (const auto offer = form.attr("data-offer")) {
        // The amount is optional: malformed JSON, a non-object or a missing key leaves it unset
        // and does not fail the parse.
        if (auto data = core::parse_json_strict(*offer); data && data->is_object()) {
            const auto amount = data->find("amount");
            if (amount != data->end()) {
                // The unsigned test must come first, since the JSON library's is_number_integer is
                // also true for unsigned numbers and would skip the range check.
                if (amount->is_number_unsigned()) {
                    const auto n = amount->get<std::uint64_t>();
                    // A number above the signed maximum would turn negative in the cast, so
                    // 9223372036854775808 leaves the amount unset while 9223372036854775807 is
                    // accepted.
                    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                        editor.amount = static_cast<std::int64_t>(n);
                    }
                } else if (amount->is_number_integer()) {
                    editor.amount = amount->get<std::int64_t>();
                }
            }
        }
    }

    // The unit shown beside the price input is what tells the currency, so this has to wait until
    // the controls are collected.
    const auto price = std::find_if(editor.controls.begin(), editor.controls.end(),
                                    [](const auto& c) { return c.name == "price"; });
    if (price != editor.controls.end() && price->unit)
        editor.currency_sign = sign_of_unit(*price->unit);

    // Searched in the whole document and not just the form, so the list may sit outside it.
    for (const auto item : html::select(doc, kAttachment)) {
        std::string id(core::trim(item.attr("data-file-id").value_or("")));
        // Entries with an empty or zero id are skipped, so every attachment returned has an id
        // other than these.
        if (id.empty() || id == "0") continue;
        OfferAttachment attachment;
        attachment.file_id = std::move(id);
        if (const auto image = html::select_first(item, kImage)) {
            // An address that normalise_address refuses leaves the image empty, but the attachment
            // itself is kept.
            attachment.image = normalise_address(image.attr("src"), base);
        }
        if (const auto link = html::select_first(item, kLink)) {
            auto address = normalise_address(link.attr("href"), base);
            if (address) attachment.link = std::move(address);
        }
        editor.attachments.push_back(std::move(attachment));
    }

    if (const auto body = html::select_first(doc, kAppData)) {
        if (auto data = core::parse_json_strict(body.attr("data-app-data").value_or(""))) {
            const auto pointer = nlohmann::json::json_pointer("/uploadOptions/fileSizeMax");
            // Checked first because at() throws when the path does not exist.
            if (data->contains(pointer)) {
                const auto& limit = data->at(pointer);
                // Negative, fractional or text values leave the limit unset.
                if (limit.is_number_unsigned()) editor.upload_limit = limit.get<std::uint64_t>();
            }
        }
    }

    // Both ids come from the finished value list and are 0 when the form lacks them.
    editor.offer_id = id_value(editor.values, "offer_id");
    editor.node_id = id_value(editor.values, "node_id");
    return editor;
}

// A lighter reading than parse_lot_editor: it needs no base address and collects only the values
// and the currency, by the same rules for values.
core::Result<OfferForm, MarketError> parse_offer_form(std::string_view page) {
    const auto doc = html::Document::parse(page);
    const auto form = html::select_first(doc, kEditorForm);
    if (!form) return missing_form(doc);
    OfferForm out;
    out.values = form_values(form);
    if (const auto input = html::select_first(form, kPriceInput)) {
        // The currency is looked up under the input's direct parent, so feedback texts of other
        // fields cannot be mistaken for it.
        if (const auto parent = input.parent()) {
            if (const auto feedback = html::select_first(parent, kFeedback)) {
                out.currency_sign = sign_of_unit(html::element_text(feedback));
            }
        }
    }
    return out;
}

// Replays the rules from first to last, noting each field that applies with its posted value.
// Suppose field A has no conditions and B requires A to be "Sell". Posting A=sell notes (A,
// "sell"), so B applies and stays. Posting A=buy leaves B out, and its pair is dropped.
FormFields fill_offer_form(const OfferEditor& editor, const FormFields& values) {
    std::vector<std::pair<std::string, std::string>> applied;  // (id, lower-cased value)
    for (const auto& rule : editor.fields) {
        bool applies = rule.conditions.empty();
        for (const auto& condition : rule.conditions) {
            // One fulfilled condition is enough; the rest are not looked at.
            if (applies) break;
            const auto found = std::find_if(applied.begin(), applied.end(),
                                            [&](const auto& p) { return p.first == condition.id; });
            // A field that was not noted cannot fulfil a condition. Switching off a parent
            // therefore switches off what depends on it, and a rule must stand after the rules it
            // refers to.
            if (found == applied.end()) continue;
            applies = std::any_of(
                condition.list.begin(), condition.list.end(),
                [&](const std::string& v) { return core::to_lower(v) == found->second; });
        }
        if (!applies) continue;
        std::string value;
        const auto control =
            std::find_if(editor.controls.begin(), editor.controls.end(), [&](const auto& c) {
                // A field can have one control per locale; the one without a locale or the "ru"
                // one supplies the value for conditions.
                return c.field_id == rule.id && (!c.field_locale || *c.field_locale == "ru");
            });
        if (control != editor.controls.end()) {
            if (const auto posted = find_form_field(values, control->name)) {
                value = core::to_lower(*posted);
            }
        }
        // Noted even when the value is empty, because presence in this list is what marks the
        // field as switched on below.
        applied.emplace_back(rule.id, std::move(value));
    }
    std::vector<std::string> off;
    for (const auto& control : editor.controls) {
        if (!control.field_id) continue;
        const bool is_rule = std::any_of(editor.fields.begin(), editor.fields.end(),
                                         [&](const auto& r) { return r.id == *control.field_id; });
        const bool on = std::any_of(applied.begin(), applied.end(),
                                    [&](const auto& p) { return p.first == *control.field_id; });
        // Works by field id, so all locale variants of a field go together. Controls whose field
        // has no rule are kept.
        if (is_rule && !on) off.push_back(control.name);
    }
    FormFields out;
    for (const auto& pair : values) {
        // Names without a control, such as csrf_token, are never in the off list and pass through;
        // the order is preserved.
        if (std::find(off.begin(), off.end(), pair.first) == off.end()) out.push_back(pair);
    }
    return out;
}

void set_price_field(FormFields& values, std::string_view price) {
    set_form_field(values, "price", std::string(price));
}

// Accepts a decimal comma: " 12,50 " is read as 12.50. A missing field or text that does not parse
// gives nothing.
std::optional<double> form_price(const FormFields& values) {
    const auto text = find_form_field(values, "price");
    if (!text) return std::nullopt;
    std::string value(core::trim(*text));
    std::replace(value.begin(), value.end(), ',', '.');
    return parse_decimal(value);
}

std::optional<std::uint64_t> form_offer_id(const FormFields& values) {
    const auto id = id_value(values, "offer_id");
    if (id == 0) return std::nullopt;
    return id;
}

// False for a missing field too, since an empty optional never equals "on".
bool form_is_active(const FormFields& values) {
    return find_form_field(values, "active") == "on";
}

FormFields copy_form_fields(const FormFields& values) {
    return values;
}

std::int64_t unix_now(const core::Clock& clock) {
    const auto since = clock.system_now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

namespace {

// Trailing slashes are removed to meet what normalise_address expects of its base.
std::string base_of(const MarketClient& client) {
    std::string base = client.site().base.text;
    while (base.ends_with('/')) base.pop_back();
    return base;
}

// Shared by both loaders. The client and path are taken by value so they live in the coroutine
// frame across the suspension, and a failed fetch or parse is passed on unchanged.
core::Task<core::Result<OfferEditor, MarketError>> load_editor(MarketClient client,
                                                               std::string path) {
    auto loading = get_page(client, std::move(path));
    auto page = co_await std::move(loading);
    if (!page) co_return std::move(page).error();
    auto editor = parse_lot_editor(*page, base_of(client));
    if (!editor) co_return std::move(editor).error();
    // Passes the sign on to the client as a side effect of loading; a page without one causes no
    // call.
    if (editor->currency_sign) remember_currency_sign(client, *editor->currency_sign);
    co_return std::move(editor).value();
}

}  // namespace

// Opens an existing offer. It differs from the loader for a new one only in the query parameter,
// offer against node.
core::Task<core::Result<OfferEditor, MarketError>> load_offer_editor(MarketClient client,
                                                                     std::uint64_t offer_id) {
    auto loading =
        load_editor(std::move(client), "lots/offerEdit?offer=" + std::to_string(offer_id));
    co_return co_await std::move(loading);
}

core::Task<core::Result<OfferEditor, MarketError>> load_new_offer_editor(MarketClient client,
                                                                         std::uint64_t node_id) {
    auto loading = load_editor(std::move(client), "lots/offerEdit?node=" + std::to_string(node_id));
    co_return co_await std::move(loading);
}

}  // namespace zl::market
