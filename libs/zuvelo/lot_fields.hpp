#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "html/document.hpp"

// The lot field dependencies of the "data-fields" documents, read two ways: for the
// showcase filters and for the lot editor.
namespace zl::market {

struct VisibilityCondition {
    std::string name;                 // "f-" + field id
    std::vector<std::string> values;  // lower-cased
    friend bool operator==(const VisibilityCondition&, const VisibilityCondition&) = default;
};

struct FieldVisibility {
    std::string name;  // "f-" + field id
    std::vector<VisibilityCondition> when;
    friend bool operator==(const FieldVisibility&, const FieldVisibility&) = default;
};

struct FieldCondition {
    std::string id;
    std::vector<std::string> list;
    friend bool operator==(const FieldCondition&, const FieldCondition&) = default;
};

struct FieldRule {
    std::string id;
    std::uint8_t type = 0;
    std::vector<FieldCondition> conditions;
    friend bool operator==(const FieldRule&, const FieldRule&) = default;
};

// One document each; nothing when it is invalid for that reading.
std::optional<std::vector<FieldVisibility>> parse_field_visibility(std::string_view json);
std::optional<std::vector<FieldRule>> parse_field_rules(std::string_view json);

// Every "div.lot-fields[data-fields]" of the page in order; invalid documents skipped.
std::vector<FieldVisibility> read_field_visibility(html::Element root);
// The first "div.lot-fields[data-fields]" of the form; empty when missing or invalid.
std::vector<FieldRule> read_field_rules(html::Element form);

}  // namespace zl::market

// As the "data-fields" document gives them, and as the editor's answer carries them on.
template <>
struct zl::core::JsonRecord<zl::market::FieldCondition> {
    using R = zl::market::FieldCondition;
    static constexpr std::string_view expecting = "struct FieldCondition";
    static constexpr auto fields =
        std::tuple{required_field("id", &R::id), required_field("list", &R::list)};
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::FieldRule> {
    using R = zl::market::FieldRule;
    static constexpr std::string_view expecting = "struct FieldRule";
    static constexpr auto fields =
        std::tuple{required_field("id", &R::id), required_field("type", &R::type),
                   field("conditions", &R::conditions)};
    static R defaults() { return {}; }
};
