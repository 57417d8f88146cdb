#pragma once

#include "html/document.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace zl::html {

// All text nodes of the subtree (the element included), in document order, joined as they
// stand; comments are not text.
std::string element_raw_text(Element element);

// The raw text with runs of Unicode White_Space folded into one space and the ends trimmed.
std::string element_text(Element element);

// Multi-line text keeping the lines that br, p, li and div make: one line break per br,
// one before p/li/div unless at the start or after a break; every line collapsed; leading
// empty lines, repeated empty lines and trailing empty lines dropped.
std::string block_text(Element element);

// The length in bytes of the White_Space character that starts at `pos`, 0 when the
// character there is another one. Readers call it for every character of a page's texts,
// so only the few bytes that can start White_Space in UTF-8 are decoded.
std::size_t white_space_length(std::string_view text, std::size_t pos);

// The text without White_Space at either end (core::trim, for the many short attribute
// values of a listing: no character is decoded unless it may be white space).
std::string_view trim_white_space(std::string_view text);

}  // namespace zl::html
