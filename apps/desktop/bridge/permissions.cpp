/*
 * Builds the grant tables from the command list and a fixed list of framework functions, then
 * decides a call by finding its key and testing the grants there against the calling window,
 * webview and kind of page. A plugin key without grants is refused, and so is one of the program's
 * own commands once its manifest is in the tables. The check hands back a pointer into the tables,
 * so they must stay alive and unchanged while the caller uses it.
 */
#include "desktop/bridge/permissions.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "desktop/bridge/command_table.hpp"

namespace zl::app {

namespace {

// The array's size must equal the number of rows: a missing row would leave an empty grant at the
// end, and its empty key would enter the allowed map.
constexpr std::array<FrameworkGrant, 10> kFrameworkGrants = {{
    {"plugin:app|version", "core:app", "allow-version"},
    {"plugin:event|listen", "core:event", "allow-listen"},
    {"plugin:event|unlisten", "core:event", "allow-unlisten"},
    {"plugin:window|start_dragging", "core:window", "allow-start-dragging"},
    {"plugin:window|internal_toggle_maximize", "core:window", "allow-internal-toggle-maximize"},
    {"plugin:window|minimize", "core:window", "allow-minimize"},
    {"plugin:window|toggle_maximize", "core:window", "allow-toggle-maximize"},
    {"plugin:window|is_maximized", "core:window", "allow-is-maximized"},
    {"plugin:window|close", "core:window", "allow-close"},
    {"plugin:window|set_size", "core:window", "allow-set-size"},
}};

AllowedCommand main_and_tray() {
    return AllowedCommand{ExecutionContext::Local, {"main", "tray"}, {}};
}

bool admits(const AllowedCommand& row, std::string_view window, std::string_view webview,
            bool own_page) {
    // A local grant admits the program's own pages only; the program has no remote grant.
    if ((row.context == ExecutionContext::Local) != own_page) return false;
    auto matches = [](const std::vector<std::string>& patterns, std::string_view label) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return label_matches(p, label); });
    };
    // One match in either list is enough. An empty list matches nothing, so grants built here,
    // which have no webview patterns, depend on the window label alone.
    return matches(row.windows, window) || matches(row.webviews, webview);
}

}  // namespace

std::span<const FrameworkGrant> framework_grants() {
    return kFrameworkGrants;
}

bool PermissionTables::has_manifest(std::string_view key) const {
    return std::any_of(manifests.begin(), manifests.end(),
                       [&](const PermissionManifest& m) { return m.key == key; });
}

std::string permission_identifier(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    for (char c : command) id.push_back(c == '_' ? '-' : c);
    return id;
}

PermissionTables build_permission_tables(std::span<const CommandSpec> commands) {
    PermissionTables tables;
    PermissionManifest app{std::string(app_acl_manifest), std::nullopt, {}};
    app.permissions.reserve(commands.size() * 2);
    for (const auto& spec : commands) {
        std::string name(spec.name);
        app.permissions.push_back({permission_identifier("allow-", name), {name}, {}});
        app.permissions.push_back({permission_identifier("deny-", name), {}, {name}});
        // A name listed twice keeps its first entry, since emplace does not replace an existing
        // key.
        tables.allowed.emplace(name, std::vector<AllowedCommand>{main_and_tray()});
    }
    // Added even when the command list is empty, so an unlisted command is then refused instead of
    // passing unchecked.
    tables.manifests.push_back(std::move(app));
    for (const auto& grant : kFrameworkGrants) {
        tables.allowed.emplace(std::string(grant.key),
                               std::vector<AllowedCommand>{main_and_tray()});
    }
    return tables;
}

// Walks both strings once and goes back only to the last "*". With "m*n" and "main", the star
// first stands for nothing, then takes "a" and "ai" as the comparison with "n" fails, and the
// final "n" matches.
bool label_matches(std::string_view pattern, std::string_view label) {
    std::size_t p = 0, l = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (star != std::string_view::npos) {
            // The last star takes one more character and the rest of the pattern is tried again
            // from there.
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

const AllowedCommand* check_command_access(const PermissionTables& tables, std::string_view key,
                                           std::string_view window, std::string_view webview,
                                           bool own_page) {
    // Without the program's manifest its own commands would go unexamined.
    static const AllowedCommand unchecked{ExecutionContext::Local, {"*"}, {"*"}};
    // Keys of plugins go through the table even without that manifest. The fallback grant is
    // static because its address is returned.
    if (!key.starts_with("plugin:") && !tables.has_manifest(app_acl_manifest)) return &unchecked;
    auto it = tables.allowed.find(key);
    if (it == tables.allowed.end()) return nullptr;
    for (const auto& row : it->second) {
        if (admits(row, window, webview, own_page)) return &row;
    }
    return nullptr;
}

std::string acl_refusal_text(std::string_view key) {
    std::string text = "Command ";
    text.append(core::quote_excerpt(key));
    text.append(" not allowed by ACL");
    return text;
}

}  // namespace zl::app
