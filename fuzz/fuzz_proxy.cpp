// Proxy texts as sellers paste them, proxy URLs, the stored proxy record and the stored
// Telegram proxy record. A proxy the program accepts must survive its own URL, and what
// the seller is shown of it (the label, the Telegram proxy's view) never carries the
// password.
#include <nlohmann/json.hpp>
#include <string>

#include "core/text.hpp"
#include "egress/proxy_text.hpp"
#include "egress/service.hpp"
#include "egress/tg_proxy.hpp"
#include "fuzz/fuzz_kit.hpp"

namespace {

using namespace zl;

void check_address(const egress::ProxyAddress& address) {
    const auto again = egress::parse_proxy_url(address.url());
    ZL_FUZZ_CHECK(again && *again == address, "a proxy reads back from its URL");
    ZL_FUZZ_CHECK(address.label() == address.host + ":" + std::to_string(address.port),
                  "the label is host and port, never the login");
}

// The Telegram route: a taken text is stored as its socks5h URL, which reads back as the
// same route, and the view the interface gets holds no password.
void telegram(std::string_view text, bool utf8) {
    const auto route = egress::normalize_tg_proxy_url(text);
    if (!route.ok()) {
        ZL_FUZZ_CHECK(!route.error().empty(), "a refused Telegram proxy says why");
    } else if (utf8) {
        const egress::ProxyAddress& address = route.value();
        ZL_FUZZ_CHECK(address.scheme == egress::ProxyScheme::Socks5h, "names go to the proxy");
        egress::TgProxy record;
        record.url = address.url();
        record.label = address.label();
        const std::string stored = egress::write_tg_proxy_text(record);
        ZL_FUZZ_CHECK(egress::read_tg_proxy_text(stored) == record, "the record reads back");
        ZL_FUZZ_CHECK(egress::tg_proxy_route_of(stored) == address, "the stored route is the same");
        if (address.credentials && address.credentials->password.size() >= 4) {
            // Only the view's values count: a password may well be a word like "label".
            const auto view = nlohmann::json::parse(
                egress::serialize_tg_proxy_view(egress::make_tg_proxy_view(record)));
            for (const auto& [key, value] : view.items()) {
                ZL_FUZZ_CHECK(
                    !value.is_string() ||
                        value.get<std::string>().find(address.credentials->password) ==
                            std::string::npos ||
                        address.label().find(address.credentials->password) != std::string::npos,
                    "the view holds no password");
            }
        }
    }
    if (auto stored = egress::read_tg_proxy_text(text)) {
        ZL_FUZZ_CHECK(stored->url.starts_with("socks5h://"), "a stored route is socks5h");
        const std::string written = egress::write_tg_proxy_text(*stored);
        ZL_FUZZ_CHECK(egress::read_tg_proxy_text(written) == stored, "a stored record reads back");
        (void)egress::tg_proxy_route_of(written);
        (void)egress::serialize_tg_proxy_view(egress::make_tg_proxy_view(stored));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    // The seller's text and the stored record reach these readers as UTF-8 (the bridge's
    // JSON reader and the program's own writer see to it); a login of other bytes is kept
    // as written and need not survive its URL.
    const bool utf8 = core::is_valid_utf8(text);

    if (auto normalized = egress::normalize_account_proxy(text); normalized.ok()) {
        if (utf8) check_address(normalized.value());
        ZL_FUZZ_CHECK(normalized.value().port != 0, "an accepted proxy has a port");
    } else {
        ZL_FUZZ_CHECK(!normalized.error().empty(), "a refusal says why");
    }
    if (auto address = egress::parse_proxy_url(text); address && utf8) check_address(*address);
    if (auto body = egress::split_proxy_credentials(text)) {
        ZL_FUZZ_CHECK(body->port != 0, "a proxy body has a port");
    }
    (void)egress::parse_proxy_port(text);

    const std::string encoded = egress::percent_encode_credentials(text);
    if (utf8) {
        ZL_FUZZ_CHECK(egress::percent_decode_credentials(encoded) == text,
                      "a login survives its encoding");
    }
    (void)egress::percent_decode_credentials(text);

    if (auto stored = egress::read_stored_proxy(text)) {
        const std::string written = egress::write_stored_proxy(*stored);
        const auto again = egress::read_stored_proxy(written);
        ZL_FUZZ_CHECK(again && *again == *stored, "a stored proxy reads back");
    }
    telegram(text, utf8);
    return 0;
}
