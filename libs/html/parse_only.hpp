#pragma once

#include <cstddef>
#include <string_view>

namespace zl::html {

// The parse of Document::parse_borrowed (the same options and memory) without the node
// index, the tree dropped at once: the floor the benchmarks hold the page readers to.
// Gives the number of the document node's children.
std::size_t parse_only(std::string_view html);

}  // namespace zl::html
