#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// PCRE2 patterns in UTF and UCP mode (Unicode \w, \s and \b), compiled once and shared
// read-only by every thread.
namespace zl::translator {

class Pattern {
  public:
    // Throws std::logic_error(`failure_text`) when the pattern does not compile: the
    // patterns are fixed, so that is a fault of the build.
    Pattern(std::string_view source, std::string_view failure_text);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // What a match hands the replacement: the whole match and capture group 1.
    struct Match {
        std::string_view whole;
        std::string_view group1;
    };
    using Replacer = std::function<void(const Match&, std::string& out)>;

    // Every non-overlapping match replaced from left to right; nothing when the pattern
    // does not match, so a miss builds no string.
    std::optional<std::string> replace_all(std::string_view text, const Replacer& replace) const;
    std::optional<std::string> replace_all(std::string_view text, std::string_view literal) const;

  private:
    void* code_ = nullptr;
};

}  // namespace zl::translator
