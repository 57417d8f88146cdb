/*
 * Turns a request path into an interface file ready to serve, and builds the content security
 * policy for its pages. serve_interface_file tries candidate paths through a reader passed in by
 * the caller, then labels the result by extension or, failing that, by its leading bytes.
 * read_embedded_file can back such a reader once bound to a table: it looks the path up and
 * unpacks the Brotli data. Both policy builders start from a newly built config, allow the
 * marketplace's image origin and add the table's script hashes; the loopback one also replaces the
 * connection sources.
 */
#include "desktop/bridge/embedded_ui.hpp"

#include <brotli/decode.h>

#include <array>
#include <sstream>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "desktop/context/app_config.hpp"
#include "zuvelo/market_url.hpp"

namespace zl::app {

namespace {

// Extensions are kept in lower case because the lookup folds the requested one before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> content_types = {{
    {"html", "text/html"},       {"htm", "text/html"},     {"js", "text/javascript"},
    {"mjs", "text/javascript"},  {"css", "text/css"},      {"json", "application/json"},
    {"map", "application/json"}, {"svg", "image/svg+xml"}, {"webp", "image/webp"},
    {"png", "image/png"},        {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},        {"ico", "image/x-icon"},  {"woff2", "font/woff2"},
    {"woff", "font/woff"},       {"ttf", "font/ttf"},      {"otf", "font/otf"},
    {"webm", "video/webm"},      {"mp4", "video/mp4"},     {"wasm", "application/wasm"},
}};

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

// Folds the text but not the prefix, so callers must pass the prefix in lower case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lower_ascii(text.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::string_view content_type_for_path(std::string_view path) {
    const auto slash = path.rfind('/');
    // Looks at the last segment alone, so a dot in a folder name is no extension: "/v1.2/readme"
    // gives no type, while "/a/app.min.JS" gives "js".
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string extension = lower_ascii(name.substr(dot + 1));
    for (const auto& [known, type] : content_types) {
        if (known == extension) return type;
    }
    return {};
}

std::string_view sniff_content_type(std::string_view bytes) {
    auto has = [&](std::size_t at, std::string_view magic) {
        // The size test comes first, so short input is a plain mismatch and substr cannot throw.
        return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
    };
    if (has(0, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (has(0, "\xff\xd8\xff")) return "image/jpeg";
    if (has(0, "GIF87a") || has(0, "GIF89a")) return "image/gif";
    // RIFF is a container shared with other formats such as WAV; the form name at byte 8, after
    // the four-byte length, tells them apart.
    if (has(0, "RIFF") && has(8, "WEBP")) return "image/webp";
    if (has(0, "wOF2")) return "font/woff2";
    if (has(0, "wOFF")) return "font/woff";
    // This is the EBML signature, which Matroska files share, so those get the same label.
    if (has(0, "\x1a\x45\xdf\xa3")) return "video/webm";
    if (has(0, "%PDF-")) return "application/pdf";
    std::string_view text = bytes;
    // The byte order mark and leading blanks are skipped for the markup tests below; the
    // plain-text check at the end looks at the whole input again.
    if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' ||
                             text.front() == '\t')) {
        text.remove_prefix(1);
    }
    if (starts_with_ci(text, "<!doctype html") || starts_with_ci(text, "<html")) {
        return "text/html";
    }
    // An XML declaration alone does not prove a picture, so the svg tag must also appear, in lower
    // case, within the first 512 bytes.
    if (starts_with_ci(text, "<svg") ||
        (starts_with_ci(text, "<?xml") && text.substr(0, 512).find("<svg") != std::string::npos)) {
        return "image/svg+xml";
    }
    // A NUL byte is valid UTF-8, so it needs its own test to keep binary data from passing as
    // text.
    if (core::is_valid_utf8(bytes) && bytes.find('\0') == std::string_view::npos) {
        return "text/plain";
    }
    return "application/octet-stream";
}

