/*
 * Normalizes order numbers that a user pastes and converts resale marks to and from JSON text. The
 * JSON work is left to the record helpers in core, which follow the field list declared with the
 * mark type.
 */
#include "zuvelo/resale.hpp"

#include "core/text.hpp"

namespace zl::market {

namespace {

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<std::string> parse_order_id(std::string_view text) {
    std::string_view rest = core::trim(text);
    constexpr std::string_view marker = "/orders/";
    if (const auto at = rest.find(marker); at != std::string_view::npos) {
        rest.remove_prefix(at + marker.size());
    } else {
        // Without the order marker, a slash or colon means some other link or text, not a bare
        // number.
        if (rest.find_first_of("/:") != std::string_view::npos) return std::nullopt;
        while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
    }
    // The id ends at the first other character, so "#abc12345?x" gives "ABC12345".
    std::size_t length = 0;
    while (length < rest.size() && is_ascii_alnum(rest[length])) ++length;
    if (length < 4) return std::nullopt;
    std::string id(rest.substr(0, length));
    for (auto& c : id) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return id;
}

std::optional<ResaleMarks> parse_resale_marks(std::string_view text) {
    auto read = core::read_record_text<ResaleMarks>(text);
    if (!read.ok()) return std::nullopt;
    return std::move(read).value();
}

// An unreadable text and an empty set of marks look alike here; parse_resale_marks tells them
// apart.
ResaleMarks read_resale_marks(std::string_view text) {
    return parse_resale_marks(text).value_or(ResaleMarks{});
}

std::string write_resale_marks(const ResaleMarks& marks) {
    return core::write_record_compact(marks);
}

}  // namespace zl::market
