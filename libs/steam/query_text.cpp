#include "steam/query_text.hpp"

#include "core/http_types.hpp"
#include "core/text.hpp"

namespace zl::steam {

std::string_view take_chars(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    for (std::size_t kept = 0; kept < limit && pos < text.size(); ++kept) {
        core::next_scalar(text, pos);
    }
    return text.substr(0, pos);
}

std::string encode_query_text(std::string_view text, std::size_t limit) {
    const std::string_view kept = take_chars(core::trim(text), limit);
    // One pair with an empty name encodes as "=" and the value.
    return core::encode_form({{std::string(), std::string(kept)}}).substr(1);
}

}  // namespace zl::steam
