#pragma once

// Typed JSON reading and writing driven by per-type codecs.
//
// A codec is a specialisation of JsonCodec<T> with four static functions:
//   bool read_text(JsonReader&, T& out);                    // from text, errors with position
//   bool read_value(JsonValueReader&, const nlohmann::json&, T& out);  // from a parsed value
//   void write_text(JsonTextWriter&, const T&);             // pretty or compact text
//   nlohmann::json to_value(const T&);                      // value form, keys ascending
// A successful read replaces `out` entirely. Codecs exist for bool, std::string, double,
// the fixed-width integers, std::optional (null = absent), std::vector, std::map with
// string keys (written in ascending key order; a repeated key keeps its later value),
// enumerations described by JsonEnum<E>, and records described by JsonRecord<T>.
//
// A record is described once:
//
//   template <>
//   struct zl::core::JsonRecord<DumpLot> {
//       static constexpr std::string_view expecting = "struct DumpLot";
//       static constexpr auto fields = std::tuple{
//           field("lotId", &DumpLot::lot_id),
//           field("title", &DumpLot::title),
//           required_field("kind", &DumpLot::kind),
//           field<MyCodec>("odd", &DumpLot::odd),  // a hand-written codec for one field
//           field_if_set("note", &DumpLot::note),  // std::optional: no key while empty
//       };
//       static DumpLot defaults() { return {}; }
//   };
//
// Reading accepts an object (members in any order; unknown keys skipped with their value,
// whatever its size, within the nesting limit; a key given twice refused; a missing key taking its
// value from defaults(); a missing required key refused) or an array read by position in
// declaration order (missing trailing elements from defaults(), surplus ones refused).
// A nested record that is given starts from its own type's defaults(); one that is not
// given keeps the enclosing record's default. Anything else, null included, is refused.
// From a parsed value the members are visited in ascending key order, so the first fault
// reported is the first in that order; such errors carry no position.
// Writing emits every field in declaration order, except a field_if_set one while it is
// empty, whose key is left out. A type that needs hand-written code specialises JsonCodec
// itself and may reuse the functions of JsonRecordCodec<T>.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_error.hpp"
#include "core/json_reader.hpp"
#include "core/json_value.hpp"
#include "core/json_writer.hpp"

namespace zl::core {

// Keeps the first error of a read from a parsed value; such errors carry no position.
class JsonValueReader {
  public:
    bool fail(std::string reason);
    bool invalid_type(const nlohmann::json& found, std::string_view expected);
    bool invalid_value(const nlohmann::json& found, std::string_view expected);
    bool failed() const { return failed_; }
    const JsonError& error() const { return error_; }
    JsonError take_error() { return std::move(error_); }

  private:
    JsonError error_;
    bool failed_ = false;
};

template <class T>
struct JsonCodec;

namespace json_detail {

// A codec may also offer `static void write_moved(JsonTextWriter&, T&)`, which writes a value
// it is free to empty: strings move into the value being built and each element is freed once
// written, so a large answer and its value never stand whole side by side.
template <class T>
concept JsonMovingCodec = requires(JsonTextWriter& w, T& v) {
    JsonCodec<T>::write_moved(w, v);
};

template <class Codec, class M>
void write_moving(JsonTextWriter& w, M& v) {
    if constexpr (std::is_same_v<Codec, JsonCodec<M>> && JsonMovingCodec<M>) {
        Codec::write_moved(w, v);
    } else {
        Codec::write_text(w, v);
    }
}

}  // namespace json_detail

// ---- scalars

template <>
struct JsonCodec<bool> {
    static bool read_text(JsonReader& r, bool& out) { return r.read_bool(out); }
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, bool& out) {
        if (!v.is_boolean()) return cx.invalid_type(v, "a boolean");
        out = v.get<bool>();
        return true;
    }
    static void write_text(JsonTextWriter& w, bool v) { w.boolean(v); }
    static nlohmann::json to_value(bool v) { return v; }
};

