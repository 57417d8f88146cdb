#pragma once

// The shape of what a codec writes, as a JSON value, so that a reader written elsewhere
// (the interface's types) can be checked against it:
//   "null" "boolean" "number" "string" "unknown" (any JSON, passed on as it came)
//   {"optional": S} (S or null; a field_if_set member: S or no key at all)
//   {"list": S}  {"map": S} (string keys)
//   {"enum": ["a", ...]}  {"record": {"key": S, ...}}
// A hand-written codec describes itself with `static nlohmann::ordered_json shape()`; one
// that does not reads as "unknown".

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json_record.hpp"

namespace zl::core {

template <class T>
nlohmann::ordered_json json_shape();

namespace json_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

inline nlohmann::ordered_json wrap_shape(std::string_view kind, nlohmann::ordered_json inner) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out[std::string(kind)] = std::move(inner);
    return out;
}

// Self-referring records stop here.
inline int& shape_depth() {
    thread_local int depth = 0;
    return depth;
}

template <class F>
nlohmann::ordered_json field_shape() {
    using Codec = typename F::codec;
    using Member = typename F::member_type;
    if constexpr (requires { Codec::shape(); }) {
        return Codec::shape();
    } else if constexpr (std::is_same_v<Codec, JsonCodec<Member>>) {
        return json_shape<Member>();
    } else {
        return "unknown";
    }
}

}  // namespace json_detail

template <class T>
nlohmann::ordered_json json_shape() {
    using U = std::remove_cvref_t<T>;
    using namespace json_detail;
    if constexpr (std::is_void_v<U> || std::is_same_v<U, std::nullptr_t>) {
        return "null";
    } else if constexpr (std::is_same_v<U, nlohmann::ordered_json> ||
                         std::is_same_v<U, nlohmann::json>) {
        return "unknown";
    } else if constexpr (requires { JsonCodec<U>::shape(); }) {
        return JsonCodec<U>::shape();
    } else if constexpr (std::is_same_v<U, bool>) {
        return "boolean";
    } else if constexpr (std::is_arithmetic_v<U>) {
        return "number";
    } else if constexpr (std::is_same_v<U, std::string>) {
        return "string";
    } else if constexpr (IsOptional<U>::value) {
        nlohmann::ordered_json inner = json_shape<typename U::value_type>();
        if (inner.is_object() && inner.contains("optional")) return inner;
        return wrap_shape("optional", std::move(inner));
    } else if constexpr (IsVector<U>::value) {
        return wrap_shape("list", json_shape<typename U::value_type>());
    } else if constexpr (IsStringMap<U>::value) {
        return wrap_shape("map", json_shape<typename U::mapped_type>());
    } else if constexpr (JsonEnumType<U>) {
        std::vector<std::string> names(JsonEnum<U>::names.begin(), JsonEnum<U>::names.end());
        std::sort(names.begin(), names.end());
        return wrap_shape("enum", names);
    } else if constexpr (JsonRecordType<U>) {
        if (shape_depth() > 12) return "unknown";
        ++shape_depth();
        nlohmann::ordered_json fields = nlohmann::ordered_json::object();
        std::apply(
            [&](const auto&... f) {
                ((fields[std::string(f.key)] = field_shape<std::remove_cvref_t<decltype(f)>>()),
                 ...);
            },
            JsonRecord<U>::fields);
        --shape_depth();
        return wrap_shape("record", std::move(fields));
    } else {
        return "unknown";
    }
}

}  // namespace zl::core
