#pragma once

#include <string>
#include <string_view>

namespace zl::market {

// Lower-cased, "ё" as "е", letters and digits of any script only: the comparison form of
// parameter labels, option texts and order page headings.
std::string normalize_label(std::string_view text);

}  // namespace zl::market
