/*
 * Checks who may call what over the bridge, first on the tables and then through dispatch.
 * build_permission_tables turns the command rows into grants and a manifest, and
 * check_command_access answers from them with a grant or null. The dispatch tests send calls
 * through a harness, where the access check comes before the search for a handler, so the text of
 * a refusal shows which step made it.
 */
#include <gtest/gtest.h>

#include <string>

#include "desktop/bridge/permissions.hpp"
#include "desktop/bridge/tests/dispatch_fixture.hpp"
#include "desktop/startup/commands.hpp"

namespace zl::app {
namespace {

using testing::DispatchHarness;

TEST(PermissionTablesTest, GrantsEveryCommandAndTenFunctions) {
    const PermissionTables tables = build_permission_tables(command_specs());
    // Every command once, and the framework's ten functions.
    EXPECT_EQ(tables.allowed.size(), command_specs().size() + 10);
    ASSERT_TRUE(tables.has_manifest("__app-acl__"));
    // Takes the program's own manifest to be the first in the list.
    const PermissionManifest& app = tables.manifests.front();
    // An allow and a deny for each command.
    EXPECT_EQ(app.permissions.size(), 2 * command_specs().size());
    EXPECT_FALSE(app.default_set.has_value());

    auto has_permission = [&](const std::string& id) {
        for (const auto& p : app.permissions) {
            if (p.identifier == id) return true;
        }
        return false;
    };
    // Identifiers are the command names with dashes for underscores: lots_raise gives
    // allow-lots-raise and deny-lots-raise.
    for (const char* id :
         {"allow-lots-raise", "deny-lots-raise", "allow-egress-use-account", "allow-zuvelo-catalog",
          "allow-tgproxy-from-zuvelo", "deny-invite-from-clipboard"}) {
        EXPECT_TRUE(has_permission(id)) << id;
    }
    EXPECT_EQ(framework_grants().size(), 10u);
}

TEST(PermissionTablesTest, EveryKeyIsAllowedToMainAndTrayOnly) {
    const PermissionTables tables = build_permission_tables(command_specs());
    std::vector<std::string> keys;
    for (const auto& spec : command_specs()) keys.emplace_back(spec.name);
    for (const auto& grant : framework_grants()) keys.emplace_back(grant.key);
    // Labels must match exactly, case included, and an empty label matches nothing. The last
    // argument alone then turns an allowed call from main into a refused one.
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        EXPECT_NE(check_command_access(tables, key, "main", "main", true), nullptr);
        EXPECT_NE(check_command_access(tables, key, "tray", "tray", true), nullptr);
        EXPECT_EQ(check_command_access(tables, key, "popup", "popup", true), nullptr);
        EXPECT_EQ(check_command_access(tables, key, "Main", "Main", true), nullptr);
        EXPECT_EQ(check_command_access(tables, key, "", "", true), nullptr);
        // A page that is not one of the program's own.
        EXPECT_EQ(check_command_access(tables, key, "main", "main", false), nullptr);
    }
}

TEST(PermissionTablesTest, WithoutTheProgramManifestOwnCommandsGoUnexamined) {
    PermissionTables tables = build_permission_tables(command_specs());
    // `allowed` is left as it was. Without the manifest lots_raise passes even from popup, which
    // is refused when the manifest is there, while the plugin function stays refused.
    tables.manifests.clear();
    EXPECT_NE(check_command_access(tables, "lots_raise", "popup", "popup", true), nullptr);
    EXPECT_EQ(check_command_access(tables, "plugin:event|emit", "main", "main", true), nullptr);
}

TEST(PermissionTablesTest, LabelGlobs) {
    EXPECT_TRUE(label_matches("main", "main"));
    EXPECT_FALSE(label_matches("main", "mainx"));
    EXPECT_TRUE(label_matches("*", ""));
    EXPECT_TRUE(label_matches("pop*", "popup"));
    // p, then ? takes "o", p, then * takes "u", p.
    EXPECT_TRUE(label_matches("p?p*p", "popup"));
    // The pattern must cover the whole label: "pop" fits, but " up" is left over.
    EXPECT_FALSE(label_matches("p?p", "pop up"));
    EXPECT_TRUE(label_matches("*up*", "popup-1"));
}

// Echo handlers are registered, so lots_raise from popup cannot fail for want of one. An unknown
// name gets the same ACL message, not "not found".
TEST(DispatchAclTest, RefusesBeforeLookup) {
    DispatchHarness harness;
    testing::register_echo_commands(harness.table);
    struct {
        const char* key;
        const char* window;
    } refused[] = {
        {"lots_raise", "popup"},          {"lots_raise", ""},
        {"lots-raise", "main"},           {"Lots_raise", "main"},
        {"no_such_command", "main"},      {"plugin:window|maximize", "main"},
        {"plugin:event|emit", "main"},    {"plugin:opener|open_url", "main"},
        {"plugin:updater|check", "tray"},
    };
    for (const auto& c : refused) {
        auto outcome = harness.call(c.key, "{}", c.window);
        EXPECT_FALSE(outcome.resolved) << c.key;
        EXPECT_EQ(outcome.value, std::string("Command ") + c.key + " not allowed by ACL");
    }

    // Key and label would both pass here; the call is refused for its origin.
    IpcCall foreign{"app_ready", "{}", {}, "main", {}, "http://evil.test"};
    EXPECT_EQ(harness.call(std::move(foreign)).value, "Command app_ready not allowed by ACL");
}

TEST(DispatchAclTest, FrameworkFunctionsNeedAHandler) {
    DispatchHarness harness;
    // The function is granted, so it passes the access check and fails only at the handler lookup.
    // Once a handler is added the same key resolves, from tray as well.
    EXPECT_EQ(harness.call("plugin:app|version", "{}").value,
              "Command plugin:app|version not found");
    harness.table.add_framework(
        "plugin:app|version", [](CommandContext&) -> CommandResult { return JsonValue("0.1.87"); });
    auto outcome = harness.call("plugin:app|version", "{}", "tray");
    EXPECT_TRUE(outcome.resolved);
    EXPECT_EQ(outcome.value, "0.1.87");
}

TEST(DispatchAclTest, EveryCommandReachesItsHandlerFromBothWindows) {
    DispatchHarness harness;
    testing::register_echo_commands(harness.table);
    for (const char* window : {"main", "tray"}) {
        for (const auto& spec : command_specs()) {
            auto outcome = harness.call(std::string(spec.name), "{}", window);
            // An empty call may miss arguments, but it is never refused by the ACL nor
            // left unfound.
            if (!outcome.resolved && outcome.value.is_string()) {
                // The ACL and not-found refusals are plain strings, so a rejection of another
                // shape came from a later step and is let pass.
                const auto text = outcome.value.get<std::string>();
                EXPECT_EQ(text.find("not allowed by ACL"), std::string::npos) << text;
                EXPECT_EQ(text.find("not found"), std::string::npos) << text;
            }
        }
    }
}

}  // namespace
}  // namespace zl::app
