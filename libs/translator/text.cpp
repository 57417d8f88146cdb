/*
 * Cuts a lot text into segments that are either kept as they are or sent for translation.
 * split_for_translation goes line by line, add_line separates symbol runs from other text, and
 * add_cyrillic_run peels off outer white space and a list marker before splitting at " + ". Each
 * part then passes the glossary; if no Cyrillic is left it is kept, otherwise it is sent, through
 * pack_chunks when it is too long. Segments are appended strictly in text order, so joining them
 * again gives the line back with its layout.
 */
#include "translator/text.hpp"

#include <unicode/uchar.h>

#include "core/text.hpp"
#include "translator/glossary.hpp"

namespace zl::translator {

namespace {

using Kind = TextSegment::Kind;

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The byte length of the first `count` characters (all of them when fewer).
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
    // The position moves by whole characters, so a cut at the result never falls inside a UTF-8
    // sequence.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count && pos < text.size(); ++i) core::next_scalar(text, pos);
    return pos;
}

// Leading white space, the trimmed core and trailing white space.
struct Trimmed {
    std::string_view leading;
    std::string_view core;
    std::string_view trailing;
};

Trimmed split_white_space(std::string_view run) {
    const std::string_view core = core::trim(run);
    // An all-blank run counts as leading white space, so the caller does not emit it a second time
    // as trailing.
    if (core.empty()) return {run, {}, {}};
    // The trimmed view points into run, so the pointer difference is the length of the leading
    // white space.
    const std::size_t begin = static_cast<std::size_t>(core.data() - run.data());
    return {run.substr(0, begin), core, run.substr(begin + core.size())};
}

std::string_view skip_leading_white_space(std::string_view text) {
    return core::trim_start(text);
}

void push_translate(std::vector<TextSegment>& segments, std::string text) {
    segments.push_back({Kind::Translate, std::move(text)});
}

// One part between " + " separators.
void add_part(std::vector<TextSegment>& segments, std::string_view part) {
    const std::string_view trimmed = core::trim(part);
    // The glossary comes first because it can remove the last Cyrillic letters, and that decides
    // below whether the part needs the service at all.
    std::string result = normalize_quoted_phrases(apply_glossary(trimmed));
    if (result.empty()) return;
    if (!has_cyrillic(result)) {
        // The replacement takes its letter case from the original part: "Почта" becomes "email"
        // and then "Email", while "почта" stays "email".
        if (starts_with_uppercase(part)) result = capitalize_first(result);
        push_kept_text(segments, result);
        return;
    }
    if (result.size() <= max_chunk_bytes) {
        push_translate(segments, std::move(result));
        return;
    }
    bool first = true;
    for (auto& chunk : pack_chunks(result)) {
        // Chunks come back trimmed, so the space between them is restored as kept text. It also
        // lands between the pieces of one over-long word.
        if (!first) push_kept_text(segments, " ");
        first = false;
        push_translate(segments, std::move(chunk));
    }
}

void add_cyrillic_run(std::vector<TextSegment>& segments, std::string_view run) {
    const Trimmed parts = split_white_space(run);
    push_kept_text(segments, parts.leading);
    // The marker is taken off before the split at separators, so it belongs to the whole run and
    // its digits are never sent with the first part.
    const ListMarker marker = split_list_marker(parts.core);
    push_kept_text(segments, marker.marker);
    constexpr std::string_view separator = " + ";
    std::string_view rest = marker.rest;
    // Parts and separators alternate, so a run with two separators gives three parts. An empty
    // part adds nothing, but its separator is still kept.
    for (bool first = true;; first = false) {
        if (!first) push_kept_text(segments, separator);
        const std::size_t at = rest.find(separator);
        // When no separator is left, at is npos and substr returns the whole rest.
        add_part(segments, rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + separator.size());
    }
    push_kept_text(segments, parts.trailing);
}

void add_line(std::vector<TextSegment>& segments, std::string_view line) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = pos;
        std::size_t next = pos;
        // The first character sets the class of the run. The inner loop looks ahead through next
        // and moves pos only while the class stays the same, so the character that differs starts
        // the next run.
        const bool symbol = is_symbol_char(core::next_scalar(line, next));
        pos = next;
        while (pos < line.size()) {
            next = pos;
            if (is_symbol_char(core::next_scalar(line, next)) != symbol) break;
            pos = next;
        }
        const std::string_view run = line.substr(start, pos - start);
        // Text without Cyrillic, such as " Steam", skips the glossary and keeps its white space.
        if (symbol || !has_cyrillic(run)) {
            push_kept_text(segments, run);
        } else {
            add_cyrillic_run(segments, run);
        }
    }
}

