/*
 * Reads the filter form of a showcase page and decides which offers pass the chosen values. The
 * form reader turns controls into typed filters and attaches the visibility conditions to them by
 * name. The matcher then tests an offer against each filter that has a value and is currently
 * visible, and stops at the first mismatch. Text search and section link extraction are separate
 * helpers, the former also used by the matcher.
 */
#include <map>

#include "core/text.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/html_text.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/showcase.hpp"

namespace zl::market {

namespace {

const html::StaticSelector controls_sel{"select[name], input[name]"};
const html::StaticSelector option_sel{"option"};
const html::StaticSelector button_sel{"button[value]"};
const html::StaticSelector control_label_sel{"label.control-label"};
const html::StaticSelector flag_label_sel{"label.form-control-box > span"};
const html::StaticSelector section_links_sel{"a[href*='/lots/']"};

// One end of a range; nothing means that end is open. Zero counts as open too, and a decimal comma
// is accepted, so "1,5" gives 1.5 and "0" gives no bound.
std::optional<double> bound(std::optional<std::string_view> part) {
    if (!part) return std::nullopt;
    std::string text(core::trim(*part));
    for (auto& c : text) {
        if (c == ',') c = '.';
    }
    const auto value = parse_decimal(text);
    if (!value || *value == 0) return std::nullopt;
    return value;
}

// A filter without conditions is always visible; otherwise one fulfilled condition is enough. The
// chosen value is lower-cased but the condition's values are compared as they are, so those need
// to be in lower case.
bool condition_holds(const ShowcaseFilter& filter, const FilterValues& values) {
    if (filter.when.empty()) return true;
    for (const auto& condition : filter.when) {
        const auto it = values.find(condition.name);
        if (it == values.end()) continue;
        const auto lower = core::to_lower(it->second);
        for (const auto& value : condition.values) {
            if (value == lower) return true;
        }
    }
    return false;
}

// Works out the filter kind from the tag, class or type of the control. Controls it does not
// recognise, and choices left without options, give nothing.
std::optional<ShowcaseFilter> read_control(html::Element control, std::string name) {
    ShowcaseFilter filter;
    filter.name = std::move(name);
    if (control.is("select")) {
        filter.kind = FilterKind::Choice;
        std::string fallback;
        for (const auto option : html::select(control, option_sel)) {
            const auto value = option.attr("value");
            if (value && !value->empty()) {
                filter.options.push_back({std::string(*value), html::element_text(option)});
            } else {
                // An option with no value is the "nothing chosen" entry. It is not offered as a
                // choice, but its text serves as the label when the form group has none.
                fallback = html::element_text(option);
            }
        }
        filter.label = control_label(control).value_or(fallback);
    } else if (control.has_class("radio-box-value")) {
        filter.kind = FilterKind::Choice;
        const auto group = closest_with_class(control, "lot-field-radio-box");
        if (!group) return std::nullopt;
        // The input only holds the chosen value, so the options are taken from the buttons in the
        // surrounding box.
        for (const auto button : html::select(group, button_sel)) {
            const auto value = button.attr("value");
            if (!value || value->empty()) continue;
            filter.options.push_back({std::string(*value), html::element_text(button)});
        }
        filter.label = control_label(control).value_or("");
    } else if (control.has_class("range-value")) {
        filter.kind = FilterKind::Range;
        filter.label = control_label(control).value_or("");
    } else if (control.attr("type") == std::optional<std::string_view>("checkbox")) {
        filter.kind = FilterKind::Flag;
        if (const auto group = closest_with_class(control, "form-group")) {
            if (const auto span = html::select_first(group, flag_label_sel)) {
                filter.label = html::element_text(span);
            }
        }
    } else if (control.has_class("showcase-filter-text")) {
        filter.kind = FilterKind::Text;
        filter.label = std::string(control.attr("placeholder").value_or(""));
    } else {
        return std::nullopt;
    }
    if (filter.kind == FilterKind::Choice && filter.options.empty()) return std::nullopt;
    return filter;
}

}  // namespace

// Passes a null element through, so callers only need to test the result.
html::Element closest_with_class(html::Element element, std::string_view name) {
    return element ? element.closest_with_class(name) : html::Element();
}

std::optional<std::string> control_label(html::Element control) {
    const auto group = closest_with_class(control, "form-group");
    if (!group) return std::nullopt;
    const auto label = html::select_first(group, control_label_sel);
    if (!label) return std::nullopt;
    auto text = html::element_text(label);
    if (text.empty()) return std::nullopt;
    return text;
}

std::vector<ShowcaseFilter> read_filter_form(html::Element form,
                                             std::vector<FieldVisibility> fields) {
    std::map<std::string, std::vector<VisibilityCondition>> conditions;
    // If a field name is repeated, its last conditions replace the earlier ones.
    for (auto& field : fields) conditions.insert_or_assign(field.name, std::move(field.when));
    std::vector<ShowcaseFilter> filters;
    for (const auto control : html::select(form, controls_sel)) {
        std::string name(control.attr("name").value_or(""));
        // The first usable control for a name wins. One that read_control rejected does not block
        // the name, so a later control can still supply the filter.
        const bool taken = std::any_of(filters.begin(), filters.end(),
                                       [&](const ShowcaseFilter& f) { return f.name == name; });
        if (taken) continue;
        auto filter = read_control(control, std::move(name));
        if (!filter) continue;
        // Looked up through filter->name because the local name has been moved from. The entry is
        // erased once its conditions are moved out, and names being unique, no other filter needs
        // it.
        if (const auto it = conditions.find(filter->name); it != conditions.end()) {
            filter->when = std::move(it->second);
            conditions.erase(it);
        }
        filters.push_back(std::move(*filter));
    }
    return filters;
}

// All active filters must accept the offer. With no filters, or no values set, each offer passes.
bool offer_matches_filters(const std::vector<ShowcaseFilter>& filters, const FilterValues& values,
                           const ShowcaseOffer& offer) {
    for (const auto& filter : filters) {
        const auto entry = values.find(filter.name);
        if (entry == values.end()) continue;
        const auto value = core::trim(entry->second);
        if (value.empty()) continue;
        // A value left over from a filter that is now hidden is ignored and does not exclude
        // offers.
        if (!condition_holds(filter, values)) continue;
        const auto attribute = offer.attributes.find(filter.name);
        const bool has_attribute = attribute != offer.attributes.end();
        switch (filter.kind) {
            case FilterKind::Choice: {
                // An offer lacking the attribute fails a choice, whereas the attribute value "*"
                // fits any choice.
                if (!has_attribute) return false;
                // Both sides lower-cased: a page value like «Да» must match its filter value.
                if (attribute->second != "*" &&
                    core::to_lower(attribute->second) != core::to_lower(value)) {
                    return false;
                }
                break;
            }
            case FilterKind::Range: {
                const auto colon = value.find(':');
                // "10:50" means from 10 to 50, both included. Without a colon the whole text is
                // the lower bound.
                const auto min = bound(value.substr(0, colon));
                const auto max =
                    colon == std::string_view::npos ? std::nullopt : bound(value.substr(colon + 1));
                double number = 0;
                if (has_attribute) {
                    // A missing or unreadable attribute counts as 0: it fails a minimum of 5 but
                    // passes when only a maximum of 50 is set.
                    number = parse_decimal(core::trim(attribute->second)).value_or(0);
                }
                if ((min && !(number >= *min)) || (max && !(number <= *max))) return false;
                break;
            }
            case FilterKind::Flag:
                // Only "1" filters; another value leaves the flag without effect.
                if (value == "1" && !(has_attribute && attribute->second == "1")) return false;
                break;
            case FilterKind::Text: {
                const auto needle = normalize_for_search(value);
                // A query made only of punctuation or spaces normalises to nothing and filters
                // nothing out.
                if (needle.empty()) break;
                if (normalize_for_search(offer.description).find(needle) == std::string::npos) {
                    return false;
                }
                break;
            }
        }
    }
    return true;
}

// Reduces text to lower-case Latin and Russian letters and digits, so spacing and punctuation do
// not affect a search: "Full access" and "full-access" both become "fullaccess".
std::string normalize_for_search(std::string_view text) {
    // Has to happen first, since capitals lie outside the ranges kept below and would be dropped.
    const auto lower = core::to_lower(text);
    std::string out;
    std::size_t pos = 0;
    while (pos < lower.size()) {
        const char32_t c = core::next_scalar(lower, pos);
        // ё is tested on its own because its code point lies outside the а to я range.
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == U'ё' ||
            (c >= U'а' && c <= U'я')) {
            core::append_utf8(out, c);
        }
    }
    return out;
}

// Collects the ids of the lot sections a page links to, each once and in page order. The selector
// only narrows the candidates; section_link decides the kind and id.
std::vector<std::uint64_t> parse_section_links(std::string_view page) {
    const auto doc = html::Document::parse(page);
    std::vector<std::uint64_t> nodes;
    for (const auto link : html::select(doc, section_links_sel)) {
        const auto section = section_link(link.attr("href"));
        if (!section || section->kind != SectionKind::Lots) continue;
        if (std::find(nodes.begin(), nodes.end(), section->id) == nodes.end()) {
            nodes.push_back(section->id);
        }
    }
    return nodes;
}

}  // namespace zl::market