template <>
struct JsonCodec<std::string> {
    static bool read_text(JsonReader& r, std::string& out) { return r.read_string(out); }
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, std::string& out) {
        if (!v.is_string()) return cx.invalid_type(v, "a string");
        out = *v.get_ptr<const std::string*>();
        return true;
    }
    static void write_text(JsonTextWriter& w, const std::string& v) { w.string(v); }
    static void write_moved(JsonTextWriter& w, std::string& v) { w.string_moved(std::move(v)); }
    static nlohmann::json to_value(const std::string& v) { return v; }
};

template <>
struct JsonCodec<double> {
    static bool read_text(JsonReader& r, double& out) { return r.read_f64(out); }
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, double& out) {
        if (!v.is_number()) return cx.invalid_type(v, "f64");
        out = v.get<double>();
        return true;
    }
    static void write_text(JsonTextWriter& w, double v) { w.number(v); }
    static nlohmann::json to_value(double v) { return v; }
};

namespace json_detail {

bool read_unsigned_value(JsonValueReader& cx, const nlohmann::json& v, std::uint64_t max,
                         std::string_view expected, std::uint64_t& out);
bool read_signed_value(JsonValueReader& cx, const nlohmann::json& v, std::int64_t min,
                       std::int64_t max, std::string_view expected, std::int64_t& out);
bool read_variant_value(JsonValueReader& cx, const nlohmann::json& v,
                        std::span<const std::string_view> names, std::size_t& index);

template <class T>
constexpr std::string_view integer_expected() {
    constexpr bool u = std::is_unsigned_v<T>;
    if constexpr (sizeof(T) == 1) return u ? "u8" : "i8";
    if constexpr (sizeof(T) == 2) return u ? "u16" : "i16";
    if constexpr (sizeof(T) == 4) return u ? "u32" : "i32";
    if constexpr (sizeof(T) == 8) return u ? "u64" : "i64";
}

template <class T>
concept JsonInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && sizeof(T) <= 8;

}  // namespace json_detail

// Integers: a JSON integer within the type's range; 3.0 and 1e3 are the wrong type,
// -1 in an unsigned field and values beyond the width are invalid values.
template <json_detail::JsonInteger T>
struct JsonCodec<T> {
    static constexpr std::string_view expected = json_detail::integer_expected<T>();

    static bool read_text(JsonReader& r, T& out) {
        if constexpr (std::is_unsigned_v<T>) {
            std::uint64_t value = 0;
            if (!r.read_unsigned(value, std::numeric_limits<T>::max(), expected)) return false;
            out = static_cast<T>(value);
        } else {
            std::int64_t value = 0;
            if (!r.read_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                               expected)) {
                return false;
            }
            out = static_cast<T>(value);
        }
        return true;
    }
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, T& out) {
        if constexpr (std::is_unsigned_v<T>) {
            std::uint64_t value = 0;
            if (!json_detail::read_unsigned_value(cx, v, std::numeric_limits<T>::max(), expected,
                                                  value)) {
                return false;
            }
            out = static_cast<T>(value);
        } else {
            std::int64_t value = 0;
            if (!json_detail::read_signed_value(cx, v, std::numeric_limits<T>::min(),
                                                std::numeric_limits<T>::max(), expected, value)) {
                return false;
            }
            out = static_cast<T>(value);
        }
        return true;
    }
    static void write_text(JsonTextWriter& w, T v) {
        if constexpr (std::is_unsigned_v<T>) {
            w.number(static_cast<std::uint64_t>(v));
        } else {
            w.number(static_cast<std::int64_t>(v));
        }
    }
    static nlohmann::json to_value(T v) {
        if constexpr (std::is_unsigned_v<T>) {
            return static_cast<std::uint64_t>(v);
        } else {
            return static_cast<std::int64_t>(v);
        }
    }
};

