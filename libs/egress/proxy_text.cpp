/*
 * Turns proxy texts into checked addresses and back. Pasted text goes through
 * normalize_account_proxy: trim_pasted_proxy bounds it, the scheme is cut off, and
 * split_proxy_credentials tries the accepted layouts. Saved URLs take the stricter
 * parse_proxy_url, which mirrors ProxyAddress::url. Both paths meet in split_host_port, so a host
 * is lower-cased and validated by the same rules whichever way it came in. The functions keep no
 * state, and a text that does not fit gives an empty optional or a refusal sentence.
 */
#include "egress/proxy_text.hpp"

#include <array>

#include "core/text.hpp"

namespace zl::egress {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_lower_letter(char c) {
    return c >= 'a' && c <= 'z';
}

// Gives -1 for a character that is not a hex digit; callers must test for it before doing
// arithmetic.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ASCII only: a host with anything else is refused anyway, and a Unicode mapping could
// turn a look-alike (the Kelvin sign) into a Latin letter.
std::string host_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Upper-case letters are refused here, so a host has to pass through host_lower first, as
// split_host_port does.
bool valid_label(std::string_view label) {
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
        if (!is_lower_letter(c) && !is_digit(c) && c != '-') return false;
    }
    return true;
}

// host:port, with the host lower-cased and checked.
std::optional<std::pair<std::string, std::uint16_t>> split_host_port(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view host_part = text.substr(0, colon);
    const std::string_view port_part = text.substr(colon + 1);
    if (host_part.find('@') != std::string_view::npos) return std::nullopt;
    if (port_part.find(':') != std::string_view::npos) return std::nullopt;
    const auto port = parse_proxy_port(port_part);
    if (!port) return std::nullopt;
    std::string host = host_lower(host_part);
    if (!is_ipv4_dotted(host) && !is_proxy_domain(host)) return std::nullopt;
    return std::pair{std::move(host), *port};
}

// login:password split at the first ":"; the login may not be empty.
std::optional<Credentials> split_login(std::string_view text) {
    // The split comes before decoding. A password may therefore hold plain colons, while a colon
    // inside the login must be written as %3A. An empty password passes here;
    // normalize_account_proxy is the one that refuses it.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    return Credentials{percent_decode_credentials(text.substr(0, colon)),
                       percent_decode_credentials(text.substr(colon + 1))};
}

// Joins two halves parsed separately; if either failed, the layout being tried does not match and
// the caller moves on.
std::optional<ProxyBody> with_login(std::optional<std::pair<std::string, std::uint16_t>> address,
                                    std::optional<Credentials> login) {
    if (!address || !login) return std::nullopt;
    return ProxyBody{std::move(address->first), address->second, std::move(login)};
}

}  // namespace

std::optional<std::uint16_t> parse_proxy_port(std::string_view text) {
    // Five digits at most keep the sum at 99999 or less, so it cannot overflow before the range
    // test. Leading zeros are accepted: "00080" gives 80.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool is_ipv4_dotted(std::string_view host) {
    if (host.size() > 15) return false;
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        const std::string_view part = host.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 3) return false;
        // Some address parsers read a leading zero as octal, so "010" could mean 8 or 10; such
        // parts are refused, while a lone "0" is fine.
        if (part.size() > 1 && part.front() == '0') return false;
        unsigned value = 0;
        for (char c : part) {
            if (!is_digit(c)) return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

bool is_proxy_domain(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    int labels = 0;
    std::size_t start = 0;
    std::string_view last;
    while (true) {
        const auto dot = host.find('.', start);
        last = host.substr(start,
                           dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!valid_label(last)) return false;
        ++labels;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (labels < 2 || last.size() < 2) return false;
    for (char c : last) {
        if (!is_lower_letter(c)) return false;
    }
    return true;
}

std::string percent_encode_credentials(std::string_view text) {
    static constexpr std::string_view kept = "-_.!~*'()";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Plain char may be signed, and shifting a negative value would give a bad index into
        // digits. As unsigned, the byte 0xE9 gives 14 and 9, written "%E9".
        const auto byte = static_cast<unsigned char>(c);
        if (is_digit(c) || is_lower_letter(c) || (c >= 'A' && c <= 'Z') ||
            kept.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        }
    }
    return out;
}

std::string percent_decode_credentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Fewer than two characters follow the percent sign. In "a%4" the sign is at 1 and 1 + 2
        // reaches the size 3, so the whole text comes back as written, including escapes already
        // decoded.
        if (i + 2 >= text.size()) return std::string(text);
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::string(text);
        // "%3A" gives 3 * 16 + 10 = 58, the colon.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Decoding is all or nothing: "%FF" yields a lone byte that is not UTF-8, so the caller gets
    // the literal "%FF".
    if (!core::is_valid_utf8(out)) return std::string(text);
    return out;
}

