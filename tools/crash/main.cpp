// crash-writer: writes every data file of the program through its own writers, round
// after round, reporting each write on standard output, until it is killed.
//   crash-writer DATA_FOLDER [FIRST_ROUND]    write until killed
//   crash-writer --check DATA_FOLDER          what each file's loader reads now
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "tools/crash/data_writers.hpp"

namespace {

int usage() {
    std::cerr
        << "usage: crash-writer DATA_FOLDER [FIRST_ROUND] | crash-writer --check DATA_FOLDER\n";
    return 2;
}

int check(const std::filesystem::path& folder) {
    zl::core::VirtualClock clock;
    zl::app::AppContext app(clock, zl::core::Folders{folder, folder.parent_path() / "local"});
    zl::crash::prepare_writers(app);
    int unusable = 0;
    for (const auto& file : zl::crash::data_files()) {
        const zl::crash::Found found = file.read(app);
        std::cout << file.name << ": ";
        switch (found.state) {
            case zl::crash::Found::State::Missing:
                std::cout << "missing\n";
                break;
            case zl::crash::Found::State::Read:
                std::cout << "round " << found.round << "\n";
                break;
            case zl::crash::Found::State::Unusable:
                std::cout << "UNUSABLE (" << found.reason << ")\n";
                ++unusable;
                break;
        }
    }
    return unusable == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--check") return check(argv[2]);
    if (argc < 2 || argc > 3 || std::string_view(argv[1]).starts_with("-")) return usage();
    const std::uint64_t first = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1;
    return zl::crash::write_rounds(argv[1], first, STDOUT_FILENO);
}
