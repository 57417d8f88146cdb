#pragma once

#include "html/document.hpp"

#include <string>
#include <vector>

namespace zl::html::test {

// The "id" attributes of elements, "?" for an element without one.
inline std::vector<std::string> ids_of(const std::vector<Element>& elements) {
    std::vector<std::string> out;
    out.reserve(elements.size());
    for (const Element e : elements) out.emplace_back(e.attr("id").value_or("?"));
    return out;
}

using Ids = std::vector<std::string>;

}  // namespace zl::html::test