// ---- containers

template <class T>
struct JsonCodec<std::optional<T>> {
    static bool read_text(JsonReader& r, std::optional<T>& out) {
        bool was_null = false;
        if (!r.read_null(was_null)) return false;
        if (was_null) {
            out.reset();
            return true;
        }
        if (!out) out.emplace();
        return JsonCodec<T>::read_text(r, *out);
    }
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        if (!out) out.emplace();
        return JsonCodec<T>::read_value(cx, v, *out);
    }
    static void write_text(JsonTextWriter& w, const std::optional<T>& v) {
        if (v) {
            JsonCodec<T>::write_text(w, *v);
        } else {
            w.null();
        }
    }
    static void write_moved(JsonTextWriter& w, std::optional<T>& v) {
        if (v) {
            json_detail::write_moving<JsonCodec<T>>(w, *v);
        } else {
            w.null();
        }
    }
    static nlohmann::json to_value(const std::optional<T>& v) {
        return v ? JsonCodec<T>::to_value(*v) : nlohmann::json(nullptr);
    }
};

template <class T, class A>
struct JsonCodec<std::vector<T, A>> {
    static bool read_text(JsonReader& r, std::vector<T, A>& out) {
        const int c = r.peek();
        if (c != '[') {
            if (c == JsonReader::end_of_input) return r.fail_at_peek("EOF while parsing a value");
            return r.invalid_type("a sequence");
        }
        if (!r.enter()) return false;
        out.clear();
        bool first = true;
        for (;;) {
            bool has = false;
            if (!r.next_element(first, has)) return false;
            if (!has) break;
            T item{};
            if (!JsonCodec<T>::read_text(r, item)) return false;
            out.push_back(std::move(item));
        }
        r.leave();
        return r.end_array();
    }
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, std::vector<T, A>& out) {
        if (!v.is_array()) return cx.invalid_type(v, "a sequence");
        out.clear();
        out.reserve(v.size());
        for (const auto& element : *v.get_ptr<const nlohmann::json::array_t*>()) {
            T item{};
            if (!JsonCodec<T>::read_value(cx, element, item)) return false;
            out.push_back(std::move(item));
        }
        return true;
    }
    static void write_text(JsonTextWriter& w, const std::vector<T, A>& v) {
        w.begin_array(v.size());
        for (const auto& item : v) JsonCodec<T>::write_text(w, item);
        w.end_array();
    }
    static void write_moved(JsonTextWriter& w, std::vector<T, A>& v) {
        w.begin_array(v.size());
        for (auto& item : v) {
            json_detail::write_moving<JsonCodec<T>>(w, item);
            if constexpr (std::is_default_constructible_v<T>) item = T();
        }
        w.end_array();
        std::vector<T, A>().swap(v);
    }
    static nlohmann::json to_value(const std::vector<T, A>& v) {
        nlohmann::json out(nlohmann::json::value_t::array);
        auto& array = *out.get_ptr<nlohmann::json::array_t*>();
        array.reserve(v.size());
        for (const auto& item : v) array.push_back(JsonCodec<T>::to_value(item));
        return out;
    }
};

template <class T, class C, class A>
struct JsonCodec<std::map<std::string, T, C, A>> {
    using Map = std::map<std::string, T, C, A>;

