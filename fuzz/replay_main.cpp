// fuzz-replay: runs the seeds of fuzz/corpus through the fuzz targets without libFuzzer, so
// the normal build and its tests keep every seed (and every crash once mended) passing.
//   fuzz-replay TARGET PATH...    each file, or each file in each folder, once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#define ZL_FUZZ_TARGET(name) \
    extern "C" int zl_fuzz_one_##name(const std::uint8_t* data, std::size_t size);
#include "fuzz_replay_targets.inc"
#undef ZL_FUZZ_TARGET

namespace {

namespace fs = std::filesystem;
using OneInput = int (*)(const std::uint8_t*, std::size_t);

struct Target {
    std::string_view name;
    OneInput run;
};

constexpr Target targets[] = {
#define ZL_FUZZ_TARGET(name) {#name, zl_fuzz_one_##name},
#include "fuzz_replay_targets.inc"
#undef ZL_FUZZ_TARGET
};

std::vector<fs::path> inputs_of(const fs::path& path) {
    std::vector<fs::path> files;
    if (!fs::is_directory(path)) return {path};
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz-replay TARGET PATH...\n");
        return 2;
    }
    const auto target = std::find_if(std::begin(targets), std::end(targets),
                                     [&](const Target& t) { return t.name == argv[1]; });
    if (target == std::end(targets)) {
        std::fprintf(stderr, "fuzz-replay: no target %s\n", argv[1]);
        return 2;
    }
    std::size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        if (!fs::exists(argv[i])) {
            std::fprintf(stderr, "fuzz-replay: %s does not exist\n", argv[i]);
            return 2;
        }
        for (const fs::path& file : inputs_of(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            const std::string bytes(std::istreambuf_iterator<char>(in), {});
            // A failed check aborts; the name shows which seed it was.
            std::fprintf(stderr, "%s\n", file.c_str());
            target->run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "fuzz-replay: no seeds for %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu seeds\n", argv[1], count);
    return 0;
}
