#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/document.hpp"
#include "html/selector.hpp"

// Small readers shared by the page readers.
namespace zl::market {

// An optional "+" or "-", then ASCII digits only, within range.
std::optional<std::int64_t> parse_i64(std::string_view text);
// Pieces between runs of Unicode white space.
std::vector<std::string_view> split_white(std::string_view text);
// Collapsed text of the first match inside `scope`; empty when none.
std::string first_text(html::Element scope, const html::Selector& selector);
// The same, none when there is no match or the text is empty.
std::optional<std::string> first_text_opt(html::Element scope, const html::Selector& selector);
// Collapsed text of the element; none for a null element or an empty text.
std::optional<std::string> nonempty_text(html::Element element);
// An unsigned number after the last "/" once trailing "/" are removed ("/users/42/" gives 42).
std::optional<std::uint64_t> last_path_number(std::string_view href);

}  // namespace zl::market
