// Linked into the test binaries that read pages: every page a test parses is parsed again by
// the reference parser, and the two trees must be the same.

#include "html/parse_observer.hpp"
#include "tree_dump.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zl::html::reference {
namespace {

// The first line where the two dumps part, with the lines before it for context.
std::string first_difference(const std::string& ours, const std::string& theirs) {
    std::size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
    const std::size_t from = ours.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t start = from == std::string::npos ? 0 : from + 1;
    return "ours:      " + ours.substr(start, 200) + "\nreference: " + theirs.substr(start, 200);
}

void compare(std::string_view html, bool fragment, const Document& document) {
    if (NotCompared::active() || gumbo_cannot_parse(html)) return;
    const std::string ours = compared_form(dump_tree(document));
    const std::string theirs = compared_form(gumbo_dump(html, fragment));
    if (ours != theirs) {
        // ZL_HTML_DIFF_DIR keeps each differing page and both trees for a closer look.
        if (const char* dir = std::getenv("ZL_HTML_DIFF_DIR")) {
            static std::atomic<int> count{0};
            const std::string base = std::string(dir) + "/" + std::to_string(count++);
            std::ofstream(base + ".html") << html;
            std::ofstream(base + ".ours") << ours;
            std::ofstream(base + ".reference") << theirs;
        }
        ADD_FAILURE() << "the page's tree differs from the reference parser's ("
                      << (fragment ? "fragment" : "document") << ", " << html.size()
                      << " bytes, starting «" << html.substr(0, 120) << "»)\n"
                      << first_difference(ours, theirs);
    }
}

const bool registered = [] {
    testing::observe_parses(&compare);
    return true;
}();

}  // namespace
}  // namespace zl::html::reference
