#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json_record.hpp"

namespace zl::app {

// A record as the JSON value the interface receives, keys in the order of its field table,
// absent fields as null: the same document as the compact writer, built without writing
// and reading the text again (a listing sends thousands of lots at once).
template <class T>
struct OrderedValue;

template <class T>
nlohmann::ordered_json ordered_value(const T& value) {
    return OrderedValue<T>::make(value);
}

template <>
struct OrderedValue<bool> {
    static nlohmann::ordered_json make(bool v) { return v; }
};
template <>
struct OrderedValue<double> {
    static nlohmann::ordered_json make(double v) { return v; }
};
template <>
struct OrderedValue<std::string> {
    static nlohmann::ordered_json make(const std::string& v) { return v; }
};
template <>
struct OrderedValue<std::uint64_t> {
    static nlohmann::ordered_json make(std::uint64_t v) { return v; }
};
template <>
struct OrderedValue<std::int64_t> {
    static nlohmann::ordered_json make(std::int64_t v) { return v; }
};

template <class T>
struct OrderedValue<std::optional<T>> {
    static nlohmann::ordered_json make(const std::optional<T>& v) {
        return v ? ordered_value(*v) : nlohmann::ordered_json(nullptr);
    }
};

template <class T>
struct OrderedValue<std::vector<T>> {
    static nlohmann::ordered_json make(const std::vector<T>& v) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        auto& items = out.get_ref<nlohmann::ordered_json::array_t&>();
        items.reserve(v.size());
        for (const auto& item : v) items.push_back(ordered_value(item));
        return out;
    }
};

template <core::JsonRecordType T>
struct OrderedValue<T> {
    static nlohmann::ordered_json make(const T& v) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
        std::apply(
            [&](const auto&... field) {
                (members.emplace_back(std::string(field.key), ordered_value(v.*(field.member))),
                 ...);
            },
            core::JsonRecord<T>::fields);
        return out;
    }
};

}  // namespace zl::app
