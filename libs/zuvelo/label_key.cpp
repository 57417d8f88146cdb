/*
 * Builds a comparison key scalar by scalar, dropping spaces and punctuation, so "Тип: Ёлка" and
 * "тип елка" both become "типелка".
 */
#include "zuvelo/label_key.hpp"

#include "core/text.hpp"

namespace zl::market {

std::string normalize_label(std::string_view text) {
    const std::string lower = core::to_lower(text);
    std::string out;
    out.reserve(lower.size());
    std::size_t pos = 0;
    while (pos < lower.size()) {
        char32_t c = core::next_scalar(lower, pos);
        if (c == U'ё') c = U'е';
        if (core::is_alphanumeric(c)) core::append_utf8(out, c);
    }
    return out;
}

}  // namespace zl::market
