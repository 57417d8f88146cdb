// The update manifest and the versions in it.
//   the running version "@@" the manifest's body
// A version reads back from its own text and orders consistently; a release the manifest
// offers is always above the running version.
#include <string>

#include "desktop/context/app_config.hpp"
#include "desktop/updates/updates.hpp"
#include "fuzz/fuzz_kit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zl;
    const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 2);

    const auto current = app::parse_update_version(parts[0]);
    if (current) {
        const auto again = app::parse_update_version(current->text());
        ZL_FUZZ_CHECK(again && *again == *current, "a version reads back from its text");
        ZL_FUZZ_CHECK(app::compare_update_versions(*current, *again) == 0,
                      "a version equals itself");
    }
    if (auto other = app::parse_update_version(parts[1]); other && current) {
        const int forward = app::compare_update_versions(*current, *other);
        const int backward = app::compare_update_versions(*other, *current);
        ZL_FUZZ_CHECK((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0),
                      "versions order both ways alike");
    }
    (void)app::parse_semver(parts[0]);
    (void)app::parse_rfc3339(parts[1]);

    for (const int status : {200, 204, 404}) {
        const auto read = app::read_update_manifest(status, parts[1], parts[0]);
        if (!read.ok() || !read.value()) continue;
        const app::UpdateRelease& release = *read.value();
        const auto offered = app::parse_update_version(release.version);
        ZL_FUZZ_CHECK(offered.has_value(), "an offered version is a version");
        ZL_FUZZ_CHECK(!current || app::compare_update_versions(*offered, *current) > 0,
                      "only a newer version is offered");
        (void)core::record_to_ordered(app::to_available_update(release));
    }
    return 0;
}
