#pragma once

#include "autopilot/product.hpp"

#include <optional>
#include <string>

namespace zl::autopilot {

// Nothing when Fragment sells the product (Stars from 50, Premium for 3, 6 or 12
// months), else the Russian message that says why not.
std::optional<std::string> check_telegram_product(const Product& product);

}  // namespace zl::autopilot