    static bool read_text(JsonReader& r, Map& out) {
        const int c = r.peek();
        if (c != '{') {
            if (c == JsonReader::end_of_input) return r.fail_at_peek("EOF while parsing a value");
            return r.invalid_type("a map");
        }
        if (!r.enter()) return false;
        out.clear();
        bool first = true;
        for (;;) {
            bool has = false;
            std::string_view key_view;
            if (!r.next_key(first, has, key_view)) return false;
            if (!has) break;
            std::string key(key_view);
            T item{};
            if (!r.colon() || !JsonCodec<T>::read_text(r, item)) return false;
            out.insert_or_assign(std::move(key), std::move(item));
        }
        r.leave();
        return r.end_object();
    }
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, Map& out) {
        if (!v.is_object()) return cx.invalid_type(v, "a map");
        out.clear();
        for (const auto& [key, member] : *v.get_ptr<const nlohmann::json::object_t*>()) {
            T item{};
            if (!JsonCodec<T>::read_value(cx, member, item)) return false;
            out.insert_or_assign(key, std::move(item));
        }
        return true;
    }
    static void write_text(JsonTextWriter& w, const Map& v) {
        w.begin_object(v.size());
        for (const auto& [key, item] : v) {
            w.key(key);
            JsonCodec<T>::write_text(w, item);
        }
        w.end_object();
    }
    static nlohmann::json to_value(const Map& v) {
        nlohmann::json out(nlohmann::json::value_t::object);
        auto& object = *out.get_ptr<nlohmann::json::object_t*>();
        for (const auto& [key, item] : v) object.emplace(key, JsonCodec<T>::to_value(item));
        return out;
    }
};

// ---- a JSON value kept as it came (a server's member the program passes on)

namespace json_detail {
bool read_raw_value(JsonReader& r, nlohmann::json& out);
bool read_raw_value(JsonReader& r, nlohmann::ordered_json& out);
}  // namespace json_detail

template <class J>
requires(std::is_same_v<J, nlohmann::json> ||
         std::is_same_v<J, nlohmann::ordered_json>) struct JsonCodec<J> {
    static bool read_text(JsonReader& r, J& out) { return json_detail::read_raw_value(r, out); }
    static bool read_value(JsonValueReader&, const nlohmann::json& v, J& out) {
        out = J(v);
        return true;
    }
    static void write_text(JsonTextWriter& w, const J& v) { write_json_value(w, v); }
    static nlohmann::json to_value(const J& v) { return nlohmann::json(v); }
};

// ---- enumerations

// Specialise with the variants' names in the order of the enumerators, which must be
// 0, 1, 2, ...:
//   template <> struct zl::core::JsonEnum<WalletCoin> {
//       static constexpr std::array<std::string_view, 2> names{"ton", "usdt"};
//   };
// Written as the name in a string; read from such a string or from {"name": null}.
template <class E>
struct JsonEnum;

template <class E>
concept JsonEnumType = std::is_enum_v<E> && requires {
    JsonEnum<E>::names;
};

template <JsonEnumType E>
std::string_view json_enum_name(E value) {
    return JsonEnum<E>::names[static_cast<std::size_t>(value)];
}

// Byte-for-byte, case-sensitive match of a variant name.
template <JsonEnumType E>
std::optional<E> json_enum_from_name(std::string_view name) {
    const auto& names = JsonEnum<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<E>(i);
    }
    return std::nullopt;
}

template <JsonEnumType E>
struct JsonCodec<E> {
    static std::span<const std::string_view> names() { return JsonEnum<E>::names; }

    static bool read_text(JsonReader& r, E& out) {
        std::size_t index = 0;
        if (!r.read_variant(names(), index)) return false;
        out = static_cast<E>(index);
        return true;
    }
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, E& out) {
        std::size_t index = 0;
        if (!json_detail::read_variant_value(cx, v, names(), index)) return false;
        out = static_cast<E>(index);
        return true;
    }
    static void write_text(JsonTextWriter& w, E v) { w.string(json_enum_name(v)); }
    static nlohmann::json to_value(E v) { return std::string(json_enum_name(v)); }
};

// ---- records

template <class T>
struct JsonRecord;

template <class T>
concept JsonRecordType = requires {
    { JsonRecord<T>::expecting } -> std::convertible_to<std::string_view>;
    JsonRecord<T>::fields;
    { JsonRecord<T>::defaults() } -> std::convertible_to<T>;
};

