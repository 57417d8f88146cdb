// Minisign public keys and signature files, and the check of data against them.
//   a ".pub" file (or its key line) "@@" a ".minisig" file "@@" the signed bytes
// A signature that verifies must stop verifying when the data changes.
#include <string>

#include "core/minisign.hpp"
#include "fuzz/fuzz_kit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zl;
    const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 3);

    (void)core::decode_base64(parts[0]);
    const auto key = core::parse_minisign_key(parts[0]);
    const auto signature = core::parse_minisign_signature(parts[1]);
    if (!key.ok()) ZL_FUZZ_CHECK(!key.error().empty(), "a refused key says why");
    if (!signature.ok()) ZL_FUZZ_CHECK(!signature.error().empty(), "a refused signature says why");
    if (!key.ok() || !signature.ok()) return 0;

    const auto verified = core::verify_minisign(key.value(), signature.value(), parts[2]);
    if (verified.ok()) {
        std::string changed(parts[2]);
        changed.push_back('\0');
        ZL_FUZZ_CHECK(!core::verify_minisign(key.value(), signature.value(), changed).ok(),
                      "a signature covers every byte of the data");
    }
    return 0;
}
