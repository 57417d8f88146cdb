#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zl::core {

// Standard base64 with padding; white space and any other character refused.
std::optional<std::string> decode_base64(std::string_view text);

// A minisign public key: the key line of a ".pub" file ("Ed", key id, Ed25519 key).
struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// A minisign signature file.
struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the data
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The text of a ".pub" file (its "untrusted comment:" line, then the key line) or the key
// line alone. The error says what is wrong, in English.
Result<MinisignKey, std::string> parse_minisign_key(std::string_view text);
// The four lines of a signature file: untrusted comment, signature, trusted comment,
// global signature.
Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Both signatures must verify: the one over the data (or its hash) and the global one
// over the signature and the trusted comment, which binds the comment to the data.
Result<void, std::string> verify_minisign(const MinisignKey& key,
                                          const MinisignSignature& signature,
                                          std::string_view data);

}  // namespace zl::core
