/*
 * Declares the product name, which build_app_config copies into the configuration.
 */
#pragma once

#include <string_view>

namespace zl::app {

std::string_view product_name();

}  // namespace zl::app
