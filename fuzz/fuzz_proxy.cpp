// Proxy texts as sellers paste them, proxy URLs and the stored proxy record. A proxy the
// program accepts must survive its own URL, and what the seller is shown of it (the
// label) never carries the password.
#include <string>

#include "core/text.hpp"
#include "egress/proxy_text.hpp"
#include "egress/service.hpp"
#include "fuzz/fuzz_kit.hpp"

namespace {

using namespace zl;

void check_address(const egress::ProxyAddress& address) {
    const auto again = egress::parse_proxy_url(address.url());
    ZL_FUZZ_CHECK(again && *again == address, "a proxy reads back from its URL");
    ZL_FUZZ_CHECK(address.label() == address.host + ":" + std::to_string(address.port),
                  "the label is host and port, never the login");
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
    return 0;
}
