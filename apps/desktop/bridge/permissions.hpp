#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zl::app {

// The program's own manifest; its presence puts the program's commands under the check.
inline constexpr std::string_view app_acl_manifest = "__app-acl__";

struct CommandPermission {
    std::string identifier;  // "allow-lots-raise", "deny-lots-raise"
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionManifest {
    std::string key;
    std::optional<std::vector<std::string>> default_set;
    std::vector<CommandPermission> permissions;
};

// Local: the program's own embedded pages; remote: pages of listed outside addresses.
enum class ExecutionContext : std::uint8_t { Local, Remote };

struct AllowedCommand {
    ExecutionContext context = ExecutionContext::Local;
    std::vector<std::string> windows;   // window-label globs
    std::vector<std::string> webviews;  // webview-label globs
};

struct FrameworkGrant {
    std::string_view key;         // "plugin:window|minimize"
    std::string_view manifest;    // "core:window"
    std::string_view permission;  // "allow-minimize"
};

// The ten desktop-framework functions the pages may call.
std::span<const FrameworkGrant> framework_grants();

struct PermissionTables {
    // Only the program's own manifest is carried: the framework's manifests never decide a
    // call, since none of their default sets is granted.
    std::vector<PermissionManifest> manifests;
    // Command key -> grants; decides every call. No denied or scoped entries exist.
    std::map<std::string, std::vector<AllowedCommand>, std::less<>> allowed;

    bool has_manifest(std::string_view key) const;
};

// The tables the program runs with: every command and the ten framework functions,
// granted to the windows "main" and "tray" from the program's own pages.
PermissionTables build_permission_tables(std::span<const struct CommandSpec> commands);

// "allow-" or "deny-" followed by the command with "_" written as "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

// Glob match of a window label: "*" any run, "?" one character.
bool label_matches(std::string_view pattern, std::string_view label);

// The grant that lets this call through, or null when the call is refused.
const AllowedCommand* check_command_access(const PermissionTables& tables, std::string_view key,
                                           std::string_view window, std::string_view webview,
                                           bool own_page);

// "Command X not allowed by ACL".
std::string acl_refusal_text(std::string_view key);

}  // namespace zl::app
