#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json_record.hpp"
#include "core/json_writer.hpp"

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

// The text that dump() writes for ordered_value(v), written straight away: a listing's
// events carry thousands of lots, and building the value only to write it is most of the
// cost of sending them. Strings are copied as they stand; dump() refuses text that is not
// UTF-8, so the caller checks the finished text and falls back to the value when it is not.
template <class T>
struct OrderedText;

template <class T>
void append_ordered_text(std::string& out, const T& value) {
    OrderedText<T>::append(out, value);
}

template <>
struct OrderedText<bool> {
    static void append(std::string& out, bool v) { out += v ? "true" : "false"; }
};
template <>
struct OrderedText<double> {
    static void append(std::string& out, double v) {
        if (!std::isfinite(v)) {
            out += "null";
            return;
        }
        // dump()'s own shortest form ("150.0", "1e+16", "1e-05").
        char buf[64];
        char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, end);
    }
};
template <>
struct OrderedText<std::string> {
    static void append(std::string& out, const std::string& v) { core::append_json_string(out, v); }
};
template <class I>
requires std::is_same_v<I, std::uint64_t> || std::is_same_v<I, std::int64_t>
struct OrderedText<I> {
    static void append(std::string& out, I v) {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, res.ptr);
    }
};

template <class T>
struct OrderedText<std::optional<T>> {
    static void append(std::string& out, const std::optional<T>& v) {
        if (v) {
            append_ordered_text(out, *v);
        } else {
            out += "null";
        }
    }
};

template <class T>
struct OrderedText<std::vector<T>> {
    static void append(std::string& out, const std::vector<T>& v) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ',';
            append_ordered_text(out, v[i]);
        }
        out += ']';
    }
};

template <core::JsonRecordType T>
struct OrderedText<T> {
    static void append(std::string& out, const T& v) {
        out += '{';
        bool first = true;
        std::apply(
            [&](const auto&... field) {
                ((out += first ? "" : ",", first = false, core::append_json_string(out, field.key),
                  out += ':', append_ordered_text(out, v.*(field.member))),
                 ...);
            },
            core::JsonRecord<T>::fields);
        out += '}';
    }
};

}  // namespace zl::app
