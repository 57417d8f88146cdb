#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zl::app {

struct CspDirective {
    std::string name;
    std::string sources;  // space-separated, in order
};

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    bool operator==(const SemVer&) const = default;
    auto operator<=>(const SemVer&) const = default;
};

// "MAJOR.MINOR.PATCH" with no pre-release or build part and no leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The updater's plugin settings.
struct UpdaterSettings {
    // Base64 of the minisign public-key file the releases are signed for; empty when the
    // build was given none, in which case no update can pass verification.
    std::string pubkey;
    bool require_signed_version = true;
    std::string windows_install_mode = "passive";

    bool has_pubkey() const { return !pubkey.empty(); }
    // {"pubkey", "requireSignedVersion", "windows": {"installMode"}}
    nlohmann::ordered_json to_json() const;
};

struct PlatformPackaging {
    std::string macos_minimum = "10.13";
    std::string ios_minimum = "15.0";
    unsigned android_min_sdk = 24;
    std::string rpm_release = "1";
};

// The configuration built into the program; nothing of it is read at run time.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    // The only outside hosts a page may load anything from, and only images: the
    // marketplace's main and static hosts, a skins market's image host, Steam's community
    // and avatar image hosts.
    std::vector<std::string> image_hosts;
    std::vector<CspDirective> csp_release;
    std::vector<CspDirective> csp_dev;
    bool freeze_prototype = false;
    bool csp_modification_allowed = true;  // script hashes are added to the served policy
    bool asset_protocol = false;
    bool global_api = false;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    PlatformPackaging packaging;
    UpdaterSettings updater;
    PackageInfo package;
};

// Built once at start-up.
AppConfig build_app_config();

// The policy as sent in "Content-Security-Policy": "name sources" joined by "; ", with
// `script_hashes` ('sha256-...') appended to "script-src".
std::string format_csp(std::span<const CspDirective> directives,
                       std::span<const std::string> script_hashes = {});

}  // namespace zl::app
