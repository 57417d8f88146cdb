#include <cstdio>

#include "desktop/app_info.hpp"

int main() {
    std::printf("%.*s\n", static_cast<int>(zl::app::product_name().size()), zl::app::product_name().data());
    return 0;
}