// Appends `word` to the last chunk with one space when it still fits.
bool join_last(std::vector<std::string>& chunks, std::string_view text) {
    // The extra 1 is the joining space, so a joined chunk may reach the limit exactly but not pass
    // it.
    if (chunks.empty() || chunks.back().size() + 1 + text.size() > max_chunk_bytes) return false;
    chunks.back().push_back(' ');
    chunks.back().append(text);
    return true;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    // npos means that no word is open; any other value is the byte where the current word began.
    std::size_t word_start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t next = pos;
        const bool space = core::is_white_space(core::next_scalar(text, next));
        if (space && word_start != std::string_view::npos) {
            words.emplace_back(text.substr(word_start, pos - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = pos;
        }
        pos = next;
    }
    if (word_start != std::string_view::npos) words.emplace_back(text.substr(word_start));
    return words;
}

// The words of one long sentence, in chunks of their own. A word that has to start a
// chunk goes in pieces of at most 225 characters, so none of it is lost.
std::vector<std::string> pack_long_sentence(std::string_view sentence) {
    std::vector<std::string> chunks;
    for (const auto& word : split_words(sentence)) {
        if (join_last(chunks, word)) continue;
        std::string_view rest = word;
        // Only a word that did not fit the last chunk gets here. Most end up as a single piece;
        // 300 Cyrillic letters give pieces of 225 and 75, and the next word may still join the
        // shorter one.
        while (!rest.empty()) {
            const std::size_t take = prefix_bytes(rest, max_word_chars);
            chunks.emplace_back(rest.substr(0, take));
            rest.remove_prefix(take);
        }
    }
    return chunks;
}

bool has_property(char32_t c, UProperty property) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), property) != 0;
}

}  // namespace

bool has_cyrillic(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = core::next_scalar(text, pos);
        if (c >= 0x0400 && c <= 0x04FF) return true;
    }
    return false;
}

// The bullet U+2022 counts as a symbol, so add_line already keeps it as a run of its own before
// list markers are looked for. The plus and the hyphen are left out because the marker and
// separator rules need to see them.
bool is_symbol_char(char32_t c) {
    switch (c) {
        case 0x007C:
        case 0x00A9:
        case 0x00AE:
        case 0x00B7:
        case 0x200D:
        case 0x2022:
        case 0x20E3:
        case 0x2122:
        case 0x3030:
        case 0xFE0F:
            return true;
        default:
            break;
    }
    return (c >= 0x2190 && c <= 0x2BFF) || (c >= 0xE000 && c <= 0xF8FF) ||
           (c >= 0x1F000 && c <= 0x1FAFF);
}

void push_kept_text(std::vector<TextSegment>& segments, std::string_view text) {
    if (text.empty()) return;
    // Merging keeps two kept segments from standing side by side, whichever step produced them.
    if (!segments.empty() && segments.back().kind == Kind::Keep) {
        segments.back().text.append(text);
    } else {
        segments.push_back({Kind::Keep, std::string(text)});
    }
}

