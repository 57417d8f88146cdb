#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "ton/secret.hpp"

// The primitives of the wallet derivation, all done by OpenSSL.
namespace zl::ton {

using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using Sha256 = std::array<std::uint8_t, 32>;
Sha256 sha256(ByteView data);

// HMAC (RFC 2104) with SHA-512 over the pieces one after another. Throws std::runtime_error
// when OpenSSL fails, which only a broken installation does.
SecretArray<64> hmac_sha512(ByteView key, std::initializer_list<ByteView> pieces);

// PBKDF2 (RFC 8018) with HMAC-SHA512; fills `out`. False when OpenSSL refuses.
bool pbkdf2_sha512(ByteView password, ByteView salt, std::uint32_t iterations,
                   std::span<std::uint8_t> out);

// The Ed25519 public key of a 32-byte private seed (RFC 8032 5.1.5).
std::optional<std::array<std::uint8_t, 32>> ed25519_public_key(
    std::span<const std::uint8_t, 32> seed);

}  // namespace zl::ton
