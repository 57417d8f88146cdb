#pragma once

#include <cmath>
#include <optional>

#include "desktop/bridge/command_table.hpp"

namespace zl::app {

// A price or ratio as the market answers carry it: null when unknown or not finite (JSON
// has no NaN or infinity).
inline JsonValue number_or_null(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

}  // namespace zl::app