ListMarker split_list_marker(std::string_view core) {
    std::size_t digits = 0;
    while (digits < core.size() && is_ascii_digit(core[digits])) ++digits;
    std::size_t marker = 0;
    // One to three digits can number a list, so "12)" is a marker while "2024)" is treated as a
    // year or other number and stays in the text.
    if (digits >= 1 && digits <= 3 && digits < core.size()) {
        const char after = core[digits];
        // A digit after the dot means a decimal such as "1.5"; "3.Аккаунт" is still a marker
        // although no space follows.
        const bool dot_ends =
            after == '.' && (digits + 1 == core.size() || !is_ascii_digit(core[digits + 1]));
        if (after == ')' || dot_ends) marker = digits + 1;
    } else if (digits == 0 && !core.empty()) {
        std::size_t next = 0;
        const char32_t first = core::next_scalar(core, next);
        if (first == U'*' || first == U'-' || first == U'>' || first == 0x2013 || first == 0x2014 ||
            first == 0x2022) {
            marker = next;
        }
    }
    if (marker == 0) return {{}, core};
    const std::string_view rest = skip_leading_white_space(core.substr(marker));
    // The marker is whatever rest does not cover, white space included, so marker and rest
    // together always give core back. Both are views into the caller's text.
    return {core.substr(0, core.size() - rest.size()), rest};
}

std::vector<std::string> split_sentences(std::string_view text) {
    std::vector<std::string> sentences;
    auto add = [&sentences](std::string_view sentence) {
        const std::string_view trimmed = core::trim(sentence);
        if (!trimmed.empty()) sentences.emplace_back(trimmed);
    };
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = core::next_scalar(text, pos);
        if (c != U'!' && c != U'.' && c != U';' && c != U'?' && c != 0x2026) continue;
        // A mark at the very end needs no cut here, because the final add takes the remaining text
        // with it.
        if (pos >= text.size()) break;
        std::size_t next = pos;
        // Looking ahead with a separate position leaves pos on the next character. In "Да?!" the
        // "?" is followed by "!", so the cut waits for the second mark.
        if (!core::is_white_space(core::next_scalar(text, next))) continue;
        add(text.substr(start, pos - start));
        start = pos;
    }
    add(text.substr(start));
    return sentences;
}

std::vector<std::string> pack_chunks(std::string_view piece) {
    std::vector<std::string> chunks;
    for (auto& sentence : split_sentences(piece)) {
        if (sentence.size() <= max_chunk_bytes) {
            // Short sentences share a chunk while they fit, including the last chunk of a long
            // sentence before them.
            if (!join_last(chunks, sentence)) chunks.push_back(std::move(sentence));
            continue;
        }
        // These chunks are appended without trying to join, so a long sentence always starts a
        // fresh chunk even when the previous one has room.
        for (auto& chunk : pack_long_sentence(sentence)) chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::vector<TextSegment> split_for_translation(std::string_view text) {
    std::vector<TextSegment> segments;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        if (!first) push_kept_text(segments, "\n");
        const std::size_t end = text.find('\n', start);
        // The newline is left out of the line and put back as kept text by the next round. A
        // carriage return stays in the line, where it counts as trailing white space and is kept
        // as well.
        add_line(segments, text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return segments;
}

bool starts_with_uppercase(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = core::next_scalar(text, pos);
        // Digits and punctuation before the first letter are skipped, and text without a letter
        // counts as not uppercase.
        if (core::is_alphabetic(c)) return has_property(c, UCHAR_UPPERCASE);
    }
    return false;
}

std::string capitalize_first(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = core::next_scalar(text, pos);
        // Unlike starts_with_uppercase, this stops at the first letter or digit: "(email" becomes
        // "(Email", while "5 skins" is returned unchanged because a digit is not lowercase.
        if (!core::is_alphanumeric(c)) continue;
        if (!has_property(c, UCHAR_LOWERCASE)) break;
        std::string out(text.substr(0, start));
        out.append(core::to_upper(text.substr(start, pos - start)));
        out.append(text.substr(pos));
        return out;
    }
    return std::string(text);
}

std::optional<char32_t> terminal_punctuation(std::string_view text) {
    const std::string_view trimmed = core::trim(text);
    if (trimmed.empty()) return std::nullopt;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to where the last character begins. For
    // "…", stored as three bytes, that is two steps.
    std::size_t pos = trimmed.size() - 1;
    while (pos > 0 && (static_cast<unsigned char>(trimmed[pos]) & 0xC0) == 0x80) --pos;
    std::size_t at = pos;
    const char32_t last = core::next_scalar(trimmed, at);
    if (last == U'!' || last == U'.' || last == U'?' || last == 0x2026) return last;
    return std::nullopt;
}

}  // namespace zl::translator