std::optional<ServedAsset> serve_interface_file(
    std::string_view request_path,
    const std::function<std::optional<std::string>(std::string_view path)>& read,
    std::string_view csp) {
    std::string path(request_path);
    // Drops one trailing slash, so "/docs/" is looked up as "/docs", and "/" becomes empty and
    // falls to the index page below.
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty() || path == "/") path = "index.html";
    if (path.front() != '/') path.insert(path.begin(), '/');

    // The order decides which file wins: "/chat" tries "/chat", "/chat.html", "/chat/index.html"
    // and then "/index.html". Because of the last one, an unknown path gets the main page, and the
    // result is empty only when that cannot be read either.
    const std::string candidates[] = {path, path + ".html", path + "/index.html", "/index.html"};
    for (const auto& candidate : candidates) {
        auto body = read(candidate);
        if (!body) continue;
        ServedAsset served;
        served.path = candidate;
        served.content_type = std::string(content_type_for_path(candidate));
        // Sniffing needs the bytes, so it must come before the body is moved out below.
        if (served.content_type.empty()) served.content_type = sniff_content_type(*body);
        if (served.content_type == "text/html") served.csp = std::string(csp);
        served.body = std::move(*body);
        return served;
    }
    return std::nullopt;
}

std::optional<std::string> read_embedded_file(const AssetTable& table, std::string_view path) {
    const EmbeddedFile* file = table.find(path);
    if (file == nullptr) return std::nullopt;
    const std::string_view compressed = table.compressed(*file);
    std::string out(file->size, '\0');
    // Carries the buffer's capacity in and the decoded length out.
    std::size_t decoded = out.size();
    const auto result = BrotliDecoderDecompress(
        compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()), &decoded,
        reinterpret_cast<std::uint8_t*>(out.data()));
    // A length other than the table's recorded size counts as failure. The caller gets the same
    // empty result as for an unknown path.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != out.size()) return std::nullopt;
    return out;
}

namespace {

// The marketplace's own pictures (avatars, lot images) come from the address its clients use,
// which a setting may move off the built-in host.
void allow_marketplace_images(std::vector<CspDirective>& directives) {
    const auto site = market::market_site();
    if (!site) return;
    const market::Url& base = site->base;
    std::string origin = base.scheme + "://" + base.host;
    // The scheme's usual port is left out of the origin: https on 443 adds nothing, https on 8443
    // adds ":8443".
    const std::uint16_t usual = base.scheme == "http" ? 80 : 443;
    if (base.port != usual) origin += ":" + std::to_string(base.port);
    for (auto& directive : directives) {
        if (directive.name != "img-src") continue;
        std::istringstream sources(directive.sources);
        std::string source;
        while (sources >> source) {
            // Compares whole sources, so a longer entry that merely begins with this origin does
            // not count as a match.
            if (source == origin) return;
        }
        directive.sources += " " + origin;
    }
}

}  // namespace

std::string interface_csp(const AssetTable& table) {
    AppConfig config = build_app_config();
    allow_marketplace_images(config.csp_release);
    std::vector<std::string> hashes(table.script_hashes.begin(), table.script_hashes.end());
    return format_csp(config.csp_release, hashes);
}

std::string loopback_interface_csp(const AssetTable& table, std::string_view origin) {
    AppConfig config = build_app_config();
    allow_marketplace_images(config.csp_release);
    std::string socket_origin(origin);
    if (socket_origin.starts_with("http")) socket_origin.replace(0, 4, "ws");
    for (auto& directive : config.csp_release) {
        if (directive.name == "connect-src") {
            // Replaces the configured sources instead of adding to them, leaving the page's own
            // origin and its WebSocket form. A config without this directive gains none here.
            directive.sources = std::string(origin) + " " + socket_origin;
        }
    }
    std::vector<std::string> hashes(table.script_hashes.begin(), table.script_hashes.end());
    return format_csp(config.csp_release, hashes);
}

}  // namespace zl::app