template <class Owner, class M, class Codec, bool IfSet = false>
struct JsonField {
    using member_type = M;
    using codec = Codec;
    static constexpr bool if_set = IfSet;
    std::string_view key;
    M Owner::*member;
    bool required;
};

// A field read and written by JsonCodec<M>, or by `Codec` when one is given.
template <class Codec = void, class Owner, class M>
constexpr auto field(std::string_view key, M Owner::*member) {
    using C = std::conditional_t<std::is_void_v<Codec>, JsonCodec<M>, Codec>;
    return JsonField<Owner, M, C>{key, member, false};
}

// A field whose key must be present in the object form ("missing field `key`") and whose
// element must be present in the positional form.
template <class Codec = void, class Owner, class M>
constexpr auto required_field(std::string_view key, M Owner::*member) {
    using C = std::conditional_t<std::is_void_v<Codec>, JsonCodec<M>, Codec>;
    return JsonField<Owner, M, C>{key, member, true};
}

// An optional member whose key is left out of the written object while it is empty (for a
// reader that tells a missing key from null). Read as any field: a missing key takes the
// default, a given one is read by JsonCodec<std::optional<V>>, null emptying it.
template <class Owner, class V>
constexpr auto field_if_set(std::string_view key, std::optional<V> Owner::*member) {
    return JsonField<Owner, std::optional<V>, JsonCodec<std::optional<V>>, true>{key, member,
                                                                                 false};
}

namespace json_detail {
std::string positional_length_expected(std::string_view expecting, std::size_t count);
}

template <class T>
struct JsonRecordCodec {
    using Record = JsonRecord<T>;
    using Fields = std::remove_cvref_t<decltype(Record::fields)>;
    static constexpr std::size_t count = std::tuple_size_v<Fields>;

