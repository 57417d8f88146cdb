#pragma once

#include "autopilot/validate_settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zl::autopilot::testing {

// One row of a section table: a change to the default tree, and either the change that
// turns the default tree into the expected result, or the expected refusal.
struct ValidateCase {
    std::string name;
    std::function<void(Settings&)> input;
    std::function<void(Settings&)> expected;
    std::string refusal;
};

inline ValidateCase normalised(std::string name, std::function<void(Settings&)> input,
                               std::function<void(Settings&)> expected) {
    return {std::move(name), std::move(input), std::move(expected), {}};
}

inline ValidateCase refused(std::string name, std::function<void(Settings&)> input,
                            std::string message) {
    return {std::move(name), std::move(input), {}, std::move(message)};
}

inline void run_cases(const std::vector<ValidateCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings input = default_settings();
        c.input(input);
        auto result = validate_settings(std::move(input));
        if (c.expected) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            Settings expected = default_settings();
            c.expected(expected);
            EXPECT_TRUE(*result == expected);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, core::ErrorKind::Invalid);
            EXPECT_EQ(result.error().message, c.refusal);
        }
    }
}

// Text of `n` copies of `part`.
inline std::string repeat(std::string_view part, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.append(part);
    return out;
}

}  // namespace zl::autopilot::testing