std::optional<ProxyBody> split_proxy_credentials(std::string_view body) {
    // 1. With "@": login:password@host:port, then host:port@login:password.
    const auto at = body.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view left = body.substr(0, at);
        const std::string_view right = body.substr(at + 1);
        if (auto found = with_login(split_host_port(right), split_login(left))) return found;
        if (auto found = with_login(split_host_port(left), split_login(right))) return found;
    }
    // 2. host:port:login:password.
    std::array<std::string_view, 4> parts{};
    std::size_t count = 0;
    std::size_t start = 0;
    // Up to five parts are counted though only four are stored. A count of 5 means too many
    // colons, so the text matches neither layout below; in this layout a password with a colon
    // must have it escaped.
    while (count <= 4) {
        const auto colon = body.find(':', start);
        const std::string_view part = body.substr(
            start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (count < 4) parts[count] = part;
        ++count;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (count == 4) {
        if (parts[0].empty() || parts[2].empty() || parts[3].empty()) return std::nullopt;
        auto address = split_host_port(body.substr(0, parts[0].size() + 1 + parts[1].size()));
        if (!address) return std::nullopt;
        return ProxyBody{std::move(address->first), address->second,
                         Credentials{percent_decode_credentials(parts[2]),
                                     percent_decode_credentials(parts[3])}};
    }
    // 3. host:port.
    if (count == 2 && !parts[0].empty()) {
        auto address = split_host_port(body);
        if (!address) return std::nullopt;
        return ProxyBody{std::move(address->first), address->second, std::nullopt};
    }
    return std::nullopt;
}

std::string_view proxy_scheme_name(ProxyScheme scheme) {
    switch (scheme) {
        case ProxyScheme::Http:
            return "http";
        case ProxyScheme::Socks4:
            return "socks4";
        case ProxyScheme::Socks4a:
            return "socks4a";
        case ProxyScheme::Socks5:
            return "socks5";
        case ProxyScheme::Socks5h:
            return "socks5h";
    }
    return "http";
}

// Searches through proxy_scheme_name, so the two directions cannot disagree. A new scheme has to
// be added to this list as well as to the switch, or its URLs will not read back.
std::optional<ProxyScheme> proxy_scheme_from_name(std::string_view lower_name) {
    for (ProxyScheme scheme : {ProxyScheme::Http, ProxyScheme::Socks4, ProxyScheme::Socks4a,
                               ProxyScheme::Socks5, ProxyScheme::Socks5h}) {
        if (proxy_scheme_name(scheme) == lower_name) return scheme;
    }
    return std::nullopt;
}

std::string ProxyAddress::url() const {
    std::string out(proxy_scheme_name(scheme));
    out += "://";
    // Encoding turns ":" and "@" inside the login or password into escapes, so the separators
    // added here are the only ones parse_proxy_url sees.
    if (credentials) {
        out += percent_encode_credentials(credentials->login);
        out += ':';
        out += percent_encode_credentials(credentials->password);
        out += '@';
    }
    out += label();
    return out;
}

std::string ProxyAddress::label() const {
    return host + ":" + std::to_string(port);
}

std::optional<ProxyAddress> parse_proxy_url(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const auto scheme = proxy_scheme_from_name(url.substr(0, separator));
    if (!scheme) return std::nullopt;
    const std::string_view body = url.substr(separator + 3);
    // Only the form url() writes: the login (if any) before the last "@".
    const auto at = body.rfind('@');
    if (at == std::string_view::npos) {
        auto address = split_host_port(body);
        if (!address) return std::nullopt;
        return ProxyAddress{*scheme, std::move(address->first), address->second, std::nullopt};
    }
    auto address = split_host_port(body.substr(at + 1));
    auto login = split_login(body.substr(0, at));
    if (!address || !login) return std::nullopt;
    return ProxyAddress{*scheme, std::move(address->first), address->second, std::move(login)};
}

// The view in the result points into the caller's text, which must outlive it.
core::Result<std::string_view, std::string> trim_pasted_proxy(std::string_view text) {
    const std::string_view trimmed = core::trim(text);
    if (trimmed.empty()) return std::string(proxy_empty_text);
    if (trimmed.size() > max_proxy_text_bytes) return std::string(proxy_spaces_text);
    // The loop has no increment because next_scalar moves pos past each character. Going by whole
    // characters rather than bytes lets the test see white space outside ASCII too.
    for (std::size_t pos = 0; pos < trimmed.size();) {
        if (core::is_white_space(core::next_scalar(trimmed, pos))) {
            return std::string(proxy_spaces_text);
        }
    }
    return trimmed;
}

core::Result<ProxyAddress, std::string> normalize_account_proxy(std::string_view text) {
    auto pasted = trim_pasted_proxy(text);
    if (!pasted) return std::move(pasted).error();
    std::string_view trimmed = *pasted;
    ProxyScheme scheme = ProxyScheme::Http;
    if (const auto separator = trimmed.find("://"); separator != std::string_view::npos) {
        const auto named = proxy_scheme_from_name(host_lower(trimmed.substr(0, separator)));
        if (!named) return std::string(proxy_scheme_text);
        scheme = *named;
        // From here on trimmed holds only the body, which is what split_proxy_credentials expects.
        trimmed.remove_prefix(separator + 3);
    }
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    auto body = split_proxy_credentials(trimmed);
    if (!body) return std::string(proxy_format_text);
    // "login:@host:port" gets through split_login with an empty password and is stopped here.
    if (body->credentials && body->credentials->password.empty()) {
        return std::string(proxy_format_text);
    }
    return ProxyAddress{scheme, std::move(body->host), body->port, std::move(body->credentials)};
}

}  // namespace zl::egress