    static const std::array<std::string_view, count>& keys() {
        static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<std::string_view, count>{std::get<I>(Record::fields).key...};
        }
        (std::make_index_sequence<count>{});
        return table;
    }
    static const std::array<bool, count>& required() {
        static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<bool, count>{std::get<I>(Record::fields).required...};
        }
        (std::make_index_sequence<count>{});
        return table;
    }

    // The field of a key (byte for byte, case-sensitive), or nothing for a key to skip.
    static std::optional<std::size_t> match_key(std::string_view key) {
        const auto& names = keys();
        for (std::size_t i = 0; i < count; ++i) {
            if (names[i] == key) return i;
        }
        return std::nullopt;
    }

    static bool read_text(JsonReader& r, T& out) {
        const int c = r.peek();
        if (c == '{') return read_object_text(r, out);
        if (c == '[') return read_array_text(r, out);
        if (c == JsonReader::end_of_input) return r.fail_at_peek("EOF while parsing a value");
        return r.invalid_type(Record::expecting);
    }

    // At '{'.
    static bool read_object_text(JsonReader& r, T& out) {
        if (!r.enter()) return false;
        out = Record::defaults();
        std::array<bool, count> seen{};
        bool first = true;
        for (;;) {
            bool has = false;
            std::string_view key;
            if (!r.next_key(first, has, key)) return false;
            if (!has) break;
            const auto index = match_key(key);
            if (!index) {
                if (!r.colon() || !r.skip_value()) return false;
                continue;
            }
            if (seen[*index]) {
                r.peek();
                return r.fail(json_duplicate_field_text(keys()[*index]));
            }
            seen[*index] = true;
            if (!r.colon() || !read_field_text(*index, r, out)) return false;
        }
        r.leave();
        for (std::size_t i = 0; i < count; ++i) {
            if (required()[i] && !seen[i]) {
                if (!r.end_object()) return false;
                return r.fail(json_missing_field_text(keys()[i]));
            }
        }
        return r.end_object();
    }

    // At '['.
    static bool read_array_text(JsonReader& r, T& out) {
        if (!r.enter()) return false;
        out = Record::defaults();
        bool first = true;
        for (std::size_t i = 0; i < count; ++i) {
            bool has = false;
            if (!r.next_element(first, has)) return false;
            if (!has) {
                if (!missing_required_from(i)) break;
                if (!r.end_array()) return false;
                return r.fail(json_invalid_length_text(
                    i, json_detail::positional_length_expected(Record::expecting, count)));
            }
            if (!read_field_text(i, r, out)) return false;
        }
        r.leave();
        return r.end_array();
    }

    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, T& out) {
        if (v.is_object()) {
            out = Record::defaults();
            std::array<bool, count> seen{};
            // The value's members come in ascending key order, so the first fault
            // reported is the first in that order.
            for (const auto& [key, member] : *v.get_ptr<const nlohmann::json::object_t*>()) {
                const auto index = match_key(key);
                if (!index) continue;
                seen[*index] = true;
                if (!read_field_value(*index, cx, member, out)) return false;
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (required()[i] && !seen[i]) return cx.fail(json_missing_field_text(keys()[i]));
            }
            return true;
        }
        if (v.is_array()) {
            out = Record::defaults();
            const auto& array = *v.get_ptr<const nlohmann::json::array_t*>();
            for (std::size_t i = 0; i < count; ++i) {
                if (i == array.size()) {
                    if (!missing_required_from(i)) break;
                    return cx.fail(json_invalid_length_text(
                        i, json_detail::positional_length_expected(Record::expecting, count)));
                }
                if (!read_field_value(i, cx, array[i], out)) return false;
            }
            if (array.size() > count) {
                return cx.fail(json_invalid_length_text(array.size(), "fewer elements in array"));
            }
            return true;
        }
        return cx.invalid_type(v, Record::expecting);
    }

    static void write_text(JsonTextWriter& w, const T& v) {
        w.begin_object(count);
        write_members(w, v);
        w.end_object();
    }

    // Reached through the plain record codec only: a hand-written codec built on this one
    // writes in its own way, so it moves nothing.
    static void write_moved_record(JsonTextWriter& w, T& v) {
        w.begin_object(count);
        std::apply([&](const auto&... f) { (write_member_moved(w, f, v), ...); }, Record::fields);
        w.end_object();
    }

    // The members alone, for a hand-written writer that adds its own around them.
    static void write_members(JsonTextWriter& w, const T& v) {
        std::apply([&](const auto&... f) { (write_member(w, f, v), ...); }, Record::fields);
    }

    static nlohmann::json to_value(const T& v) {
        nlohmann::json out(nlohmann::json::value_t::object);
        auto& object = *out.get_ptr<nlohmann::json::object_t*>();
        std::apply([&](const auto&... f) { (value_member(object, f, v), ...); }, Record::fields);
        return out;
    }

    static bool read_field_text(std::size_t index, JsonReader& r, T& out) {
        static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<bool (*)(JsonReader&, T&), count>{&read_text_at<I>...};
        }
        (std::make_index_sequence<count>{});
        return table[index](r, out);
    }

    static bool read_field_value(std::size_t index, JsonValueReader& cx, const nlohmann::json& v,
                                 T& out) {
        static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<bool (*)(JsonValueReader&, const nlohmann::json&, T&), count>{
                &read_value_at<I>...};
        }
        (std::make_index_sequence<count>{});
        return table[index](cx, v, out);
    }

  private:
    static bool missing_required_from(std::size_t first) {
        for (std::size_t i = first; i < count; ++i) {
            if (required()[i]) return true;
        }
        return false;
    }

    template <std::size_t I>
    static bool read_text_at(JsonReader& r, T& out) {
        constexpr const auto& f = std::get<I>(Record::fields);
        return std::remove_cvref_t<decltype(f)>::codec::read_text(r, out.*(f.member));
    }

    template <std::size_t I>
    static bool read_value_at(JsonValueReader& cx, const nlohmann::json& v, T& out) {
        constexpr const auto& f = std::get<I>(Record::fields);
        return std::remove_cvref_t<decltype(f)>::codec::read_value(cx, v, out.*(f.member));
    }

    template <class F>
    static bool left_out(const F& f, const T& v) {
        if constexpr (F::if_set) {
            return !(v.*(f.member)).has_value();
        } else {
            return false;
        }
    }

    template <class F>
    static void write_member(JsonTextWriter& w, const F& f, const T& v) {
        if (left_out(f, v)) return;
        w.key(f.key);
        F::codec::write_text(w, v.*(f.member));
    }

    template <class F>
    static void write_member_moved(JsonTextWriter& w, const F& f, T& v) {
        if (left_out(f, v)) return;
        w.key(f.key);
        json_detail::write_moving<typename F::codec>(w, v.*(f.member));
    }

    template <class F>
    static void value_member(nlohmann::json::object_t& object, const F& f, const T& v) {
        if (left_out(f, v)) return;
        object.insert_or_assign(std::string(f.key), F::codec::to_value(v.*(f.member)));
    }
};

