/*
 * Checks how the command line becomes launch options: browser mode, an optional port and the
 * autostart flag. Arguments that are not launch options, such as a join link, pass through without
 * an error.
 */
#include <gtest/gtest.h>

#include "desktop/startup/startup.hpp"

namespace zl::app {
namespace {

TEST(LaunchArgs, BrowserModePortAndOtherArguments) {
    struct Case {
        std::vector<std::string> argv;
        bool ok;
        bool browser;
        std::optional<std::uint16_t> port;
    };
    // The port works in both the "--port N" and "--port=N" forms and must be a whole number from 1
    // to 65535. So 65535 passes, while 0, 65536, "80x" and a missing value each fail the whole
    // parse.
    const Case cases[] = {
        {{"zl"}, true, false, std::nullopt},
        {{"zl", "--browser"}, true, true, std::nullopt},
        {{"zl", "--browser", "--port", "8123"}, true, true, 8123},
        {{"zl", "--port=65535", "--browser"}, true, true, 65535},
        {{"zl", "--browser", "zuvelo-launcher://join/ABCD-EFGH-JKMN-PQRS"},
         true,
         true,
         std::nullopt},
        {{"zl", "--browser", "--port"}, false, false, std::nullopt},
        {{"zl", "--port", "0"}, false, false, std::nullopt},
        {{"zl", "--port", "65536"}, false, false, std::nullopt},
        {{"zl", "--port", "80x"}, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.argv));
        auto options = parse_launch_args(c.argv);
        ASSERT_EQ(options.ok(), c.ok);
        // A refused command line holds no options, so there is nothing further to compare.
        if (!c.ok) continue;
        EXPECT_EQ(options->browser, c.browser);
        EXPECT_EQ(options->port, c.port);
        EXPECT_EQ(options->args, c.argv);  // kept whole for the deep-link handler
    }
}

TEST(LaunchArgs, AutostartIsRecognised) {
    const std::vector<std::string> argv{"zl", "--autostart"};
    EXPECT_TRUE(parse_launch_args(argv)->autostart);
}

}  // namespace
}  // namespace zl::app
