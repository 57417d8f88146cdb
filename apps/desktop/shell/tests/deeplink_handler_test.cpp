/*
 * Drives launch arguments and two bridge commands through a real command table on top of an app
 * harness. handle_deep_link announces a found code as an event and keeps it pending until
 * invite_take collects it. The invite_from_clipboard command instead reads through a replaceable
 * hook and returns its result directly, without touching the pending code.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/bridge/command_args.hpp"
#include "desktop/shell/deeplink.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/startup/tests/app_harness.hpp"

namespace zl::app::testing {
namespace {

const std::string first_code = "ABCD-EFGH-JKMN-PQRS";
const std::string second_code = "2345-6789-ABCD-EFGH";
const std::string program = "/usr/bin/zuvelo-launcher";

struct DeepLinkHarness {
    // Runs after both members are built, so the table already holds the command specs when the
    // handlers are registered for this app.
    DeepLinkHarness() { register_deeplink_commands(table, base.app); }

    AppContext& app() { return base.app; }
    std::vector<RecordingListener::Received> events() const { return base.main_window->received(); }
    // Runs a command as the bridge would, with an empty argument object. The name must be one
    // whose light handler is registered, because that handler is dereferenced unchecked.
    CommandResult call(std::string_view name) {
        auto entry = table.find(name);
        CommandContext ctx(std::string(name), entry.spec, CallBody{false, JsonValue::object(), {}},
                           {}, "main", app().states(), app().events());
        return (*entry.light)(ctx);
    }
    // Collecting also clears: a second call yields JSON null until another link arrives.
    JsonValue take() { return call("invite_take").value(); }

    AppHarness base;
    CommandTable table{command_specs()};
};

struct LaunchCase {
    const char* name;
    std::vector<std::string> args;
    // std::nullopt means the launch must raise no event and leave nothing pending.
    std::optional<std::string> code;
};

TEST(DeepLink, ScansLaunchArgumentsForTheFirstLinkWithACode) {
    const std::string link_prefix = "zuvelo-launcher://join/";
    // "/" segments are empty and skipped, so padding keeps the code findable.
    const auto padded = [&](std::size_t total) {
        // The prefix has 23 bytes and the code 19, so padded(512) inserts 470 slashes. A total
        // below 42 would wrap the unsigned subtraction.
        return link_prefix + std::string(total - link_prefix.size() - first_code.size(), '/') +
               first_code;
    };
    // Only arguments with the launcher's own scheme count, in any letter case. A link without a
    // code is passed over, the first one with a code ends the search, and an argument may be at
    // most 512 bytes long.
    const LaunchCase cases[] = {
        {"own link", {program, link_prefix + first_code}, first_code},
        {"scheme in capitals", {program, "ZUVELO-LAUNCHER://JOIN/abcd-efgh-jkmn-pqrs"}, first_code},
        {"bare code is no link", {program, first_code}, std::nullopt},
        {"https link is no launch link", {program, "https://x/join/" + first_code}, std::nullopt},
        {"program path alone", {program}, std::nullopt},
        {"no arguments", {}, std::nullopt},
        {"link without a code, then one with",
         {program, link_prefix + "nothing", link_prefix + first_code, link_prefix + second_code},
         first_code},
        {"512 bytes", {program, padded(512)}, first_code},
        {"513 bytes", {program, padded(513)}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh harness for each case keeps pending codes and recorded events from leaking into
        // the next one.
        DeepLinkHarness h;
        handle_deep_link(h.app(), c.args);
        const auto events = h.events();
        if (c.code) {
            // Must be an ASSERT, since the lines below index events[0]. A failure ends the whole
            // test, not just this case.
            ASSERT_EQ(events.size(), 1u) << c.name;
            EXPECT_EQ(events[0].name, "invite-link") << c.name;
            // The payload is serialized JSON, so the expected text includes the quotes around the
            // code.
            EXPECT_EQ(events[0].payload, JsonValue(*c.code).dump()) << c.name;
            EXPECT_EQ(h.take(), JsonValue(*c.code)) << c.name;
        } else {
            EXPECT_TRUE(events.empty()) << c.name;
            EXPECT_EQ(h.take(), JsonValue(nullptr)) << c.name;
        }
    }
}

TEST(DeepLink, NewestLinkWinsAndIsTakenOnce) {
    DeepLinkHarness h;
    handle_deep_link(h.app(), {program, "zuvelo-launcher://join/" + first_code});
    // A second launch before the interface took the first code.
    handle_deep_link(h.app(), {program, "zuvelo-launcher://join/" + second_code});
    // A launch without a code leaves the pending one and stays quiet.
    handle_deep_link(h.app(), {program, "--autostart"});

    const auto events = h.events();
    // Both links are announced, although only the second code is still pending afterwards.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, JsonValue(first_code).dump());
    EXPECT_EQ(events[1].payload, JsonValue(second_code).dump());

    EXPECT_EQ(h.take(), JsonValue(second_code));
    EXPECT_EQ(h.take(), JsonValue(nullptr));
}

TEST(DeepLink, ClipboardCommandNeverRejects) {
    using namespace std::string_literals;
    DeepLinkHarness h;
    // No clipboard hook yet.
    EXPECT_EQ(h.call("invite_from_clipboard").value(), JsonValue(nullptr));

    std::optional<std::string> clipboard;
    bool fail = false;
    // Captures by reference, so the assignments below change what the installed hook returns or
    // whether it throws.
    h.app().seams().clipboard_text = [&]() -> std::optional<std::string> {
        if (fail) throw std::runtime_error("clipboard busy");
        return clipboard;
    };
    EXPECT_EQ(h.call("invite_from_clipboard").value(), JsonValue(nullptr));
    // Lower case and spaces are normalized to first_code, and the text from the NUL onwards is
    // ignored. The s suffixes keep that NUL in the string.
    clipboard = "Приглашение: abcd efgh jkmn pqrs"s + "\0tail"s;
    EXPECT_EQ(h.call("invite_from_clipboard").value(), JsonValue(first_code));
    // Reading the clipboard leaves no pending code behind.
    EXPECT_EQ(h.take(), JsonValue(nullptr));
    // The four Latin letters join the code's 16 characters into a candidate of 20, which is too
    // long.
    clipboard = "Code: " + first_code;
    EXPECT_EQ(h.call("invite_from_clipboard").value(), JsonValue(nullptr));
    fail = true;
    // The exception from the hook must surface as JSON null, just like an empty clipboard.
    EXPECT_EQ(h.call("invite_from_clipboard").value(), JsonValue(nullptr));
}

}  // namespace
}  // namespace zl::app::testing
