// The update package (a gzip tarball) unpacked into a scratch folder. Accepted or not,
// nothing lands beside the folder, no link inside an accepted package leads out of it,
// and no more than the limit is written.
#include <algorithm>
#include <string>

#include "desktop/updates/updates_package.hpp"
#include "fuzz/fuzz_kit.hpp"

namespace {

namespace fs = std::filesystem;

// The test is by path components and never touches the disk. The path is normalised first, and it
// is inside when every component of the folder was matched before the two differ. With the folder
// "/t/staged", "/t/staged/../x" becomes "/t/x" and stops at "staged", so it is outside;
// "/t/staged2" fails too, since components are compared whole. The folder itself counts as inside.
// The folder is not normalised here, so it has to come in normal form.
bool inside(const fs::path& folder, const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), normal.begin(), normal.end());
    return end == folder.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zl;
    constexpr std::size_t limit = 1 << 20;
    const fs::path around = fuzz::fresh_folder("package");
    // The package gets a folder one level down, so that an entry climbing out by one ".." shows up
    // as a second entry of the outer folder.
    const fs::path staged = around / "staged";
    fs::create_directory(staged);

    const auto unpacked = app::unpack_update_package(fuzz::as_text(data, size), staged, limit);

    std::error_code ec;
    std::size_t entries = 0;
    // If the outer folder cannot be opened, the loop runs zero times and the count check after it
    // fails.
    for (const auto& entry : fs::directory_iterator(around, ec)) {
        ZL_FUZZ_CHECK(entry.path() == staged, "nothing lands beside the folder");
        ++entries;
    }
    ZL_FUZZ_CHECK(entries == 1, "the folder itself stays");

    std::uintmax_t written = 0;
    for (auto it = fs::recursive_directory_iterator(staged, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        ZL_FUZZ_CHECK(inside(staged, path), "every entry is inside the folder");
        // Links are tested first because is_regular_file() follows them: a link to a file would
        // otherwise add its target's size to the total.
        if (it->is_symlink()) {
            const fs::path target = fs::read_symlink(path);
            // A relative target starts from the link's own directory: "../b" in "staged/a" gives
            // "staged/a/../b", which normalises to "staged/b" and is inside.
            const fs::path resolved = target.is_absolute() ? target : path.parent_path() / target;
            if (unpacked.ok()) {
                ZL_FUZZ_CHECK(inside(staged, resolved), "no link leads out of the folder");
            }
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            written += it->file_size();
        }
    }
    // The sum covers regular files left by a refused package as well, and a total of exactly the
    // limit passes.
    ZL_FUZZ_CHECK(written <= limit, "no more than the limit is written");
    return 0;
}
