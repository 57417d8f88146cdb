#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::autopilot {

// Member defaults are those a template read without the key takes, not the texts of
// the section default.
struct ReviewTemplate {
    std::uint8_t stars = 5;
    bool enabled = false;
    std::string text;

    bool operator==(const ReviewTemplate&) const = default;
};

struct Reviews {
    bool enabled = false;
    bool reply_old = false;
    std::vector<ReviewTemplate> templates;
    bool ask_enabled = false;
    std::string ask_text;

    bool operator==(const Reviews&) const = default;
};

// The answer used for a star count the seller has not configured.
ReviewTemplate make_default_review_template(std::uint8_t stars);
Reviews build_default_reviews_settings();

// Key matchers: the field's index in declaration order, or nothing for a key to skip.
// Byte for byte, case-sensitive.
std::optional<std::size_t> match_reviews_settings_key(std::string_view key);
std::optional<std::size_t> match_review_template_key(std::string_view key);

}  // namespace zl::autopilot
