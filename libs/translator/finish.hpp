#pragma once

#include <string>
#include <string_view>

// Cleaning one translated chunk before it is shown.
namespace zl::translator {

// Every occurrence of `search`, left to right, replaced by the one character.
std::string replace_with_char(std::string_view text, std::string_view search, char32_t with);

// Entities, dot runs, doubled spaces, spaces before punctuation, trailing "," and ";",
// then the source chunk's capital letter and final mark.
std::string finish_translation(std::string_view source_chunk, std::string_view raw_translation);

}  // namespace zl::translator
