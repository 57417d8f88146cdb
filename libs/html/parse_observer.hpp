#pragma once

#include "html/document.hpp"

#include <string_view>

namespace zl::html::testing {

// Tests watch every parse through this: the reference parser of the tests builds its own
// tree of each page and compares. Unset in the program.
using ParseObserver = void (*)(std::string_view html, bool fragment, const Document& document);
void observe_parses(ParseObserver observer);

}  // namespace zl::html::testing
