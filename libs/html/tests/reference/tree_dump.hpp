#pragma once

#include "html/document.hpp"

#include <string>
#include <string_view>

namespace zl::html::reference {

// A tree as the readers see it, one node a line, indented by depth:
//   <name attr="value" ...>   an element (attributes in source order)
//   "text"                    a text node
//   <!--text-->               a comment
std::string dump_tree(const Document& document);

// The same dump of the tree gumbo builds of the page (the tests' reference parser).
std::string gumbo_dump(std::string_view html, bool fragment);

// A dump without what gumbo 0.10 does apart from the HTML standard and no reader sees:
// white-space-only texts, control characters (gumbo makes them U+FFFD), a NUL-only
// attribute name (gumbo leaves it empty).
std::string compared_form(std::string_view dump);

// Pages gumbo 0.10 cannot parse: it aborts on some foreign content inside tables.
bool gumbo_cannot_parse(std::string_view html);

// While one lives, the parses of its thread are not compared with the reference parser's:
// for pages where gumbo itself parts from the HTML standard.
class NotCompared {
  public:
    NotCompared();
    ~NotCompared();
    NotCompared(const NotCompared&) = delete;
    NotCompared& operator=(const NotCompared&) = delete;
    static bool active();
};

}  // namespace zl::html::reference
