#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/url.hpp"

namespace zl::platform {
namespace {

// What the link opener reads an address as; its normal form reads back as itself, or the
// address is refused.
TEST(OpenerAddress, ReadsOneMeaningOrNone) {
    const struct {
        const char* text;
        std::optional<std::string> host;
    } cases[] = {
        {"https://docs.google.com/spreadsheets/d/abc/edit", "docs.google.com"},
        {"https://DOCS.google.com/", "docs.google.com"},
        // A "://" in the path opens no authority: its percent signs are the path's.
        {"https://docs.google.com/a://b%2e/", "docs.google.com"},
        {"https://docs%2egoogle.com/", std::nullopt},
        // Dot segments that leave a path starting with "//" would read as a host next time.
        {"https:a/..//evil.net/p", std::nullopt},
        // Found by fuzzing: the dot segments moved the path's first "://" onto a "%".
        {"htUlolo.COMTHTHT:443HTHTTS:.///r.TS://../r/HTHTTS:.///r.TS://.%3e?te./r/%3e?te", ""},
        {"javascript:alert(1)", ""},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = parse_url(c.text);
        ASSERT_EQ(url.has_value(), c.host.has_value());
        if (!url) continue;
        EXPECT_EQ(url->host, *c.host);
        const auto again = parse_url(url->text);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->text, url->text);
        EXPECT_EQ(again->host, url->host);
    }
}

}  // namespace
}  // namespace zl::platform
