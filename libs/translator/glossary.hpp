#pragma once

#include <string>
#include <string_view>

// Gaming terms turned into their fixed English words before a text is sent, and quoted
// names rewritten so the service leaves their marks alone.
namespace zl::translator {

// The 34 rows in their order, each replacing whole words in any letter case.
std::string apply_glossary(std::string_view text);
// «…», “…”, „…” and "…" of 1 to 60 characters: between ASCII quotes when the content holds
// Cyrillic, without marks otherwise.
std::string normalize_quoted_phrases(std::string_view text);

}  // namespace zl::translator
