#pragma once

#include "html/document.hpp"

#include <string>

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

}  // namespace zl::html
