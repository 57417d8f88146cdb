#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zl::steam {

// The first `limit` characters (Unicode scalars), never splitting one.
std::string_view take_chars(std::string_view text, std::size_t limit);

// Trimmed, cut to `limit` characters (not bytes), then form-urlencoded: letters, digits and
// "*-._" stay, a space becomes '+', every other byte "%XX".
std::string encode_query_text(std::string_view text, std::size_t limit);

}  // namespace zl::steam
