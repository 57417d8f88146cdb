#pragma once

// Debian's gumbo with its own allocator and options, the parser the readers stood on before
// MyHTML: printed beside the benchmarks' floors for reference.

#include <gumbo.h>

#include <cstddef>
#include <string_view>

namespace zl::bench {

inline std::size_t stock_gumbo_parse(std::string_view html) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    const std::size_t children = output->document->v.document.children.length;
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return children;
}

}  // namespace zl::bench
