/*
 * Assembles the program's fixed configuration from constants in this code and the updater key
 * given at build time. build_app_config fills one AppConfig, using parse_semver to turn the
 * version text into numbers and the image host list for both the host field and the two content
 * policies. format_csp later joins such a policy into header text, adding script hashes when it is
 * given them.
 */
#include "desktop/context/app_config.hpp"

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "desktop/context/app_info.hpp"

// The release key is supplied by the release build (-DZL_UPDATER_PUBKEY="..."); its
// private half signs the update packages and never enters the source tree.
#ifndef ZL_UPDATER_PUBKEY
#define ZL_UPDATER_PUBKEY ""
#endif

namespace zl::app {

namespace {

// Has to stay in the strict form parse_semver accepts, or build_app_config throws.
constexpr std::string_view kVersion = "0.1.87";
constexpr std::string_view kIdentifier = "app.zuvelolauncher.desktop";

// Must agree with the image hosts the marketplace and Steam clients use.
constexpr std::string_view kImageHosts[] = {
    "zuvelo.com",
    "static.zuvelo.com",
    "cdn.csgo.com",
    "community.cloudflare.steamstatic.com",
    "avatars.cloudflare.steamstatic.com",
};

std::string image_sources() {
    std::string sources = "'self' data: blob:";
    for (auto host : kImageHosts) {
        sources += " https://";
        sources += host;
    }
    return sources;
}

}  // namespace

// Eats the text from the front, one number per pass with a dot before the second and third.
// "1.2.3" ends empty and is accepted; "1.2.3-rc" leaves "-rc" and is refused by the last check.
std::optional<SemVer> parse_semver(std::string_view text) {
    std::uint64_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
        // A lone "0" is a valid part, but "01" is not.
        if (text.front() == '0' && text.size() > 1 && text[1] >= '0' && text[1] <= '9') {
            return std::nullopt;
        }
        // A number too large for 64 bits is reported through ec and refused, not wrapped. `end`
        // points just past the digits, so the next pass starts at the dot.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parts[i]);
        if (ec != std::errc()) return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    }
    if (!text.empty()) return std::nullopt;
    return SemVer{parts[0], parts[1], parts[2]};
}

nlohmann::ordered_json UpdaterSettings::to_json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["pubkey"] = pubkey;
    out["requireSignedVersion"] = require_signed_version;
    out["windows"] = {{"installMode", windows_install_mode}};
    return out;
}

AppConfig build_app_config() {
    AppConfig config;
    config.product_name = std::string(product_name());
    config.version = std::string(kVersion);
    config.identifier = std::string(kIdentifier);
    for (auto host : kImageHosts) config.image_hosts.emplace_back(host);

    const std::string images = image_sources();
    config.csp_release = {
        {"base-uri", "'self'"},    {"connect-src", "ipc: http://ipc.localhost"},
        {"default-src", "'self'"}, {"font-src", "'self' data:"},
        {"form-action", "'none'"}, {"frame-src", "'none'"},
        {"img-src", images},       {"object-src", "'none'"},
        {"script-src", "'self'"},  {"style-src", "'self' 'unsafe-inline'"},
    };
    // Unlike the release policy, this one admits the local server on port 1420 and inline and
    // evaluated scripts. The port also appears in dev_url, so the two must change together.
    config.csp_dev = {
        {"connect-src",
         "ipc: http://ipc.localhost ws://localhost:1420 http://localhost:1420 "
         "ws://127.0.0.1:1420 http://127.0.0.1:1420"},
        {"default-src", "'self'"},
        {"font-src", "'self' data:"},
        {"frame-src", "'none'"},
        {"img-src", images},
        {"object-src", "'none'"},
        {"script-src", "'self' 'unsafe-inline' 'unsafe-eval'"},
        {"style-src", "'self' 'unsafe-inline'"},
    };
    config.dev_url = "http://127.0.0.1:1420/";
    config.frontend_dist = "../dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.ico"};
    config.updater.pubkey = ZL_UPDATER_PUBKEY;

    auto version = parse_semver(kVersion);
    if (!version) throw std::logic_error("built-in version does not parse");
    config.package =
        PackageInfo{config.product_name, *version, "", config.product_name, "zuvelo-launcher"};
    return config;
}

std::string format_csp(std::span<const CspDirective> directives,
                       std::span<const std::string> script_hashes) {
    std::string out;
    for (const auto& directive : directives) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        out += ' ';
        out += directive.sources;
        // Hashes go only into this directive; a list without "script-src" drops them.
        if (directive.name == "script-src") {
            for (const auto& hash : script_hashes) {
                out += ' ';
                out += hash;
            }
        }
    }
    return out;
}

}  // namespace zl::app
