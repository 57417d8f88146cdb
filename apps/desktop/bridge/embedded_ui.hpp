#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/bridge/asset_table.hpp"

namespace zl::app {

// The table the build embeds (the built interface, or the shell's test page while the
// interface has not been built).
const AssetTable& embedded_asset_table();

// The standard content type of a file name's extension; empty when the extension is not
// known.
std::string_view content_type_for_path(std::string_view path);
// A guess from the first bytes, for files whose extension says nothing.
std::string_view sniff_content_type(std::string_view bytes);

struct ServedAsset {
    std::string path;  // the table entry that answered
    std::string content_type;
    std::string body;
    std::string csp;  // the "Content-Security-Policy" header; empty for all but HTML
};

// Looks up a request path the way the app scheme serves it: a trailing "/" dropped, an
// empty path read as "index.html", then the path, the path + ".html", the path +
// "/index.html" and finally "/index.html". `read` returns a file's bytes by its table
// path. Nothing only when even the entry page is missing.
std::optional<ServedAsset> serve_interface_file(
    std::string_view request_path,
    const std::function<std::optional<std::string>(std::string_view path)>& read,
    std::string_view csp);

// A file of the table, decompressed; nothing when absent or when its stream is damaged.
std::optional<std::string> read_embedded_file(const AssetTable& table, std::string_view path);

// The release policy with the table's script hashes, as the entry page carries it; its
// pictures may also come from the marketplace's configured address.
std::string interface_csp(const AssetTable& table);
// The same policy for the page the browser-mode bridge serves at `origin`
// ("http://127.0.0.1:PORT"): its calls and its event socket go to that origin instead of the
// window's ipc scheme.
std::string loopback_interface_csp(const AssetTable& table, std::string_view origin);

}  // namespace zl::app
