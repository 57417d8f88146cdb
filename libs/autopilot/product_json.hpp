#pragma once

// The codec of `Product`, for records that hold one (a delivery job's "product").

#include "autopilot/product.hpp"
#include "core/json_record.hpp"

namespace zl::core {

template <>
struct JsonEnum<autopilot::ProductKind> {
    static constexpr std::array<std::string_view, 2> names{"premium", "stars"};
};

template <>
struct JsonCodec<autopilot::Product> {
    static constexpr std::string_view expecting = "internally tagged enum Product";

    static bool read_text(JsonReader& r, autopilot::Product& out);
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, autopilot::Product& out);
    static void write_text(JsonTextWriter& w, const autopilot::Product& v);
    static nlohmann::json to_value(const autopilot::Product& v);
};

}  // namespace zl::core
