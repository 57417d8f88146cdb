#include "html/text.hpp"

#include "core/text.hpp"
#include "html/node_data.hpp"

#include <string_view>
#include <vector>

namespace zl::html {

namespace {

using detail::NodeData;

const char* text_of(const NodeData* n) {
    return n->g->v.text.text;
}

}  // namespace

std::string element_raw_text(Element element) {
    std::string out;
    if (!element) return out;
    for (const NodeData* n = element.raw(); n < element.raw()->end(); ++n) {
        if (n->kind == NodeKind::Text) out += text_of(n);
    }
    return out;
}

std::string element_text(Element element) {
    return core::collapse_white_space(element_raw_text(element));
}

std::string block_text(Element element) {
    if (!element) return {};
    std::string buffer;
    for (const NodeData* n = element.raw(); n < element.raw()->end(); ++n) {
        if (n->kind == NodeKind::Text) {
            buffer += text_of(n);
            continue;
        }
        if (n->kind != NodeKind::Element) continue;
        switch (n->tag) {
            case GUMBO_TAG_BR:
                buffer += '\n';
                break;
            case GUMBO_TAG_P:
            case GUMBO_TAG_LI:
            case GUMBO_TAG_DIV:
                if (!buffer.empty() && buffer.back() != '\n') buffer += '\n';
                break;
            default:
                break;
        }
    }

    std::vector<std::string> kept;
    bool seen_text = false;
    std::string_view rest = buffer;
    while (true) {
        const auto cut = rest.find('\n');
        std::string line = core::collapse_white_space(rest.substr(0, cut));
        if (!line.empty()) {
            seen_text = true;
            kept.push_back(std::move(line));
        } else if (seen_text && !kept.back().empty()) {
            kept.emplace_back();
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    while (!kept.empty() && kept.back().empty()) kept.pop_back();

    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '\n';
        out += kept[i];
    }
    return out;
}

}  // namespace zl::html
