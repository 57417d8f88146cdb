#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zuvelo/pipeline.hpp"

namespace zl::market {

// The name/value pairs of an editor form, in document order; posted as they stand.
using FormFields = FormPairs;

// The value of the first pair named exactly `name`.
inline std::optional<std::string_view> find_form_field(const FormFields& values,
                                                       std::string_view name) {
    for (const auto& [key, value] : values) {
        if (key == name) return std::string_view(value);
    }
    return std::nullopt;
}

}  // namespace zl::market
