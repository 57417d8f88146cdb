/*
 * Wraps OpenSSL for the hashing, key stretching and public key steps of wallet derivation. The
 * functions do not depend on one another; the one thing kept between calls is the fetched HMAC
 * algorithm. Failures are reported in two ways: the hash and the HMAC throw, while PBKDF2 returns
 * false and the Ed25519 function returns nothing, so callers must check those two.
 */
#include "ton/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>
#include <stdexcept>

namespace zl::ton {
namespace {

// These deleters let unique_ptr release the OpenSSL handles on each way out, including the throws.
struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Fetching the algorithm searches the providers; once is enough, and a fetched
// EVP_MAC may be shared between threads.
EVP_MAC* hmac_algorithm() {
    // The static is initialised once even when threads race for it. A failed fetch is remembered
    // too: the pointer stays null and each later hmac_sha512 call throws.
    static const std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    return mac.get();
}

}  // namespace

Sha256 sha256(ByteView data) {
    Sha256 digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

SecretArray<64> hmac_sha512(ByteView key, std::initializer_list<ByteView> pieces) {
    EVP_MAC* mac = hmac_algorithm();
    if (mac == nullptr) throw std::runtime_error("HMAC is not available");
    const std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac));
    // OpenSSL's parameter takes a non-const char pointer, so the name needs a writable array, and
    // it must stay alive until EVP_MAC_init has read it. Size 0 makes OpenSSL measure the string
    // itself.
    char digest_name[] = "SHA512";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end(),
    };
    // OpenSSL refuses a null key pointer even for an empty key.
    static const std::uint8_t no_key = 0;
    const std::uint8_t* key_bytes = key.empty() ? &no_key : key.data();
    if (!ctx || EVP_MAC_init(ctx.get(), key_bytes, key.size(), params) != 1) {
        throw std::runtime_error("HMAC-SHA512 failed");
    }
    for (const ByteView piece : pieces) {
        // Pieces are joined without a separator: "ab" and "c" give the same result as "abc". An
        // empty piece adds nothing and is skipped.
        if (!piece.empty() && EVP_MAC_update(ctx.get(), piece.data(), piece.size()) != 1) {
            throw std::runtime_error("HMAC-SHA512 failed");
        }
    }
    SecretArray<64> out;
    std::size_t length = 0;
    if (EVP_MAC_final(ctx.get(), out.data(), &length, out.size()) != 1 || length != out.size()) {
        throw std::runtime_error("HMAC-SHA512 failed");
    }
    return out;
}

bool pbkdf2_sha512(ByteView password, ByteView salt, std::uint32_t iterations,
                   std::span<std::uint8_t> out) {
    constexpr std::size_t int_max = 0x7fffffff;
    // OpenSSL takes these numbers as int, so larger values are refused before the casts below
    // could change them.
    if (iterations == 0 || iterations > int_max || password.size() > int_max ||
        salt.size() > int_max || out.size() > int_max) {
        return false;
    }
    // Gives empty inputs a non-null address; their length is still passed as 0, so the byte is not
    // read.
    static const std::uint8_t none = 0;
    const auto* pass = reinterpret_cast<const char*>(password.empty() ? &none : password.data());
    const std::uint8_t* salt_bytes = salt.empty() ? &none : salt.data();
    return PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()), salt_bytes,
                             static_cast<int>(salt.size()), static_cast<int>(iterations),
                             EVP_sha512(), static_cast<int>(out.size()), out.data()) == 1;
}

std::optional<std::array<std::uint8_t, 32>> ed25519_public_key(
    std::span<const std::uint8_t, 32> seed) {
    // For Ed25519 the raw private key is the 32-byte seed itself, and OpenSSL derives the public
    // key from it.
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key) return std::nullopt;
    std::array<std::uint8_t, 32> public_key{};
    // Goes in as the room available and comes back as the number of bytes written, which is then
    // compared with 32.
    std::size_t length = public_key.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length) != 1 ||
        length != public_key.size()) {
        return std::nullopt;
    }
    return public_key;
}

}  // namespace zl::ton
