#include "html/text.hpp"

#include "core/text.hpp"
#include "html/node_data.hpp"

#include <myhtml/api.h>

#include <string_view>
#include <vector>

namespace zl::html {

namespace {

using detail::NodeData;

std::string_view text_of(const NodeData* n) {
    return n->data_view();
}

// White_Space holds U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+205F (in
// part) and U+3000: in UTF-8 only these ASCII bytes and the lead bytes C2, E1, E2 and E3
// can start one. A lead byte is never a continuation byte, so skipping other bytes one at a
// time never lands inside a character that decoding would have found.
bool may_start_white_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xC2 || (c >= 0xE1 && c <= 0xE3);
}

// Folds runs of White_Space into one space and drops them at both ends, over texts given
// in order (a run may span two of them).
class Collapser {
  public:
    explicit Collapser(std::string& out) : out_(out) {}

    void add(std::string_view text) {
        std::size_t i = 0;
        while (i < text.size()) {
            if (const std::size_t white = white_space_length(text, i)) {
                gap_ = true;
                i += white;
                continue;
            }
            std::size_t j = i + 1;
            while (j < text.size() && !may_start_white_space(static_cast<unsigned char>(text[j])))
                ++j;
            put(text.substr(i, j - i));
            i = j;
        }
    }

  private:
    void put(std::string_view piece) {
        if (gap_ && started_) out_ += ' ';
        gap_ = false;
        started_ = true;
        out_.append(piece);
    }

    std::string& out_;
    bool started_ = false;
    bool gap_ = false;
};

std::string collapsed(std::string_view text) {
    std::string out;
    Collapser(out).add(text);
    return out;
}

}  // namespace

std::size_t white_space_length(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (!may_start_white_space(c)) return 0;
    if (c < 0x80) return 1;
    // The second byte narrows it further: C2 85 and C2 A0, E1 9A, E2 80 and E2 81, E3 80.
    // Most non-ASCII characters of a Russian page (the rouble sign, dashes, quotes) stop here.
    if (pos + 1 >= text.size()) return 0;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    const bool candidate = c == 0xC2   ? second == 0x85 || second == 0xA0
                           : c == 0xE1 ? second == 0x9A
                           : c == 0xE2 ? second == 0x80 || second == 0x81
                                       : second == 0x80;
    if (!candidate) return 0;
    std::size_t next = pos;
    return core::is_white_space(core::next_scalar(text, next)) ? next - pos : 0;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t white = white_space_length(text, start);
        if (white == 0) break;
        start += white;
    }
    std::size_t end = start;
    for (std::size_t pos = start; pos < text.size();) {
        if (const std::size_t white = white_space_length(text, pos)) {
            pos += white;
        } else {
            end = ++pos;  // a byte at a time, as in Collapser::add
        }
    }
    return text.substr(start, end - start);
}

std::string element_raw_text(Element element) {
    std::string out;
    if (!element) return out;
    for (const NodeData* n = element.raw(); n < element.raw()->end(); ++n) {
        if (n->kind == NodeKind::Text) out += text_of(n);
    }
    return out;
}

std::string element_text(Element element) {
    std::string out;
    if (!element) return out;
    // Straight from the text nodes: no raw copy to collapse afterwards. Most elements hold
    // one text node, whose length bounds the result.
    const NodeData* end = element.raw()->end();
    const NodeData* only = nullptr;
    for (const NodeData* n = element.raw(); n < end; ++n) {
        if (n->kind != NodeKind::Text) continue;
        if (only != nullptr) {
            only = nullptr;
            break;
        }
        only = n;
    }
    Collapser collapse(out);
    if (only != nullptr) {
        const std::string_view text = text_of(only);
        out.reserve(text.size());
        collapse.add(text);
        return out;
    }
    for (const NodeData* n = element.raw(); n < end; ++n) {
        if (n->kind == NodeKind::Text) collapse.add(text_of(n));
    }
    return out;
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
            case MyHTML_TAG_BR:
                buffer += '\n';
                break;
            case MyHTML_TAG_P:
            case MyHTML_TAG_LI:
            case MyHTML_TAG_DIV:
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
        std::string line = collapsed(rest.substr(0, cut));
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
