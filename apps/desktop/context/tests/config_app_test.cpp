/*
 * Pins the built-in application configuration, together with the helpers that print a content
 * security policy and parse version numbers. The tests of the configuration build their own copy
 * through build_app_config(), so one may alter it, as the updater test does, without touching the
 * others. Most expectations are literal text, so a change of version or policy has to be repeated
 * here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/context/app_config.hpp"

namespace zl::app {
namespace {

TEST(AppConfigTest, IdentityAndPackage) {
    const AppConfig config = build_app_config();
    EXPECT_EQ(config.product_name, "Zuvelo Launcher");
    EXPECT_EQ(config.version, "0.1.87");
    EXPECT_EQ(config.identifier, "app.zuvelolauncher.desktop");
    EXPECT_FALSE(config.main_binary_name.has_value());
    // The version is held twice, as text and as three numbers, and both must move together on a
    // release.
    EXPECT_EQ(config.package.version, (SemVer{0, 1, 87}));
    EXPECT_EQ(config.package.name, "Zuvelo Launcher");
    EXPECT_EQ(config.package.description, "Zuvelo Launcher");
    EXPECT_EQ(config.package.package_name, "zuvelo-launcher");
    EXPECT_EQ(config.package.authors, "");
    EXPECT_EQ(config.dev_url, "http://127.0.0.1:1420/");
    EXPECT_EQ(config.image_hosts.size(), 5u);
}

TEST(AppConfigTest, ReleasePolicyCarriesScriptHashes) {
    const AppConfig config = build_app_config();
    std::string images = "'self' data: blob:";
    for (const auto& host : config.image_hosts) images += " https://" + host;
    const std::vector<std::string> hashes = {"'sha256-AAA='", "'sha256-BBB='"};
    // The hashes follow 'self' in script-src alone. Browsers ignore 'unsafe-inline' in a directive
    // that also lists a hash, so one added to style-src would switch inline styles off.
    EXPECT_EQ(format_csp(config.csp_release, hashes),
              "base-uri 'self'; connect-src ipc: http://ipc.localhost; default-src 'self'; "
              "font-src 'self' data:; form-action 'none'; frame-src 'none'; img-src " +
                  images +
                  "; object-src 'none'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; "
                  "style-src 'self' 'unsafe-inline'");
}

TEST(AppConfigTest, DevelopmentPolicyHasEightDirectives) {
    const AppConfig config = build_app_config();
    // ASSERT, because the indexes further down would run past the end of a shorter list.
    ASSERT_EQ(config.csp_dev.size(), 8u);
    for (const auto& directive : config.csp_dev) {
        EXPECT_NE(directive.name, "base-uri");
        EXPECT_NE(directive.name, "form-action");
    }
    EXPECT_EQ(config.csp_dev[6].sources, "'self' 'unsafe-inline' 'unsafe-eval'");
    // The index follows the directive order: img-src stands at 6 in the release policy, and at 4
    // once base-uri and form-action before it are gone.
    EXPECT_EQ(config.csp_dev[4].sources, config.csp_release[6].sources);
}

TEST(AppConfigTest, UpdaterSection) {
    UpdaterSettings updater = build_app_config().updater;
    updater.pubkey = "KEY";
    EXPECT_EQ(
        updater.to_json().dump(),
        R"({"pubkey":"KEY","requireSignedVersion":true,"windows":{"installMode":"passive"}})");
}

TEST(AppConfigTest, SemverParsing) {
    EXPECT_EQ(parse_semver("10.0.3"), (SemVer{10, 0, 3}));
    // Pre-release and build suffixes are refused although the semver standard allows them, and a
    // number too large for its field gives no value instead of wrapping round.
    for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.3-beta", "1.2.3+b", "v1.2.3",
                            "1..3", "1.2.x", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
    }
    EXPECT_LT((SemVer{0, 1, 87}), (SemVer{0, 1, 88}));
    // Fields compare as numbers: 10 is above 9, though as text "0.10.0" would sort before
    // "0.9.99".
    EXPECT_LT((SemVer{0, 9, 99}), (SemVer{0, 10, 0}));
}

}  // namespace
}  // namespace zl::app
