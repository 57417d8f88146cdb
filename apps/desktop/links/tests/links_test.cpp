/*
 * Checks which links the program may open and where a navigation of the main window goes, from URL
 * text down to the action or the opener call. Tables of URLs run through the real parser, while a
 * fake opener stands in for the system's handler, so no browser is started. The server's host is
 * the one piece of shared state: it comes from a process-wide source that the last test clears,
 * hands in again and then steers through an environment variable. That test puts the variable back
 * but leaves the source handed in.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "desktop/cloud/server_road.hpp"
#include "desktop/links/links.hpp"
#include "desktop/startup/setup.hpp"

namespace zl::app {
namespace {

// The rows without a host matter because program_server_host() is empty while no source is set.
// is_allowed_link refuses an empty host first; otherwise it would equal that empty server host and
// pass.
TEST(Links, AllowedLinksAreHttpsToAListedHostExactly) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://docs.google.com/spreadsheets/d/abc/edit#gid=0", true},
        {"https://t.me/zuvelo_bot?start=x", true},
        {"https://DOCS.Google.COM/", true},        // hosts compare in lower case
        {"https://docs.google.com:8443/x", true},  // the port is not looked at
        {"https://zuvelo.com/orders/", true},
        {"http://docs.google.com/", false},
        {"ftp://docs.google.com/", false},
        {"https://evil.docs.google.com/", false},  // no sub-domains
        {"https://docs.google.com.evil.net/", false},
        {"https://docs.google.com@evil.net/", false},  // user info, host evil.net
        {"https://evil.net/?u=https://docs.google.com/", false},
        {"https://docs%2egoogle.com/", false},  // an encoded host is not decoded into one
        {"https://docs.google.com\\@evil.net/", false},
        {"https:docs.google.com", false},  // no host
        {"https:/.//$uv]lV", false},       // a path GLib cannot write back without a host
        {"javascript:alert(1)", false},
        {"docs.google.com", false},
        {"", false},
    };
    // The string_view overload parses first and counts a parse failure as a refusal, so unparsable
    // rows need no separate expectation.
    for (const auto& c : cases)
        EXPECT_EQ(is_allowed_link(std::string_view(c.url)), c.allowed) << c.url;
}

TEST(Links, NavigationOfTheMainWindow) {
    struct Case {
        const char* url;
        NavigationAction action;
    } cases[] = {
        {"app://localhost/index.html", NavigationAction::Allow},
        {"app://localhost/lots?x=1", NavigationAction::Allow},
        {"https://zuvelo.com/orders/", NavigationAction::OpenInAccount},
        {"https://support.zuvelo.com/tickets", NavigationAction::OpenInAccount},
        {"https://docs.google.com/d/1", NavigationAction::OpenExternal},
        {"http://docs.google.com/d/1", NavigationAction::Ignore},
        {"http://zuvelo.com/", NavigationAction::Ignore},
        {"https://sub.zuvelo.com/", NavigationAction::Ignore},
        {"https://example.org/", NavigationAction::Ignore},
        {"http://localhost:1420/", NavigationAction::Ignore},
        {"file:///etc/passwd", NavigationAction::Ignore},
        {"data:text/html,hi", NavigationAction::Ignore},
        {"about:blank", NavigationAction::Ignore},
    };
    for (const auto& c : cases) EXPECT_EQ(filter_navigation(c.url), c.action) << c.url;
}

TEST(Links, OpenExternalRefusesMarketplaceAndUnlistedLinks) {
    // Filled by the opener below through a reference and read until the end of the test, so its
    // size counts the links that got past the checks.
    std::vector<std::string> opened;
    LinkOpener opener = [&](std::string_view url) -> core::Result<void, std::string> {
        opened.emplace_back(url);
        return {};
    };
    EXPECT_TRUE(open_external("https://docs.google.com/d/1", opener).ok());
    ASSERT_EQ(opened, std::vector<std::string>{"https://docs.google.com/d/1"});

    // Unparsable, unlisted and marketplace links share one refusal, so the caller gets the same
    // kind and text whichever check failed.
    for (const char* refused : {"https://zuvelo.com/", "https://support.zuvelo.com/",
                                "http://docs.google.com/", "https://example.org/", "not a url"}) {
        auto result = open_external(refused, opener);
        ASSERT_FALSE(result.ok()) << refused;
        EXPECT_EQ(result.error().kind, core::ErrorKind::Invalid);
        EXPECT_EQ(result.error().message, "Эту ссылку открыть нельзя");
    }
    // Still the one link opened at the start: none of the five refused ones reached the opener.
    EXPECT_EQ(opened.size(), 1u);

    LinkOpener failing = [](std::string_view) -> core::Result<void, std::string> {
        return std::string("no handler for https");
    };
    // t.me is on the list, so this error can only come from the opener. Its text is kept except
    // for the first letter, which arrives in upper case.
    auto failed = open_external("https://t.me/x", failing);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, core::ErrorKind::Internal);
    EXPECT_EQ(failed.error().message, "No handler for https");

    // An outsized address is refused with its own text before anything looks at it.
    const std::string base = "https://t.me/";
    // The base is 13 bytes, so length 4096 means 4083 letters after it. The limit itself still
    // opens, as the check is size > link_max_bytes, and 4097 is the first length refused.
    for (const std::size_t length : {4095u, 4096u, 4097u, 20000000u}) {
        // Emptied for each length, so the expected size is 1 or 0 and not a running total.
        opened.clear();
        const auto result = open_external(base + std::string(length - base.size(), 'a'), opener);
        EXPECT_EQ(result.ok(), length <= 4096) << length;
        EXPECT_EQ(opened.size(), length <= 4096 ? 1u : 0u) << length;
        // An accepted link has no error to look at, so the last two checks are for refused lengths
        // only.
        if (length <= 4096) continue;
        EXPECT_EQ(result.error().kind, core::ErrorKind::Invalid);
        EXPECT_EQ(result.error().message, "Ссылка слишком длинная, открыть её нельзя");
    }
}

TEST(Links, TheProgramsServerIsAllowedAtTheHostTheServerLinkUses) {
    // The policy knows no server of its own: start-up hands the host in.
    set_server_host_source({});
    EXPECT_FALSE(is_allowed_link(std::string_view("https://cloud.zuvelolauncher.app/join/X")));
    hand_in_link_host();
    const char* saved = std::getenv("ZUVELO_SERVER_URL");
    // Copied before the loop, because setenv and unsetenv may invalidate the pointer getenv
    // returned. nullopt keeps "not set" apart from "set to an empty text".
    const std::optional<std::string> before =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Case {
        std::optional<std::string> setting;
        const char* allowed;
        const char* refused;
    } cases[] = {
        {std::nullopt, "https://cloud.zuvelolauncher.app/join/X", "https://api.example.net/"},
        {"https://api.example.net:8443/", "https://api.example.net/join/X",
         "https://cloud.zuvelolauncher.app/join/X"},
    };
    // program_server_host() calls its source on every lookup, so a changed variable takes effect
    // without handing the source in again. The host allowed in one case is the one refused in the
    // other in the second row, which shows that a configured server replaces the built-in one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("built-in"));
        if (c.setting) {
            ::setenv("ZUVELO_SERVER_URL", c.setting->c_str(), 1);
        } else {
            ::unsetenv("ZUVELO_SERVER_URL");
        }
        const std::string host = platform::parse_url(server_endpoint_from_env("").base_url)->host;
        EXPECT_EQ(program_server_host(), host);
        EXPECT_TRUE(is_allowed_link(std::string_view(c.allowed)));
        EXPECT_FALSE(is_allowed_link(std::string_view(c.refused)));
        const auto hosts = allowed_link_hosts();
        // Twelve fixed hosts plus the server's, which is inserted after the marketplace's two and
        // so sits at index 2.
        ASSERT_EQ(hosts.size(), 13u);
        EXPECT_EQ(hosts[2], host);
    }
    if (before) {
        ::setenv("ZUVELO_SERVER_URL", before->c_str(), 1);
    } else {
        ::unsetenv("ZUVELO_SERVER_URL");
    }
}

}  // namespace
}  // namespace zl::app
