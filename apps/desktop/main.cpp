#include <iostream>
#include <string>
#include <vector>

#include "desktop/startup/startup.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    auto options = zl::app::parse_launch_args(args);
    if (!options.ok()) {
        std::cerr << "zuvelo-launcher: " << options.error().message << "\n";
        return 2;
    }
    return zl::app::run(options.value());
}
