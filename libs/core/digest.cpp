/*
 * Hashes a byte string with OpenSSL's one-shot digest call and spells the leading digest bytes as
 * lower-case hex text.
 */
#include "core/digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace zl::core {

std::string sha256_hex_prefix(std::string_view bytes, std::size_t prefix_bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    // Asking for 40 bytes yields 32, so 64 characters; asking for 0 yields an empty string.
    const std::size_t count = std::min<std::size_t>(prefix_bytes, length);
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0f];
    }
    return out;
}

}  // namespace zl::core
