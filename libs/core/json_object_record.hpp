#pragma once

#include "core/json_record.hpp"

namespace zl::core {

// A record whose stored form is an object only: the positional array is refused as the
// wrong type. Specialise JsonCodec<T> with it.
template <class T>
struct JsonObjectRecordCodec : JsonRecordCodec<T> {
    static bool read_text(JsonReader& r, T& out) {
        const int c = r.peek();
        if (c == '{') return JsonRecordCodec<T>::read_object_text(r, out);
        if (c == JsonReader::end_of_input) return r.fail_at_peek("EOF while parsing a value");
        return r.invalid_type(JsonRecord<T>::expecting);
    }
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, T& out) {
        if (!v.is_object()) return cx.invalid_type(v, JsonRecord<T>::expecting);
        return JsonRecordCodec<T>::read_value(cx, v, out);
    }
};

}  // namespace zl::core
