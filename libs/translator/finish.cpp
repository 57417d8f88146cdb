/*
 * Cleans up one translated chunk and fits its first letter and final mark to the source chunk. The
 * passes run in a fixed order over one string, since each works on what the one before left:
 * entities are decoded or dropped, then dots and spaces are tidied, then the ends are trimmed.
 * Letter case and the final mark come last, when the real first and last characters are known. The
 * patterns are function statics, compiled on first use and shared by later calls.
 */
#include "translator/finish.hpp"

#include <array>
#include <optional>
#include <utility>

#include "core/text.hpp"
#include "translator/pattern.hpp"
#include "translator/text.hpp"

namespace zl::translator {

namespace {

const Pattern& entity_leftover() {
    // The first branch takes known names even without their ampersand, as in "quot;". The second
    // takes "&nbsp;" or "&#8220;", but a name longer than six characters stays.
    static const Pattern pattern(R"((?i)&?\b(?:quot|amp|apos|lt|gt);|&#?\w{0,6};)", "static regex");
    return pattern;
}

const Pattern& dot_run() {
    // Whitespace before each dot belongs to the run, so "one . . . . two" becomes "one... two".
    // Three dots are too few to match and stay as they are.
    static const Pattern pattern(R"((?:\s*\.){4,})", "static regex");
    return pattern;
}

const Pattern& multi_space() {
    static const Pattern pattern(" {2,}", "static regex");
    return pattern;
}

const Pattern& space_before_punct() {
    static const Pattern pattern(" +([,.!?:;])", "static regex");
    return pattern;
}

void apply(std::string& text, const Pattern& pattern, std::string_view literal) {
    if (auto replaced = pattern.replace_all(text, literal)) text = std::move(*replaced);
}

std::string_view strip_trailing_commas(std::string_view text) {
    while (!text.empty() && (text.back() == ',' || text.back() == ';')) text.remove_suffix(1);
    return text;
}

}  // namespace

// The search text must not be empty, because the scan advances by its length. Inserted characters
// are not scanned again, so "&amp;amp;" loses one layer and becomes "&amp;".
std::string replace_with_char(std::string_view text, std::string_view search, char32_t with) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(search); at != std::string_view::npos;
         at = text.find(search, from)) {
        out.append(text.substr(from, at - from));
        core::append_utf8(out, with);
        from = at + search.size();
    }
    // After a match this position is at least the length of the search text, so 0 means there was
    // none.
    if (from == 0) return std::string(text);
    out.append(text.substr(from));
    return out;
}

std::string finish_translation(std::string_view source_chunk, std::string_view raw_translation) {
    // "&amp;" goes last, so "&amp;quot;" becomes "&quot;" and the leftover pass drops it.
    constexpr std::array<std::pair<std::string_view, char32_t>, 5> entities{{
        {"&quot;", U'"'},
        {"&#34;", U'"'},
        {"&#39;", U'\''},
        {"&apos;", U'\''},
        {"&amp;", U'&'},
    }};
    std::string text(raw_translation);
    for (const auto& [search, with] : entities) text = replace_with_char(text, search, with);
    apply(text, entity_leftover(), "");
    apply(text, dot_run(), "...");
    // Dropped entities leave their surrounding spaces behind, so this pass has to follow them:
    // "Tom &amp; Jerry" has become "Tom  Jerry" by now.
    apply(text, multi_space(), " ");
    if (auto replaced = space_before_punct().replace_all(
            text,
            [](const Pattern::Match& match, std::string& out) { out.append(match.group1); })) {
        text = std::move(*replaced);
    }
    // Spaces before punctuation are already gone, so "tail ,;, ;" arrives as "tail,;,;" and is
    // stripped in one go. The outer trim removes whitespace that stood before the stripped marks.
    text = std::string(core::trim(strip_trailing_commas(core::trim(text))));
    if (starts_with_uppercase(source_chunk)) text = capitalize_first(text);

    const std::optional<char32_t> source_mark = terminal_punctuation(source_chunk);
    const std::optional<char32_t> mark = terminal_punctuation(text);
    // A text ending in two or more dots is treated as an ellipsis, and the branches below must not
    // cut one dot off it.
    const bool double_dot = text.ends_with("..");
    if (source_mark && !mark) {
        core::append_utf8(text, *source_mark);
    } else if (source_mark && *source_mark != U'.' && mark == U'.' && !double_dot) {
        // The mark is an ASCII dot here, so removing one byte removes the whole character:
        // "Hello." for a source ending in "!" becomes "Hello!".
        text.pop_back();
        core::append_utf8(text, *source_mark);
    } else if (!source_mark && mark == U'.' && !double_dot) {
        text.pop_back();
    }
    return text;
}

}  // namespace zl::translator
