// Cookies and answer heads: Set-Cookie values against an address into the client's jar,
// Content-Type charsets and the body decoding every page reader starts from.
//   first line: the address the answers came from
//   next lines: Set-Cookie values
//   after "@@": a Content-Type value, then "@@" and a body
#include <string>

#include "core/http_cookies.hpp"
#include "core/http_types.hpp"
#include "core/text.hpp"
#include "fuzz/fuzz_kit.hpp"

namespace {

using namespace zl;

bool has_line_break_or_tab(std::string_view text) {
    return text.find_first_of("\t\r\n") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 3);

    core::CookieJar jar;
    std::string_view lines = parts[0];
    const std::string url(lines.substr(0, lines.find('\n')));
    while (true) {
        const auto end = lines.find('\n');
        if (end == std::string_view::npos) break;
        lines.remove_prefix(end + 1);
        (void)jar.add_cookie_str(lines.substr(0, lines.find('\n')), url);
    }
    for (const core::Cookie& cookie : jar.cookies()) {
        ZL_FUZZ_CHECK(!cookie.name.empty() && !cookie.domain.empty(),
                      "a kept cookie has a name and a domain");
        ZL_FUZZ_CHECK(!has_line_break_or_tab(cookie.name) && !has_line_break_or_tab(cookie.value) &&
                          !has_line_break_or_tab(cookie.domain) &&
                          !has_line_break_or_tab(cookie.path),
                      "a kept cookie cannot break the jar's lines");
        const auto value = jar.get(cookie.domain, cookie.name);
        ZL_FUZZ_CHECK(value.has_value(), "a kept cookie is sent to its own domain");
    }

    const std::string charset = core::content_type_charset(parts[1]);
    const std::string text = core::decode_body_text(parts[2], charset);
    ZL_FUZZ_CHECK(core::is_valid_utf8(text), "a decoded body is UTF-8");
    (void)core::is_valid_header_value(parts[1]);
    (void)core::is_valid_header_name(parts[1]);
    return 0;
}
