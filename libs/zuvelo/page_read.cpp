/*
 * Small text and element readers for the page parsers, which report a failed read as none or an
 * empty result instead of an error.
 */
#include "zuvelo/page_read.hpp"

#include <limits>

#include "core/text.hpp"
#include "html/text.hpp"
#include "zuvelo/money.hpp"

namespace zl::market {

std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so `value` never wraps. With value 1844674407370955161 a next
        // digit 5 still fits, while 6 lowers the bound to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (value > max + 1) return std::nullopt;
        // The lowest value is returned by itself, because its magnitude, max + 1, does not fit a
        // positive int64 that could be negated.
        return value == max + 1 ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(value);
    }
    if (value > max) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// The pieces are views into `text`, which has to outlive them.
std::vector<std::string_view> split_white(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        if (const std::size_t white = html::white_space_length(text, pos)) {
            // `start` is npos between pieces, so runs of white space add no empty ones: " ab  c"
            // gives "ab" and "c".
            if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
            start = std::string_view::npos;
            pos += white;
            continue;
        }
        if (start == std::string_view::npos) start = pos;
        ++pos;  // a byte at a time: white_space_length never starts inside a character
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

std::string first_text(html::Element scope, const html::Selector& selector) {
    const auto found = html::select_first(scope, selector);
    return found ? html::element_text(found) : std::string();
}

std::optional<std::string> first_text_opt(html::Element scope, const html::Selector& selector) {
    return nonempty_text(html::select_first(scope, selector));
}

std::optional<std::string> nonempty_text(html::Element element) {
    // Relies on element_text giving an empty text for a null element, since first_text_opt passes
    // a missed match straight here.
    auto text = html::element_text(element);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::uint64_t> last_path_number(std::string_view href) {
    while (!href.empty() && href.back() == '/') href.remove_suffix(1);
    // A link without a slash is parsed whole: "42" gives 42.
    if (const auto slash = href.rfind('/'); slash != std::string_view::npos) {
        href.remove_prefix(slash + 1);
    }
    return parse_u64(href);
}

}  // namespace zl::market
