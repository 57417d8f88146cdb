/*
 * Supplies the product name as a view of a string literal.
 */
#include "desktop/context/app_info.hpp"

namespace zl::app {

std::string_view product_name() {
    return "Zuvelo Launcher";
}

}  // namespace zl::app
