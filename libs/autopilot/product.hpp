#pragma once

#include "core/json_error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace zl::autopilot {

struct PremiumProduct {
    std::uint8_t months = 0;

    bool operator==(const PremiumProduct&) const = default;
};

struct StarsProduct {
    std::uint32_t quantity = 0;

    bool operator==(const StarsProduct&) const = default;
};

// What one Telegram delivery sells. The alternatives stand in the declared order of the
// kinds, so index() is the kind.
using Product = std::variant<PremiumProduct, StarsProduct>;

enum class ProductKind : std::uint8_t { Premium, Stars };

inline ProductKind product_kind(const Product& product) {
    return static_cast<ProductKind>(product.index());
}

// "premium" or "stars", exact and case-sensitive; any other name is the reader's
// unknown-variant error listing both.
core::JsonResult<ProductKind> match_product_kind(std::string_view name);

// The JSON form is an object tagged by "kind", the tag written first:
// {"kind":"stars","quantity":100}, {"kind":"premium","months":3}. Readers take the tag
// anywhere in the object, ignore every other key and check no range.
core::JsonResult<Product> read_product_text(std::string_view text);
core::JsonResult<Product> read_product_value(const nlohmann::json& value);
nlohmann::json product_to_value(const Product& product);
std::string write_product_compact(const Product& product);

}  // namespace zl::autopilot
