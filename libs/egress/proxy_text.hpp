#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zl::egress {

// A proxy login in plain form (never percent-encoded here).
struct Credentials {
    std::string login;
    std::string password;
    bool operator==(const Credentials&) const = default;
};

// The body of a proxy text, without its scheme.
struct ProxyBody {
    std::string host;  // lower-case IPv4 literal or domain name
    std::uint16_t port = 0;
    std::optional<Credentials> credentials;
    bool operator==(const ProxyBody&) const = default;
};

// host:port, host:port:login:password, login:password@host:port or
// host:port@login:password; nothing for any other text. Login and password are
// percent-decoded where that gives UTF-8.
std::optional<ProxyBody> split_proxy_credentials(std::string_view body);

// Every byte but ASCII letters, digits and - _ . ! ~ * ' ( ) as "%XX" (upper-case hex).
std::string percent_encode_credentials(std::string_view text);
// "%XX" escapes decoded; the text as written when an escape is broken or the bytes
// are not UTF-8.
std::string percent_decode_credentials(std::string_view text);

// Four decimal parts 0-255 without leading zeros.
bool is_ipv4_dotted(std::string_view host);
// 1-253 characters, two or more labels of a-z 0-9 "-" (1-63, no "-" at either end), the
// last one 2-63 letters.
bool is_proxy_domain(std::string_view host);
// 1-5 ASCII digits with a value 1-65535.
std::optional<std::uint16_t> parse_proxy_port(std::string_view text);

enum class ProxyScheme { Http, Socks4, Socks4a, Socks5, Socks5h };

std::string_view proxy_scheme_name(ProxyScheme scheme);
std::optional<ProxyScheme> proxy_scheme_from_name(std::string_view lower_name);

// A proxy the program can reach: its scheme, host, port and optional login.
struct ProxyAddress {
    ProxyScheme scheme = ProxyScheme::Http;
    std::string host;
    std::uint16_t port = 0;
    std::optional<Credentials> credentials;

    // scheme://[login:password@]host:port with the login percent-encoded.
    std::string url() const;
    // host:port: what the seller sees; never the login.
    std::string label() const;
    bool operator==(const ProxyAddress&) const = default;
};

// A proxy URL as url() writes it; nothing for anything else.
std::optional<ProxyAddress> parse_proxy_url(std::string_view url);

// Texts of the refusals of normalize_account_proxy.
inline constexpr std::string_view proxy_empty_text = "Вставьте прокси";
inline constexpr std::string_view proxy_spaces_text =
    "Прокси записан с пробелами или слишком длинный";
inline constexpr std::string_view proxy_scheme_text =
    "Нужен HTTP- или SOCKS-прокси: http://, socks5://, socks5h://, socks4:// или socks4a://";
inline constexpr std::string_view proxy_format_text =
    "Не понял формат. Подойдёт ip:порт:логин:пароль или логин:пароль@ip:порт";

inline constexpr std::size_t max_proxy_text_bytes = 300;

// The checks every pasted proxy text passes first: trimmed, not empty, at most 300 bytes and
// no white space inside. The trimmed text, or the refusal.
core::Result<std::string_view, std::string> trim_pasted_proxy(std::string_view text);

// The account proxy as the seller pasted it: trimmed, at most 300 bytes, no white space
// inside, an optional scheme (http when none: the launcher speaks HTTP to the proxy),
// trailing "/" dropped, a body split_proxy_credentials accepts, and no empty password.
// The error is the Russian refusal shown under the field.
core::Result<ProxyAddress, std::string> normalize_account_proxy(std::string_view text);

}  // namespace zl::egress
