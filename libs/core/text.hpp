#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Unicode helpers over ICU. Every text is UTF-8; invalid sequences are treated as
// U+FFFD where a function has to decode.
namespace zl::core {

bool is_valid_utf8(std::string_view text);

// Full case mappings ("ß" upper-cases to "SS"), locale-independent.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// First scalar replaced by its full upper-case mapping, the rest kept byte for byte.
std::string upper_first(std::string_view text);

// Unicode White_Space property (includes NBSP, thin spaces, line separators).
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);  // General category N*
bool is_alphanumeric(char32_t c);

// Trim leading and trailing White_Space.
std::string_view trim(std::string_view text);
// Trim leading White_Space only.
std::string_view trim_start(std::string_view text);
// Trim and fold every run of White_Space inside into one ASCII space.
std::string collapse_white_space(std::string_view text);

// Number of Unicode scalar values.
std::size_t scalar_count(std::string_view text);
// Number of UTF-16 code units the text takes (scalars outside the BMP count twice).
std::size_t utf16_length(std::string_view text);

// A value as a message quotes it: the first `max_scalars` scalars, then "…" when anything
// was left out, so an outsized input never comes back whole inside an error text.
inline constexpr std::size_t quote_limit = 64;
std::string quote_excerpt(std::string_view text, std::size_t max_scalars = quote_limit);

// Decodes the next scalar at `pos` and advances it; U+FFFD for a bad sequence.
char32_t next_scalar(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Converts bytes in a named charset ("windows-1251", "utf-8", ...) to UTF-8.
// Unknown charset names give nothing; undecodable bytes become U+FFFD.
std::optional<std::string> decode_charset(std::string_view bytes, std::string_view charset);

}  // namespace zl::core
