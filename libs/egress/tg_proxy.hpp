#pragma once

// The seller's Telegram proxy: the stored record (credential entry "tg-proxy"), the
// pasted text turned into a SOCKS5 route, and the view the interface gets (never the URL,
// which may carry the password).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/secret_store.hpp"
#include "egress/proxy_text.hpp"

namespace zl::egress {

inline constexpr std::string_view tg_proxy_entry = "tg-proxy";
inline constexpr std::string_view tg_proxy_upload_path = "/api/v1/cloud/tgproxy";

// The stored record, keys in this order: url, label, ip, country, checkedAt.
struct TgProxy {
    std::string url;  // always "socks5h://..."
    std::optional<std::string> label;
    std::optional<std::string> ip;
    std::optional<std::string> country;
    std::optional<std::int64_t> checked_at;
    bool operator==(const TgProxy&) const = default;
};

// What the interface sees of the stored record: label, ip, country, checkedAt.
struct TgProxyView {
    std::optional<std::string> label;
    std::optional<std::string> ip;
    std::optional<std::string> country;
    std::optional<std::int64_t> checked_at;
    bool operator==(const TgProxyView&) const = default;
};

inline constexpr std::string_view tg_proxy_scheme_text =
    "Нужен SOCKS5-прокси: Telegram работает только через SOCKS5. Обычно продавец даёт SOCKS5 "
    "и HTTP для одного IP";
inline constexpr std::string_view tg_proxy_missing_text =
    "Добавьте Telegram-прокси в плагине «Telegram Premium и звёзды». Без него звёзды, Premium "
    "и подарки не выдаются";

// The pasted proxy as a SOCKS5 route (scheme socks5h; its url() is the stored "url"), or
// the refusal shown to the seller. socks://, socks5:// and socks5h:// (any case) or no
// scheme at all are taken; names are always resolved by the proxy.
core::Result<ProxyAddress, std::string> normalize_tg_proxy_url(std::string_view text);

// The stored text as a record; nothing when it is not strict JSON of the record or its
// url does not begin with "socks5h://".
std::optional<TgProxy> read_tg_proxy_text(std::string_view text);
// Compact JSON, all five keys, null for the absent ones.
std::string write_tg_proxy_text(const TgProxy& proxy);

TgProxyView make_tg_proxy_view(const std::optional<TgProxy>& proxy);
// Compact JSON of the four keys.
std::string serialize_tg_proxy_view(const TgProxyView& view);

// The route of a stored entry's text: nothing without an entry, for an unusable record or
// a url that is neither one the normalisation takes nor one the program wrote.
std::optional<ProxyAddress> tg_proxy_route_of(const std::optional<std::string>& text);

// The stored record's url, or kind "proxy" with tg_proxy_missing_text when nothing usable
// is stored (a store failure included). Blocks on the store.
core::Result<std::string> require_tg_proxy_url(core::SecretStore& store);

}  // namespace zl::egress

template <>
struct zl::core::JsonRecord<zl::egress::TgProxy> {
    static constexpr std::string_view expecting = "struct TgProxy";
    static constexpr auto fields = std::tuple{
        required_field("url", &zl::egress::TgProxy::url),
        field("label", &zl::egress::TgProxy::label),
        field("ip", &zl::egress::TgProxy::ip),
        field("country", &zl::egress::TgProxy::country),
        field("checkedAt", &zl::egress::TgProxy::checked_at),
    };
    static zl::egress::TgProxy defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::egress::TgProxyView> {
    static constexpr std::string_view expecting = "struct TgProxyView";
    static constexpr auto fields = std::tuple{
        field("label", &zl::egress::TgProxyView::label),
        field("ip", &zl::egress::TgProxyView::ip),
        field("country", &zl::egress::TgProxyView::country),
        field("checkedAt", &zl::egress::TgProxyView::checked_at),
    };
    static zl::egress::TgProxyView defaults() { return {}; }
};
