#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Cutting a Russian lot text into kept pieces and chunks for the translation service, and
// the letter-case and final-mark rules the finished chunks follow.
namespace zl::translator {

struct TextSegment {
    enum class Kind { Keep, Translate };
    Kind kind = Kind::Keep;
    std::string text;

    bool operator==(const TextSegment&) const = default;
};

// A chunk over this many bytes is cut into sentences and words.
inline constexpr std::size_t max_chunk_bytes = 450;
// A word that starts a chunk of its own is sent in pieces of this many characters.
inline constexpr std::size_t max_word_chars = 225;

// A character of U+0400..U+04FF.
bool has_cyrillic(std::string_view text);
// Emoji, pictographs, arrows, box drawing and the few marks that travel with them.
bool is_symbol_char(char32_t c);

// Kept text joins a kept segment before it; empty text adds nothing.
void push_kept_text(std::vector<TextSegment>& segments, std::string_view text);

// A list marker ("1)", "12.", "-", "•") with the white space after it, and the rest.
struct ListMarker {
    std::string_view marker;
    std::string_view rest;
};
ListMarker split_list_marker(std::string_view core);

// Ends after "!", ".", ";", "?" or "…" followed by white space; trimmed, empty ones dropped.
std::vector<std::string> split_sentences(std::string_view text);
// Sentences, then words of a long sentence, packed into chunks of at most 450 bytes.
std::vector<std::string> pack_chunks(std::string_view piece);

std::vector<TextSegment> split_for_translation(std::string_view text);

bool starts_with_uppercase(std::string_view text);
std::string capitalize_first(std::string_view text);
std::optional<char32_t> terminal_punctuation(std::string_view text);

}  // namespace zl::translator