template <JsonRecordType T>
struct JsonCodec<T> : JsonRecordCodec<T> {
    static void write_moved(JsonTextWriter& w, T& v) {
        JsonRecordCodec<T>::write_moved_record(w, v);
    }
};

// The index of a record's field for a key, in declaration order; nothing for a key that
// the record does not declare.
template <JsonRecordType T>
std::optional<std::size_t> json_record_key_index(std::string_view key) {
    return JsonRecordCodec<T>::match_key(key);
}

// ---- entry points (for any type with a codec)

// Reads one value from text; only whitespace may follow it.
template <class T>
JsonResult<T> read_record_text(std::string_view text) {
    JsonReader reader(text);
    T value{};
    if (!JsonCodec<T>::read_text(reader, value) || !reader.finish()) return reader.take_error();
    return value;
}

// Reads from a parsed value read in place.
template <class T>
JsonResult<T> read_record_value(const nlohmann::json& value) {
    JsonValueReader reader;
    T out{};
    if (!JsonCodec<T>::read_value(reader, value, out)) return reader.take_error();
    return out;
}

// Reads from a parsed value handed over by the caller; the result is the same.
template <class T>
JsonResult<T> read_record_value(nlohmann::json&& value) {
    const nlohmann::json owned = std::move(value);
    return read_record_value<T>(owned);
}

template <class T>
void write_record(JsonTextWriter& writer, const T& value) {
    JsonCodec<T>::write_text(writer, value);
}

template <class T>
std::string write_record_pretty(const T& value) {
    std::string out;
    JsonTextWriter writer(out, JsonStyle::Pretty);
    JsonCodec<T>::write_text(writer, value);
    return out;
}

template <class T>
std::string write_record_compact(const T& value) {
    std::string out;
    JsonTextWriter writer(out, JsonStyle::Compact);
    JsonCodec<T>::write_text(writer, value);
    return out;
}

// The value as the text would be, members in their written order, built without the text:
// what a command answers with.
template <class T>
nlohmann::ordered_json record_to_ordered(const T& value) {
    nlohmann::ordered_json out;
    JsonTextWriter writer(out);
    JsonCodec<T>::write_text(writer, value);
    return out;
}

// The same from a value given up: its strings move into the answer and its lists are freed
// as they are written.
template <class T>
requires(!std::is_lvalue_reference_v<T> && !std::is_const_v<T>) nlohmann::ordered_json
    record_to_ordered(T&& value) {
    nlohmann::ordered_json out;
    JsonTextWriter writer(out);
    T given = std::move(value);
    json_detail::write_moving<JsonCodec<T>>(writer, given);
    return out;
}

// The value form: every object a map in ascending byte order of its keys.
template <class T>
nlohmann::json record_to_value(const T& value) {
    return JsonCodec<T>::to_value(value);
}

}  // namespace zl::core
