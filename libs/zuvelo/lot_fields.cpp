/*
 * Decodes the JSON held in "data-fields" attributes into two shapes. For visibility, private spec
 * structs are decoded and then converted to prefixed names and lower-cased values; for rules,
 * FieldRule is decoded directly. The read functions locate the elements and hand the attribute
 * text to the matching parse function.
 */
#include "zuvelo/lot_fields.hpp"

#include "core/json_record.hpp"
#include "core/text.hpp"
#include "html/selector.hpp"

namespace zl::market {

namespace {

// Separate from FieldCondition because here `list` may be left out, while the rule reading
// requires it.
struct ConditionSpec {
    std::string id;
    std::vector<std::string> list;
};

// Has no `type`, so a document lacking one can still be read for visibility although
// parse_field_rules refuses it.
struct FieldSpec {
    std::string id;
    std::vector<ConditionSpec> conditions;
};

const html::StaticSelector lot_fields_sel{"div.lot-fields[data-fields]"};

}  // namespace

}  // namespace zl::market

// The specializations must stand outside zl::market and before parse_field_visibility, which is
// the first to need them.
template <>
struct zl::core::JsonRecord<zl::market::ConditionSpec> {
    using R = zl::market::ConditionSpec;
    static constexpr std::string_view expecting = "struct ConditionSpec";
    static constexpr auto fields =
        std::tuple{required_field("id", &R::id), field("list", &R::list)};
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::FieldSpec> {
    using R = zl::market::FieldSpec;
    static constexpr std::string_view expecting = "struct FieldSpec";
    static constexpr auto fields =
        std::tuple{required_field("id", &R::id), field("conditions", &R::conditions)};
    static R defaults() { return {}; }
};

namespace zl::market {

std::optional<std::vector<FieldVisibility>> parse_field_visibility(std::string_view json) {
    auto specs = core::read_record_text<std::vector<FieldSpec>>(json);
    if (!specs) return std::nullopt;
    std::vector<FieldVisibility> out;
    for (auto& spec : specs.value()) {
        FieldVisibility field{"f-" + spec.id, {}};
        for (auto& condition : spec.conditions) {
            VisibilityCondition when{"f-" + condition.id, {}};
            // Only the listed values are lower-cased; ids keep their case.
            for (const auto& value : condition.list) when.values.push_back(core::to_lower(value));
            field.when.push_back(std::move(when));
        }
        out.push_back(std::move(field));
    }
    return out;
}

std::optional<std::vector<FieldRule>> parse_field_rules(std::string_view json) {
    auto rules = core::read_record_text<std::vector<FieldRule>>(json);
    if (!rules) return std::nullopt;
    return std::move(rules).value();
}

std::vector<FieldVisibility> read_field_visibility(html::Element root) {
    std::vector<FieldVisibility> out;
    // The root itself may carry the fields when a fragment is read.
    std::vector<html::Element> elements;
    // The root goes in ahead of its descendants, which keeps the records in document order.
    if (root && lot_fields_sel.get().matches(root)) elements.push_back(root);
    for (const auto element : html::select(root, lot_fields_sel)) elements.push_back(element);
    for (const auto element : elements) {
        auto records = parse_field_visibility(element.attr("data-fields").value_or(""));
        // A bad document loses its own records only; those of the other elements are kept.
        if (!records) continue;
        for (auto& record : *records) out.push_back(std::move(record));
    }
    return out;
}

std::vector<FieldRule> read_field_rules(html::Element form) {
    const auto element = html::select_first(form, lot_fields_sel);
    if (!element) return {};
    // An unreadable document becomes an empty list, so the caller cannot tell it from a form
    // without rules.
    return parse_field_rules(element.attr("data-fields").value_or(""))
        .value_or(std::vector<FieldRule>{});
}

}  // namespace zl::market
