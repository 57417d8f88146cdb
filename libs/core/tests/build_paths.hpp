#pragma once

// Where a test finds the source tree and the program, learned when it runs from the build
// folder that holds its binary. Paths compiled into the tests would differ from one clone
// to the next and keep the compile cache from serving a fresh clone.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace zl::build_paths {

namespace detail {

inline std::filesystem::path find_build_dir() {
    std::error_code ec;
    auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (; !ec && !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "CMakeCache.txt")) return dir;
        if (dir == dir.root_path()) break;
    }
    std::cerr << "no CMakeCache.txt above the test binary: run it from its build folder\n";
    std::abort();
}

}  // namespace detail

// The build folder of this test binary.
inline const std::filesystem::path& build_dir() {
    static const std::filesystem::path dir = detail::find_build_dir();
    return dir;
}

// The source tree the build folder was configured from.
inline const std::string& source_dir() {
    static const std::string dir = [] {
        std::ifstream cache(build_dir() / "CMakeCache.txt");
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        for (std::string line; std::getline(cache, line);) {
            if (line.starts_with(key)) return line.substr(key.size());
        }
        std::cerr << "CMakeCache.txt names no source folder\n";
        std::abort();
    }();
    return dir;
}

// The program as this build made it.
inline std::string launcher_path() {
    return (build_dir() / "zuvelo-launcher").string();
}

}  // namespace zl::build_paths
