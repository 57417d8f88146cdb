#include "egress/tg_proxy.hpp"

#include "core/app_error.hpp"
#include "core/text.hpp"

namespace zl::egress {

namespace {

constexpr std::string_view stored_url_prefix = "socks5h://";

bool is_tg_scheme(std::string_view lower) {
    return lower == "socks" || lower == "socks5" || lower == "socks5h";
}

}  // namespace

core::Result<ProxyAddress, std::string> normalize_tg_proxy_url(std::string_view text) {
    auto pasted = trim_pasted_proxy(text);
    if (!pasted) return std::move(pasted).error();
    std::string_view trimmed = *pasted;
    if (const auto separator = trimmed.find("://"); separator != std::string_view::npos) {
        if (!is_tg_scheme(core::to_lower(trimmed.substr(0, separator)))) {
            return std::string(tg_proxy_scheme_text);
        }
        trimmed.remove_prefix(separator + 3);
    }
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    auto body = split_proxy_credentials(trimmed);
    if (!body) return std::string(proxy_format_text);
    if (body->credentials &&
        (body->credentials->login.empty() || body->credentials->password.empty())) {
        return std::string(proxy_format_text);
    }
    return ProxyAddress{ProxyScheme::Socks5h, std::move(body->host), body->port,
                        std::move(body->credentials)};
}

std::optional<TgProxy> read_tg_proxy_text(std::string_view text) {
    // One object: the record reader would also take an array by position.
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos || text[first] != '{') return std::nullopt;
    auto read = core::read_record_text<TgProxy>(text);
    if (!read) return std::nullopt;
    // Byte for byte: an upper-case scheme or plain socks5 is not the program's own record.
    if (read->url.size() < stored_url_prefix.size() || !read->url.starts_with(stored_url_prefix)) {
        return std::nullopt;
    }
    return std::move(*read);
}

std::string write_tg_proxy_text(const TgProxy& proxy) {
    return core::write_record_compact(proxy);
}

TgProxyView make_tg_proxy_view(const std::optional<TgProxy>& proxy) {
    if (!proxy) return {};
    return {proxy->label, proxy->ip, proxy->country, proxy->checked_at};
}

std::string serialize_tg_proxy_view(const TgProxyView& view) {
    return core::write_record_compact(view);
}

std::optional<ProxyAddress> tg_proxy_route_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto record = read_tg_proxy_text(*text);
    if (!record) return std::nullopt;
    auto route = normalize_tg_proxy_url(record->url);
    if (route) return std::move(*route);
    // A pasted text of up to 300 bytes can make a longer URL once the scheme is written and
    // the login encoded; the program's own URL form is read back as it was written.
    auto written = parse_proxy_url(record->url);
    if (written && written->scheme == ProxyScheme::Socks5h) return written;
    return std::nullopt;
}

core::Result<std::string> require_tg_proxy_url(core::SecretStore& store) {
    auto text = core::read_secret_entry(store, tg_proxy_entry);
    if (text.ok() && *text) {
        if (auto record = read_tg_proxy_text(**text)) return std::move(record->url);
    }
    return core::make_app_error(core::ErrorKind::Proxy, std::string(tg_proxy_missing_text));
}

}  // namespace zl::egress
